// svg.cpp - the sweep chart: panels stacked over the swept value, each
// with a series per stream or node, the swept stream's bounds, N*, ticks,
// units and a legend sized to its labels.  Plain SVG 1.1 with no external
// references.  Axes are computed so that they stay finite and hold a
// bounded number of ticks for any range, from one value to the whole span
// of doubles.
#include "svg.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace vorn {
namespace {

// Draws a sweep as one SVG document and returns it as a string. sweep_svg fixes the value axis
// first, because the bounds are sampled across it and marks outside it are dropped. Then layout
// gathers each panel's curves and marks and sizes its figure axis and height. Only after that are
// the page's width and height known, so nothing is written before layout is done. Data stays in
// its own units up to the drawing functions, where x_pixel and y_pixel turn it into coordinates.
constexpr double kPlotLeft = 90, kPlotRight = 620, kLegendLeft = 644;
// kPanelGap must hold what draw_axes writes under a panel: tick labels at 18 and the axis label at
// 36 pixels below its bottom.
constexpr double kTitleHeight = 60, kPanelHeight = 230, kPanelGap = 66, kBottomMargin = 24;
// Text cannot be measured here, so the legend's width is estimated from a fixed width per
// character.
constexpr double kLegendLine = 20, kLegendCharWidth = 7.5, kLegendMargin = 20;
constexpr std::size_t kLegendChars = 40;  // longer labels are cut with an ellipsis
constexpr std::size_t kTitleChars = 80;
constexpr int kBoundSamples = 200;        // pieces of a curved bound
constexpr std::size_t kMostMarkers = 40;  // points drawn as dots up to this many
// Above this count ticks() labels just the two ends of the axis.
constexpr int kMostTicks = 40;
// A range narrower than this, relative to its size, is drawn around its
// middle instead: an axis must have room for distinct ticks.
constexpr double kNarrowest = 1e-9;

struct Style {
  const char *color;
  double width;
  const char *dash;  // empty for a solid line
};

const char *const kPalette[] = {"#1f5fa8", "#d62728", "#2ca02c", "#9467bd", "#8c564b",
                                "#e377c2", "#17becf", "#bcbd22", "#ff7f0e", "#7f7f7f"};
// Bounds and marks in greys, told apart by their dashes, so that no bound
// takes a series' colour.
const Style kAsymptotic{"#555555", 1.5, "7 4"};
const Style kBalanced{"#555555", 1.5, "2 3"};
const Style kSaturation{"#000000", 1.5, "4 3"};
const Style kOptimal{"#000000", 1.5, "9 3 2 3"};

// Colours repeat after the ten in the palette: index 12 takes entry 2 again. A class or station
// keeps its colour across panels because the index is its place in the model.
Style series_style(std::size_t index) {
  return {kPalette[index % (sizeof kPalette / sizeof kPalette[0])], 2.0, ""};
}

// Holds data values, not pixels.
struct Point {
  double x, y;
};
using Run = std::vector<Point>;

// A line drawn from data: a series (runs split at refused points) or a
// bound.
struct Curve {
  // `cls` is written as the SVG class and also steers the drawing: exactly "series" means dots, a
  // place on top and the first legend entries. `id` and `cls` are written without escaping, so
  // build them from fixed words and numbers and keep model names in `label`.
  std::string id, cls, label;
  Style style;
  std::vector<Run> runs;
  // Counts across all runs, so the limit on dots applies to the whole curve and not to each piece.
  std::size_t points() const {
    std::size_t n = 0;
    for (const Run &r : runs) n += r.size();
    return n;
  }
};

// A vertical line at a value (saturation, N*).
struct Mark {
  std::string id, cls, label;
  Style style;
  double x;
};

// Ticks fall on multiples of `step`, which need not include lo or hi.
struct Axis {
  double lo, hi, step;
};

struct Panel {
  ChartPanel kind;
  // Pixel rows; in SVG y grows downwards, so bottom is the larger number.
  double top, bottom;
  Axis y;
  std::vector<Curve> curves;
  std::vector<Mark> marks;
};

// The buffer suffices because callers pass small numbers: pixels are clamped to 1e5, and tick
// labels come here only below 1e9 with at most six decimals.
std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string coordinate(double value) { return fixed(value, 2); }

// Halves keep every difference of two finite doubles finite.
double half_span(double lo, double hi) { return hi * 0.5 - lo * 0.5; }

// A step of 1, 2 or 5 times a power of ten near (hi - lo) / pieces.
double nice_step(double lo, double hi, int pieces) {
  // Divides before doubling, so even a range across all doubles stays finite. For 0 to 102 in 5
  // pieces: half is 51, raw 20.4, magnitude 10, residual 2.04, factor 2, step 20. The range must
  // not be empty, since log10 of zero would give no usable magnitude.
  const double raw = half_span(lo, hi) / pieces * 2;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double residual = raw / magnitude;
  const double factor = residual < 1.5 ? 1 : residual < 3.5 ? 2 : residual < 7.5 ? 5 : 10;
  // Rounding up near the top of the range could overflow to infinity, hence the cap.
  return std::min(factor * magnitude, DBL_MAX);
}

// An axis over [lo, hi], widened around them when the range is too narrow
// to tell ticks apart (one value, or values a few units in the last place
// apart).
Axis make_axis(double lo, double hi, int pieces, bool whole) {
  const double size = std::max(std::fabs(lo), std::fabs(hi));
  const double span = half_span(lo, hi);
  // Written as negated comparisons so that a NaN span is widened too.
  if (!(span > size * kNarrowest * 0.5) || !(span > DBL_MIN * 1e10)) {
    // A single value 20 gets a pad of 10 and the axis 10 to 30; a single 0 has no size to scale
    // by, so it gets a pad of 1.
    const double pad = size > DBL_MIN * 1e10 ? size * 0.5 : 1.0;
    // A range that starts at zero or above is not widened below zero: the single 0 gives 0 to 1
    // and not -1 to 1.
    lo = lo >= 0 ? std::max(0.0, lo - pad) : lo - pad;
    hi = std::min(hi + pad, DBL_MAX);
  }
  double step = nice_step(lo, hi, pieces);
  // Populations and servers are counts, so a step such as 0.2 is raised to 1.
  if (whole) step = std::max(1.0, std::round(step));
  return {lo, hi, step};
}

// From 0 to a round number above every figure.
Axis figure_axis(double top) {
  // With nothing to show, or only zeros, the top becomes 1, so the axis has a height to divide by.
  if (!(top > 0) || !std::isfinite(top)) top = 1;
  // The two percent keep the highest point off the frame. A top of 100 becomes 102, the step is
  // 20, and 102 / 20 rounds up to 6 steps, so the axis ends at 120.
  const double padded = std::min(top * 1.02, DBL_MAX);
  const double step = nice_step(0, padded, 5);
  const double rounded = std::ceil(padded / step) * step;
  // If rounding up overflows, the axis ends at the padded top instead of a round number.
  return {0, std::isfinite(rounded) ? rounded : padded, step};
}

// Tick values k * step within the axis, computed from k so that no error
// piles up; at most kMostTicks of them.
std::vector<double> ticks(const Axis &a) {
  // The small slack keeps a tick at an end that is a multiple of the step but for rounding: 0.3 /
  // 0.1 comes out just under 3, and a bare floor would lose that last tick. An axis from 10 to 30
  // with step 2 has k from 5 to 15, so 11 ticks.
  const double first = std::ceil(a.lo / a.step - 1e-9), last = std::floor(a.hi / a.step + 1e-9);
  const double count = last - first + 1;
  // The negated test also sends a NaN count to the two-ended fallback, and it bounds the count
  // before the cast to int.
  if (!(count >= 1 && count <= kMostTicks)) return {a.lo, a.hi};
  std::vector<double> values;
  for (int i = 0; i < static_cast<int>(count); i++) {
    const double v = (first + i) * a.step + 0.0;  // no "-0" label
    if (std::isfinite(v)) values.push_back(v);
  }
  return values;
}

// Fixed decimals as the step needs them; significant digits for steps
// too small or values too large for that to read well.
std::string tick_label(double value, const Axis &a) {
  // A step of 0.2 needs one decimal and a step of 20 none. The slack stops a step of 0.1 from
  // being given two decimals when its logarithm is off by a rounding error.
  const int decimals = static_cast<int>(std::ceil(-std::log10(a.step) - 1e-9));
  const double size = std::max(std::fabs(a.lo), std::fabs(a.hi));
  if (decimals <= 6 && size < 1e9) return fixed(value, std::max(0, decimals));
  // Enough significant digits to tell neighbouring ticks apart: size 5e9 with step 1e9 gives 2.
  // Seventeen is the most a double can need.
  const int digits =
      std::clamp(static_cast<int>(std::ceil(std::log10(size / a.step))) + 1, 1, 17);
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

// Both spans are halved, so the halves cancel. 0 is lo, 1 is hi, and values outside the axis fall
// outside that range; lo and hi must differ.
double fraction(const Axis &a, double v) { return half_span(a.lo, v) / half_span(a.lo, a.hi); }

// Pixels stay within a little of the plot even for points far outside
// the axis, so every coordinate is a short finite number.
double clamp_pixel(double pixel) { return std::clamp(pixel, -1e5, 1e5); }

// On an axis from 10 to 30 the value 20 has fraction 0.5 and lands at 90 + 0.5 * 530 = 355.
double x_pixel(const Axis &x, double v) {
  return clamp_pixel(kPlotLeft + fraction(x, v) * (kPlotRight - kPlotLeft));
}

// Measured upwards from the bottom, because SVG rows grow downwards. With a panel from 60 to 290
// and an axis to 120, the value 60 lands at 290 - 115 = 175.
double y_pixel(const Panel &p, double v) {
  return clamp_pixel(p.bottom - fraction(p.y, v) * (p.bottom - p.top));
}

// The first `most` characters of UTF-8 text, with an ellipsis when cut.
std::string shortened(const std::string &text, std::size_t most) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); i++) {
    // Continuation bytes are skipped, so the cut falls at the start of a character and cannot
    // split one.
    if ((static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) continue;
    // Reached only when a further character exists: text of exactly `most` characters stays whole,
    // and cut text has the ellipsis on top of its `most`.
    if (chars++ == most) return text.substr(0, i) + "\u2026";
  }
  return text;
}

// Counts the bytes that are not continuation bytes, the same rule shortened uses, so both measure
// a label alike.
std::size_t char_count(const std::string &text) {
  std::size_t chars = 0;
  for (unsigned char ch : text) chars += (ch & 0xc0) != 0x80;
  return chars;
}

// ---- what is drawn --------------------------------------------------------

double row_figure(ChartPanel kind, const SweepRow &r, std::size_t i) {
  // `i` is a class index for the first two figures and a station index for the others; per_stream
  // must draw the same line, since series_of takes its count from it.
  switch (kind) {
    case ChartPanel::Throughput:
      return r.throughput[i];
    case ChartPanel::Response:
      return r.response_time[i];
    case ChartPanel::Utilization:
      return r.utilization[i];
    case ChartPanel::QueueLength:
      return r.queue_length[i];
  }
  return NAN;
}

bool per_stream(ChartPanel kind) {
  return kind == ChartPanel::Throughput || kind == ChartPanel::Response;
}

// One curve per stream or node; a refused point (or a figure that is not
// finite) ends a run.
std::vector<Curve> series_of(const Sweep &s, ChartPanel kind) {
  const std::size_t count = per_stream(kind) ? s.model.class_count() : s.model.station_count();
  std::vector<Curve> curves;
  for (std::size_t i = 0; i < count; i++) {
    const std::string &name =
        per_stream(kind) ? s.model.classes()[i].name : s.model.stations()[i].name;
    // The id uses the index and not the name, which could hold characters that do not belong in an
    // id. The curve starts with one empty run for the loop to fill.
    Curve c{std::string(chart_panel_name(kind)) + "-" + std::to_string(i), "series", name,
            series_style(i), {Run{}}};
    for (const SweepRow &r : s.rows) {
      const double y = row_figure(kind, r, i);
      // Figures 5, 6, none, none, 7 give the runs {5, 6} and {7}: the first gap opens a new run,
      // and the second finds that run still empty and adds nothing.
      if (std::isfinite(r.value) && std::isfinite(y))
        c.runs.back().push_back({r.value, y});
      else if (!c.runs.back().empty())
        c.runs.emplace_back();
    }
    // Drops the empty run left by a gap at the end or by a curve with no points. Later code takes
    // empty `runs` to mean there is nothing to draw or to list in the legend.
    if (c.runs.back().empty()) c.runs.pop_back();
    curves.push_back(std::move(c));
  }
  return curves;
}

bool closed_class(const Sweep &s, std::size_t c) {
  return s.model.classes()[c].kind == ClassKind::Closed;
}

bool lone_closed(const Sweep &s) {
  return s.model.class_count() == 1 && closed_class(s, 0);
}

// The swept stream's bounds at the model as given (before any value).
std::optional<RowBounds> base_bounds(const Sweep &s) {
  if (!s.bounded_class) return std::nullopt;
  // Uses the first swept value, or 0 when there are no rows. One value is enough for the callers
  // because each reads a limit that its own swept parameter is taken not to move: N* in a
  // population sweep, the saturation rate in an arrival-rate sweep.
  const double value = s.rows.empty() ? 0 : s.rows.front().value;
  return bounds_at(s.model, s.what_if, *s.bounded_class, value);
}

std::optional<double> optimal_population(const Sweep &s) {
  if (s.what_if.parameter != Parameter::Population) return std::nullopt;
  const std::optional<RowBounds> b = base_bounds(s);
  // A value that is not finite counts as no N*, so neither a mark nor a knee is made from it.
  if (!b || !std::isfinite(b->optimal_population)) return std::nullopt;
  return b->optimal_population;
}

std::optional<double> saturation_rate(const Sweep &s) {
  // In a sweep of anything else this rate does not lie on the value axis, so there is no place to
  // mark it.
  if (s.what_if.parameter != Parameter::ArrivalRate) return std::nullopt;
  const std::optional<RowBounds> b = base_bounds(s);
  if (!b || !std::isfinite(b->throughput_upper)) return std::nullopt;
  return b->throughput_upper;
}

// The value axis: the swept range, reaching on past the saturation rate
// of an open stream when that is near enough to show without crowding.
Axis value_axis(const Sweep &s) {
  // Starting with the ends reversed means that no rows leaves lo above hi, which the next test
  // turns into a range at 0.
  double lo = DBL_MAX, hi = -DBL_MAX;
  for (const SweepRow &r : s.rows) {
    lo = std::min(lo, r.value);
    hi = std::max(hi, r.value);
  }
  if (lo > hi) lo = hi = 0;
  const std::optional<double> saturation = saturation_rate(s);
  // For a sweep up to 10, a saturation rate of 12 is within 15 and moves the end to 12.48, which
  // leaves the mark just inside the frame. A rate of 16 would squeeze the swept part, so the axis
  // stays at 10 and marks_of drops the mark.
  if (saturation && *saturation > hi && *saturation <= hi * 1.5) hi = *saturation * 1.04;
  const Parameter p = s.what_if.parameter;
  return make_axis(lo, hi, 6, p == Parameter::Population || p == Parameter::Servers);
}

// Where a bound is sampled: evenly across the axis, and at its knee.
std::vector<double> bound_samples(const Axis &x, std::optional<double> knee) {
  std::vector<double> xs;
  for (int i = 0; i <= kBoundSamples; i++) xs.push_back(x.lo + half_span(x.lo, x.hi) * 2 * i / kBoundSamples);
  // A bound bends at its knee, and evenly spaced samples would cut that corner. The ends are
  // already sampled, so only a knee strictly inside is added; it goes in at the back, which is why
  // the list is sorted.
  if (knee && *knee > x.lo && *knee < x.hi) xs.push_back(*knee);
  std::sort(xs.begin(), xs.end());
  return xs;
}

// Evaluates the bounds afresh at every sample instead of using the rows, so the curve is smooth
// however few values were swept. `field` picks the bound to draw.
Curve bound_curve(const Sweep &s, const std::vector<double> &xs, std::string id, const char *cls,
                  std::string label, const Style &style, double RowBounds::*field) {
  Curve c{std::move(id), cls, std::move(label), style, {Run{}}};
  for (double x : xs) {
    const std::optional<RowBounds> b = bounds_at(s.model, s.what_if, *s.bounded_class, x);
    const double y = b ? (*b).*field : NAN;
    // Samples without a finite bound are passed over and do not split the line, so a bound has at
    // most one run.
    if (std::isfinite(y) && std::isfinite(x)) c.runs.back().push_back({x, y});
  }
  if (c.runs.back().empty()) c.runs.clear();
  return c;
}

std::vector<Curve> bound_curves(const Sweep &s, ChartPanel kind, const Axis &x) {
  // Bounds exist for throughput and response only; this test also guards the dereference of
  // bounded_class below.
  if (!s.bounded_class || !per_stream(kind)) return {};
  const bool throughput = kind == ChartPanel::Throughput;
  const std::string name = throughput ? "throughput" : "response";
  const bool closed = closed_class(s, *s.bounded_class);
  const std::vector<double> xs = bound_samples(x, optimal_population(s));
  // The engine tightens a lone closed stream's asymptotic bounds with its
  // balanced job bounds; the legend says which bounds a line is made of.
  const bool lone = lone_closed(s);
  // The optimistic side is the upper bound for throughput and the lower one for response. An open
  // stream's lines are named for what they mean there: the rate at saturation and the response
  // with no waiting.
  const char *optimistic = !closed     ? (throughput ? "Saturation throughput" : "Minimum response D")
                           : lone      ? (throughput ? "Upper bound (asymptotic, balanced)"
                                                     : "Lower bound (asymptotic, balanced)")
                           : throughput ? "Asymptotic upper bound"
                                        : "Asymptotic lower bound";
  std::vector<Curve> curves{bound_curve(
      s, xs, name + "-asymptotic", "bound asymptotic", optimistic, kAsymptotic,
      throughput ? &RowBounds::throughput_upper : &RowBounds::response_lower)};
  // Only a lone closed class has the pessimistic side too, which gives its panels a second line.
  if (lone)
    curves.push_back(bound_curve(
        s, xs, name + "-balanced", "bound balanced",
        throughput ? "Lower bound (balanced)" : "Upper bound (balanced)", kBalanced,
        throughput ? &RowBounds::throughput_lower : &RowBounds::response_upper));
  return curves;
}

// The same marks go into each panel, so their ids carry the panel's name to stay distinct within
// the document.
std::vector<Mark> marks_of(const Sweep &s, ChartPanel kind, const Axis &x) {
  std::vector<Mark> marks;
  const std::string name = chart_panel_name(kind);
  const std::optional<double> saturation = saturation_rate(s);
  // A value off the axis would be drawn as a line outside the frame, so it gets neither a mark nor
  // a legend entry.
  if (saturation && *saturation >= x.lo && *saturation <= x.hi)
    marks.push_back({name + "-saturation", "bound saturation", "Saturation rate", kSaturation,
                     *saturation});
  const std::optional<double> optimal = optimal_population(s);
  if (optimal && *optimal >= x.lo && *optimal <= x.hi) {
    char label[64];
    std::snprintf(label, sizeof label, "Optimal population N* = %.4g", *optimal);
    marks.push_back({name + "-optimal", "optimal", label, kOptimal, *optimal});
  }
  return marks;
}

// Starts at 0, so a panel without points gives 0 and figure_axis falls back to a top of 1.
double highest(const std::vector<Curve> &curves) {
  double top = 0;
  for (const Curve &c : curves)
    for (const Run &r : c.runs)
      for (const Point &p : r) top = std::max(top, p.y);
  return top;
}

// Must count what draw_legend writes, because layout sizes the panel from this number; a new kind
// of entry has to be added in both places.
std::size_t legend_entries(const Panel &p) {
  std::size_t n = p.marks.size();
  for (const Curve &c : p.curves) n += !c.label.empty() && !c.runs.empty();
  return n;
}

// ---- drawing --------------------------------------------------------------

std::string stroke(const Style &s) {
  // SVG fills shapes in black unless told otherwise, so without fill="none" a polyline would show
  // as a solid area.
  std::string out = "fill=\"none\" stroke=\"" + std::string(s.color) + "\" stroke-width=\"" +
                    fixed(s.width, 1) + "\"";
  if (*s.dash) out += " stroke-dasharray=\"" + std::string(s.dash) + "\"";
  return out;
}

// `attributes` goes into the tag as it stands, so callers pass finished markup and no model text.
void line(std::ostream &out, double x1, double y1, double x2, double y2,
          const std::string &attributes) {
  out << "<line x1=\"" << coordinate(x1) << "\" y1=\"" << coordinate(y1) << "\" x2=\""
      << coordinate(x2) << "\" y2=\"" << coordinate(y2) << "\" " << attributes << "/>\n";
}

// `content` is escaped here, so callers hand over plain text and must not escape it first. `extra`
// is written unchanged as attributes.
void text(std::ostream &out, double x, double y, const char *anchor, const std::string &content,
          const std::string &extra = "") {
  out << "<text x=\"" << coordinate(x) << "\" y=\"" << coordinate(y) << "\" text-anchor=\""
      << anchor << "\"" << (extra.empty() ? "" : " ") << extra << ">" << xml_escape(content)
      << "</text>\n";
}

void draw_axes(std::ostream &out, const Panel &p, const Axis &x, const std::string &y_label,
               const std::string &x_label) {
  out << "<g class=\"axes\" font-size=\"11\" fill=\"#333333\">\n";
  for (double y : ticks(p.y)) {
    line(out, kPlotLeft, y_pixel(p, y), kPlotRight, y_pixel(p, y),
         "stroke=\"#e4e4e4\" stroke-width=\"1\"");
    // The 4 pixels lower the baseline so that the digits sit centred on their grid line.
    text(out, kPlotLeft - 6, y_pixel(p, y) + 4, "end", tick_label(y, p.y));
  }
  for (double v : ticks(x)) {
    line(out, x_pixel(x, v), p.bottom, x_pixel(x, v), p.bottom + 5,
         "stroke=\"#333333\" stroke-width=\"1\"");
    text(out, x_pixel(x, v), p.bottom + 18, "middle", tick_label(v, x));
  }
  out << "<rect x=\"" << coordinate(kPlotLeft) << "\" y=\"" << coordinate(p.top) << "\" width=\""
      << coordinate(kPlotRight - kPlotLeft) << "\" height=\"" << coordinate(p.bottom - p.top)
      << "\" fill=\"none\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
  const double middle = (p.top + p.bottom) / 2;
  // The rotation centre repeats the text's own position, so the label turns in place; change both
  // together.
  text(out, 22, middle, "middle", y_label,
       "font-size=\"12\" transform=\"rotate(-90 22 " + coordinate(middle) + ")\"");
  text(out, (kPlotLeft + kPlotRight) / 2, p.bottom + 36, "middle", x_label, "font-size=\"12\"");
  out << "</g>\n";
}

void draw_curve(std::ostream &out, const Panel &p, const Axis &x, const Curve &c) {
  if (c.runs.empty()) return;
  const bool series = c.cls == "series";
  out << "<g id=\"" << c.id << "\" class=\"" << c.cls << "\">\n";
  for (const Run &run : c.runs) {
    out << "<polyline " << stroke(c.style) << " points=\"";
    for (std::size_t i = 0; i < run.size(); i++)
      out << (i ? " " : "") << coordinate(x_pixel(x, run[i].x)) << ","
          << coordinate(y_pixel(p, run[i].y));
    out << "\"/>\n";
  }
  // Too many dots would merge into a thick band, so they stop above kMostMarkers points. A run of
  // one point has no line to show, and there the dot is what makes it visible.
  if (series && c.points() <= kMostMarkers)
    for (const Run &run : c.runs)
      for (const Point &pt : run)
        out << "<circle cx=\"" << coordinate(x_pixel(x, pt.x)) << "\" cy=\""
            << coordinate(y_pixel(p, pt.y)) << "\" r=\"3\" fill=\"" << c.style.color << "\"/>\n";
  out << "</g>\n";
}

void draw_mark(std::ostream &out, const Panel &p, const Axis &x, const Mark &m) {
  line(out, x_pixel(x, m.x), p.top, x_pixel(x, m.x), p.bottom,
       "id=\"" + m.id + "\" class=\"" + m.cls + "\" " + stroke(m.style));
}

void draw_legend(std::ostream &out, const Panel &p) {
  out << "<g class=\"legend\" font-size=\"12\">\n";
  double y = p.top + 14;
  // Captures y by reference: each entry moves the next one down by a line.
  auto entry = [&](const Style &style, const std::string &label) {
    line(out, kLegendLeft, y - 4, kLegendLeft + 26, y - 4, stroke(style));
    text(out, kLegendLeft + 32, y, "start", shortened(label, kLegendChars));
    y += kLegendLine;
  };
  // Series are listed before bounds, although layout stores the bounds first; hence two passes
  // over the same curves.
  for (const Curve &c : p.curves)
    if (c.cls == "series" && !c.runs.empty()) entry(c.style, c.label);
  for (const Curve &c : p.curves)
    if (c.cls != "series" && !c.runs.empty()) entry(c.style, c.label);
  for (const Mark &m : p.marks) entry(m.style, m.label);
  out << "</g>\n";
}

std::string y_label_of(ChartPanel kind, const SweepLabels &l) {
  switch (kind) {
    case ChartPanel::Throughput:
      return "Throughput (" + l.work_unit + "/" + l.time_unit + ")";
    case ChartPanel::Response:
      return "Response time (" + l.time_unit + ")";
    case ChartPanel::Utilization:
      return "Utilization";
    case ChartPanel::QueueLength:
      return "Queue length (" + l.work_unit + ")";
  }
  return "";
}

// Units follow from the parameter swept: the labels of factors and of the server count carry none,
// since those values are plain numbers.
std::string x_label_of(const Sweep &s, const SweepLabels &l) {
  switch (s.what_if.parameter) {
    case Parameter::Population:
      return "Population (" + l.work_unit + ")";
    case Parameter::ArrivalRate:
      return "Arrival rate (" + l.work_unit + "/" + l.time_unit + ")";
    case Parameter::ServiceTime:
      return "Service time (" + l.time_unit + ")";
    case Parameter::Demand:
      return "Demand (" + l.time_unit + ")";
    case Parameter::Servers:
      return "Servers";
    case Parameter::Mix:
      return "Beta: share of the total in \"" + s.model.classes()[s.what_if.cls].name + "\"";
    case Parameter::PopulationFactor:
      return "Every closed population times";
    case Parameter::ArrivalRateFactor:
      return "Every arrival rate times";
    case Parameter::DemandFactor:
      return "Every demand at \"" + s.model.stations()[s.what_if.station].name + "\" times";
  }
  return "";
}

void draw_panel(std::ostream &out, const Sweep &s, const SweepLabels &l, const Panel &p,
                const Axis &x) {
  out << "<g id=\"" << chart_panel_name(p.kind) << "-panel\">\n";
  draw_axes(out, p, x, y_label_of(p.kind, l), x_label_of(s, l));
  // SVG paints in document order, so bounds and marks go first and the series end up on top of
  // them.
  for (const Curve &c : p.curves)
    if (c.cls != "series") draw_curve(out, p, x, c);
  for (const Mark &m : p.marks) draw_mark(out, p, x, m);
  for (const Curve &c : p.curves)
    if (c.cls == "series") draw_curve(out, p, x, c);
  draw_legend(out, p);
  out << "</g>\n";
}

// Panels top to bottom, each tall enough for its legend.
std::vector<Panel> layout(const Sweep &s, const std::vector<ChartPanel> &kinds, const Axis &x) {
  std::vector<Panel> panels;
  double top = kTitleHeight;
  for (ChartPanel kind : kinds) {
    // The bottom starts equal to the top as a placeholder, since the height depends on the legend,
    // which depends on the curves.
    Panel p{kind, top, top, {}, bound_curves(s, kind, x), marks_of(s, kind, x)};
    std::vector<Curve> series = series_of(s, kind);
    p.curves.insert(p.curves.end(), series.begin(), series.end());
    // Comes after the series are added, so that the axis covers the measured figures as well as
    // the bounds.
    p.y = figure_axis(highest(p.curves));
    // Eleven entries need 11 * 20 + 10 = 230 pixels, the normal height; a twelfth raises the panel
    // to 250.
    p.bottom = top + std::max(kPanelHeight, legend_entries(p) * kLegendLine + 10);
    top = p.bottom + kPanelGap;
    panels.push_back(std::move(p));
  }
  return panels;
}

double legend_width(const std::vector<Panel> &panels) {
  std::size_t widest = 0;
  for (const Panel &p : panels) {
    for (const Curve &c : p.curves)
      if (!c.runs.empty()) widest = std::max(widest, char_count(shortened(c.label, kLegendChars)));
    for (const Mark &m : p.marks) widest = std::max(widest, char_count(m.label));
  }
  // The 32 is the offset of the legend text from kLegendLeft in draw_legend, covering the sample
  // line and its gap. A widest label of 10 characters gives 107.
  return 32 + widest * kLegendCharWidth;
}

std::string title_of(const Sweep &s, const SweepLabels &l) {
  return s.model.name() + ": " + sweep_subject(s) + ", " + l.method;
}

// Appends code point `cp` as UTF-8.
void append_utf8(std::string &out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// Decodes the UTF-8 sequence at text[i]; returns its length, or 0 for a
// byte that does not begin a well-formed, shortest-form sequence.
std::size_t decode_utf8(const std::string &text, std::size_t i, unsigned &cp) {
  // `i` must lie within the text. When 0 is returned cp may hold a partial value, so test the
  // length before using it.
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  std::size_t length;
  unsigned least;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if ((lead & 0xe0) == 0xc0) {
    // `least` is the smallest code point that needs this length, kept for the shortest-form test
    // at the end.
    length = 2, cp = lead & 0x1f, least = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, cp = lead & 0x0f, least = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its bytes are read.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; k++) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3f);
  }
  // C0 AF would decode to 2F, which fits in one byte, so it is refused as overlong. Surrogates and
  // values above 10FFFF are not characters either.
  if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return length;
}

// Characters XML 1.0 allows.
bool xml_char(unsigned cp) {
  // Surrogates need no test here, since decode_utf8 has already refused them.
  if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\r';
  return cp != 0xfffe && cp != 0xffff;
}
}  // namespace

// Splits at commas and keeps the order given, which becomes the order of panels from top to
// bottom. Throws SweepError on an unknown or repeated word.
std::vector<ChartPanel> chart_panels(const std::string &list) {
  std::vector<ChartPanel> panels;
  std::size_t start = 0;
  // The test includes the end of the list, so an empty list or a trailing comma yields an empty
  // word and is refused as unknown.
  while (start <= list.size()) {
    // With no comma left, find returns npos and min turns it into the end. In "throughput,queue"
    // the words are 0 to 10 and 11 to 16, then start is 17 and the loop ends.
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string word = list.substr(start, comma - start);
    bool known = false;
    for (ChartPanel p : {ChartPanel::Throughput, ChartPanel::Response, ChartPanel::Utilization,
                         ChartPanel::QueueLength})
      if (word == chart_panel_name(p)) {
        // A repeated panel would also repeat its ids in the document.
        if (std::find(panels.begin(), panels.end(), p) != panels.end())
          throw SweepError("--panels: \"" + word + "\" is given twice");
        panels.push_back(p);
        known = true;
      }
    if (!known)
      throw SweepError("--panels: unknown panel \"" + word +
                       "\" (throughput, response, utilization or queue)");
    start = comma + 1;
  }
  return panels;
}

// These words are both what --panels accepts and the stems of the SVG ids, so changing one changes
// both.
const char *chart_panel_name(ChartPanel panel) {
  switch (panel) {
    case ChartPanel::Throughput:
      return "throughput";
    case ChartPanel::Response:
      return "response";
    case ChartPanel::Utilization:
      return "utilization";
    case ChartPanel::QueueLength:
      return "queue";
  }
  return "";
}

std::string xml_escape(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned cp = 0;
    const std::size_t length = decode_utf8(text, i, cp);
    // A byte that begins no valid sequence is replaced alone, and decoding resumes at the next
    // byte; a character XML forbids is replaced as a whole. The bytes 61 80 26 come out as "a",
    // the replacement character and "&amp;".
    if (length == 0 || !xml_char(cp)) {
      out += "\uFFFD";
      i += length == 0 ? 1 : length;
      continue;
    }
    i += length;
    switch (cp) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Encoding again gives back the same bytes, because only shortest-form sequences get this
        // far.
        append_utf8(out, cp);
    }
  }
  return out;
}

std::string sweep_svg(const Sweep &sweep, const SweepLabels &labels,
                      const std::vector<ChartPanel> &kinds) {
  const Axis x = value_axis(sweep);
  const std::vector<Panel> panels = layout(sweep, kinds, x);
  const double width = kLegendLeft + legend_width(panels) + kLegendMargin;
  // The last panel needs room for its axis labels but not the full gap. One panel from 60 to 290
  // gives 290 + 46 + 24 = 360; no panels at all leave the title and the margin, 84.
  const double height = (panels.empty() ? kTitleHeight : panels.back().bottom + kPanelGap - 20) +
                        kBottomMargin;
  const std::string title = title_of(sweep, labels);

  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << coordinate(width)
      << "\" height=\"" << coordinate(height) << "\" viewBox=\"0 0 " << coordinate(width) << " "
      << coordinate(height) << "\" font-family=\"sans-serif\">\n"
      << "<title>" << xml_escape(title) << "</title>\n"
      << "<rect width=\"" << coordinate(width) << "\" height=\"" << coordinate(height)
      << "\" fill=\"#ffffff\"/>\n";
  // The drawn heading is cut to fit the page, while the title element above keeps the full text.
  // It is shortened before text() escapes it, so an entity cannot be cut in half.
  text(out, width / 2, 30, "middle", shortened(title, kTitleChars),
       "font-size=\"15\" font-weight=\"bold\"");
  for (const Panel &p : panels) draw_panel(out, sweep, labels, p, x);
  out << "</svg>\n";
  return out.str();
}

}  // namespace vorn
