// sweep_chart.cpp - the sweep chart: panels over the swept value, in one column
// or two, each with a series per class or station, the swept class's
// bounds and their values, N*, the bottleneck's moves, ticks, units and a
// legend under the plot.  Plain SVG 1.1 with no external references.  Axes
// are computed so that they stay finite and hold a bounded number of ticks
// for any range, from one value to the whole span of doubles.
#include "reports/sweep_chart.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sstream>
#include <utility>

#include "io/io.h"
#include "vorn_text.h"

namespace vorn::inline v2::studio {
namespace {

// The plot of a panel within its cell: room for the tick labels and the
// axis titles at the left, for a second axis at the right.
constexpr double kCellLeft = 80, kCellRight = 70;
constexpr double kOneColumnWidth = 880, kTwoColumnWidth = 570, kMargin = 10;
constexpr double kTitleHeight = 60, kSubtitleHeight = 18;
constexpr double kOneColumnPlot = 220, kTwoColumnPlot = 210;
constexpr double kBelowPlot = 52;  // tick labels and the axis title
constexpr double kPanelGap = 30;   // between a legend and the next plot's top
constexpr double kLegendLine = 18, kLegendCharWidth = 7.5, kLegendSample = 32;
constexpr double kLegendColumnGap = 18;
constexpr std::size_t kLegendChars = 40;  // longer names are cut with an ellipsis
constexpr std::size_t kTitleChars = 80;
constexpr int kBoundSamples = 200;        // pieces of a curved bound
constexpr std::size_t kMostMarkers = 40;  // points drawn as dots up to this many
constexpr std::size_t kMostSwitches = 8;  // bottleneck moves drawn
constexpr std::size_t kLabelledClips = 4;  // clipped points given their value as text
constexpr std::size_t kClipSamples = 400;  // rows whose bounds set the default clip
constexpr int kMostTicks = 40;
// A range narrower than this, relative to its size, is drawn around its
// middle instead: an axis must have room for distinct ticks.
constexpr double kNarrowest = 1e-9;
// A station takes the bottleneck over only when busier by more than this
// share, so that equal loads computed a rounding apart do not flap.
constexpr double kBusier = 1e-9;

struct Style {
  const char *color;
  double width;
  const char *dash;  // empty for a solid line
};

const char *const kPalette[] = {"#1f5fa8", "#d62728", "#2ca02c", "#9467bd", "#8c564b",
                                "#e377c2", "#17becf", "#bcbd22", "#ff7f0e", "#7f7f7f"};
constexpr std::size_t kColors = sizeof kPalette / sizeof kPalette[0];
// Past the palette, a series takes its colour again with a dash of the next
// round, so that up to three rounds (30 classes or stations) are told apart;
// a delay station's series is longer-dashed in every round.
const char *const kRoundDashes[] = {"", "6 3", "1.5 2.5"};
const char *const kDelayDashes[] = {"8 3", "8 3 2 3", "8 3 2 3 2 3"};
constexpr std::size_t kRounds = sizeof kRoundDashes / sizeof kRoundDashes[0];
// Bounds and marks in greys, told apart by their dashes, so that no bound
// takes a series' colour.
const Style kAsymptotic{"#555555", 1.5, "7 4"};
const Style kBalanced{"#555555", 1.5, "2 3"};
const Style kSaturation{"#000000", 1.5, "4 3"};
const Style kOptimal{"#000000", 1.5, "9 3 2 3"};
const Style kFull{"#000000", 1.0, ""};
const Style kSwitch{"#e07000", 2.0, "3 3"};
const Style kClipped{"#333333", 1.0, ""};

std::size_t round_of(std::size_t index) { return index / kColors % kRounds; }

Style series_style(std::size_t index) {
  const std::size_t round = round_of(index);
  return {kPalette[index % kColors], round == 2 ? 2.5 : 2.0, kRoundDashes[round]};
}

Style delay_style(std::size_t index) {
  Style s = series_style(index);
  s.dash = kDelayDashes[round_of(index)];
  return s;
}

struct Point {
  double x, y;
};
using Run = std::vector<Point>;

// A line drawn from data: a series (runs split at refused points) or a
// bound.
struct Curve {
  std::string id, cls, label;
  Style style;
  std::vector<Run> runs;
  bool right_axis = false;  // delay stations' jobs in service
  std::size_t points() const {
    std::size_t n = 0;
    for (const Run &r : runs) n += r.size();
    return n;
  }
};

// A vertical line at a value (saturation, N*, a bottleneck's move), the
// words above it for a move.
struct Mark {
  std::string id, cls, label;
  Style style;
  double x;
  std::string above;
};

struct Axis {
  double lo, hi, step;
};

enum class Sample { Line, Triangle };

struct LegendEntry {
  Style style;
  std::string label;
  Sample sample = Sample::Line;
  bool series = false;  // series share rows in columns; the others have a row each
  double x = 0;         // from the plot's left
  std::size_t row = 0;
};

struct Panel {
  ChartPanel kind;
  double left = 0, right = 0, top = 0, bottom = 0;  // the plot
  Axis y{0, 1, 1};
  std::optional<Axis> jobs;  // the right-hand axis of delay stations
  std::vector<Curve> curves;
  std::vector<Mark> marks;
  std::optional<double> full;   // the 100 % line
  std::vector<Point> clipped;   // response times beyond the axis, at their value
  std::vector<LegendEntry> legend;
  std::size_t legend_rows() const { return legend.empty() ? 0 : legend.back().row + 1; }
};

std::string fixed(double value, int decimals) { return fixed_decimals(value, decimals); }

std::string coordinate(double value) { return fixed(value, 2); }

// A figure in a legend or a label: four significant digits.
std::string short_number(double value) { return significant_digits(value, 4); }

// Halves keep every difference of two finite doubles finite.
double half_span(double lo, double hi) { return hi * 0.5 - lo * 0.5; }

// A step of 1, 2 or 5 times a power of ten near (hi - lo) / pieces.
double nice_step(double lo, double hi, int pieces) {
  const double raw = half_span(lo, hi) / pieces * 2;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double residual = raw / magnitude;
  const double factor = residual < 1.5 ? 1 : residual < 3.5 ? 2 : residual < 7.5 ? 5 : 10;
  return std::min(factor * magnitude, DBL_MAX);
}

// An axis over [lo, hi], widened around them when the range is too narrow
// to tell ticks apart (one value, or values a few units in the last place
// apart).
Axis make_axis(double lo, double hi, int pieces, bool whole) {
  const double size = std::max(std::fabs(lo), std::fabs(hi));
  const double span = half_span(lo, hi);
  if (!(span > size * kNarrowest * 0.5) || !(span > DBL_MIN * 1e10)) {
    const double pad = size > DBL_MIN * 1e10 ? size * 0.5 : 1.0;
    lo = lo >= 0 ? std::max(0.0, lo - pad) : lo - pad;
    hi = std::min(hi + pad, DBL_MAX);
  }
  double step = nice_step(lo, hi, pieces);
  if (whole) step = std::max(1.0, std::round(step));
  return {lo, hi, step};
}

// From 0 to a round number above every figure.
Axis figure_axis(double top) {
  if (!(top > 0) || !std::isfinite(top)) top = 1;
  const double padded = std::min(top * 1.02, DBL_MAX);
  const double step = nice_step(0, padded, 5);
  const double rounded = std::ceil(padded / step) * step;
  return {0, std::isfinite(rounded) ? rounded : padded, step};
}

// Per cent from 0 to 100, a little room above so that the 100 % line
// stands clear of the frame; higher only for figures above 100 %.
Axis percent_axis(double top) {
  if (top <= 100 || !std::isfinite(top)) return {0, 105, 20};
  return figure_axis(top);
}

// Tick values k * step within the axis, computed from k so that no error
// piles up; at most kMostTicks of them.
std::vector<double> ticks(const Axis &a) {
  const double first = std::ceil(a.lo / a.step - 1e-9), last = std::floor(a.hi / a.step + 1e-9);
  const double count = last - first + 1;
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
  const int decimals = static_cast<int>(std::ceil(-std::log10(a.step) - 1e-9));
  const double size = std::max(std::fabs(a.lo), std::fabs(a.hi));
  if (decimals <= 6 && size < 1e9) return fixed(value, std::max(0, decimals));
  const int digits =
      std::clamp(static_cast<int>(std::ceil(std::log10(size / a.step))) + 1, 1, 17);
  return significant_digits(value, digits);
}

double fraction(const Axis &a, double v) { return half_span(a.lo, v) / half_span(a.lo, a.hi); }

// Pixels stay within a little of the plot even for points far outside
// the axis, so every coordinate is a short finite number.
double clamp_pixel(double pixel) { return std::clamp(pixel, -1e5, 1e5); }

double x_pixel(const Panel &p, const Axis &x, double v) {
  return clamp_pixel(p.left + fraction(x, v) * (p.right - p.left));
}

double y_pixel(const Panel &p, const Axis &y, double v) {
  return clamp_pixel(p.bottom - fraction(y, v) * (p.bottom - p.top));
}

double y_pixel(const Panel &p, double v) { return y_pixel(p, p.y, v); }

double y_pixel(const Panel &p, const Curve &c, double v) {
  return c.right_axis && p.jobs ? y_pixel(p, *p.jobs, v) : y_pixel(p, v);
}

// The first `most` characters of UTF-8 text, with an ellipsis when cut.
std::string shortened(const std::string &text, std::size_t most) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); i++) {
    if (utf8_continuation(text[i])) continue;
    if (chars++ == most) return text.substr(0, i) + "\u2026";
  }
  return text;
}

std::size_t char_count(const std::string &text) { return utf8_characters(text); }

// ---- what is drawn --------------------------------------------------------

bool per_stream(ChartPanel kind) {
  return kind == ChartPanel::Throughput || kind == ChartPanel::Response;
}

bool is_delay(const Sweep &s, std::size_t k) { return vorn::is_delay(s.model.stations()[k]); }

// Figures as the panel's axis reads them: utilization in per cent (a
// delay station's, its mean jobs in service, as it is).
double row_figure(const Sweep &s, ChartPanel kind, const SweepRow &r, std::size_t i) {
  switch (kind) {
    case ChartPanel::Throughput:
      return r.throughput[i];
    case ChartPanel::Response:
      return r.response_time[i];
    case ChartPanel::Utilization:
      return is_delay(s, i) ? r.utilization[i] : r.utilization[i] * 100;
    case ChartPanel::QueueLength:
      return r.queue_length[i];
  }
  return NAN;
}

bool swept_servers(const Sweep &s, std::size_t k) {
  return s.what_if.parameter == Parameter::Servers && s.what_if.station == k;
}

bool several_servers(const Sweep &s, std::size_t k) {
  return has_several_servers(s.model.stations()[k]);
}

// A station's name in the utilization legend, saying when its figure is
// per server and when it is read on the right-hand axis.
std::string utilization_label(const Sweep &s, std::size_t k) {
  const Station &station = s.model.stations()[k];
  const std::string name = shortened(station.name, kLegendChars);
  if (is_delay(s, k)) return name + " (jobs in service, right axis)";
  if (swept_servers(s, k)) return name + " (per server)";
  if (several_servers(s, k))
    return name + " (per server of " + std::to_string(station.servers) + ")";
  return name;
}

bool any_per_server(const Sweep &s) {
  for (std::size_t k = 0; k < s.model.station_count(); k++)
    if (!is_delay(s, k) && (swept_servers(s, k) || several_servers(s, k))) return true;
  return false;
}

bool any_delay(const Sweep &s) {
  for (std::size_t k = 0; k < s.model.station_count(); k++)
    if (is_delay(s, k)) return true;
  return false;
}

std::string series_label(const Sweep &s, ChartPanel kind, std::size_t i) {
  if (kind == ChartPanel::Utilization) return utilization_label(s, i);
  return shortened(per_stream(kind) ? s.model.classes()[i].name : s.model.stations()[i].name,
                   kLegendChars);
}

std::string series_id(const Sweep &s, ChartPanel kind, std::size_t i) {
  const bool delay = kind == ChartPanel::Utilization && is_delay(s, i);
  return (delay ? std::string("delay") : chart_panel_name(kind)) + "-" + std::to_string(i);
}

// One curve per class or station; a refused point, or a figure that is not
// finite (no response time where a class has no jobs), ends a run.
std::vector<Curve> series_of(const Sweep &s, ChartPanel kind) {
  const std::size_t count = per_stream(kind) ? s.model.class_count() : s.model.station_count();
  std::vector<Curve> curves;
  for (std::size_t i = 0; i < count; i++) {
    const bool delay = kind == ChartPanel::Utilization && is_delay(s, i);
    Curve c{series_id(s, kind, i), "series", series_label(s, kind, i),
            delay ? delay_style(i) : series_style(i), {Run{}}, delay};
    for (const SweepRow &r : s.rows) {
      const double y = row_figure(s, kind, r, i);
      if (std::isfinite(r.value) && std::isfinite(y))
        c.runs.back().push_back({r.value, y});
      else if (!c.runs.back().empty())
        c.runs.emplace_back();
    }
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

// The engine tightens a lone closed class's asymptotic bounds by balanced
// job bounds where every station is a queue or a delay.
bool balanced(const Sweep &s) {
  if (!lone_closed(s)) return false;
  for (const Station &station : s.model.stations())
    if (!takes_balanced_bounds(station)) return false;
  return true;
}

// The sweep's last point, whose bounds the legend and N* quote: a
// station's capacity follows the jobs that can be there (a multi-server
// station of 12 serves at most 3 at a time with 3 jobs about), so the
// bounds at the first point of a sweep from 1 would be those of far
// smaller servers than the sweep reaches.
double last_value(const Sweep &s) { return s.rows.empty() ? 0 : s.rows.back().value; }

std::optional<RowBounds> last_bounds(const Sweep &s) {
  if (!s.bounded_class) return std::nullopt;
  return bounds_at(s.model, s.what_if, *s.bounded_class, last_value(s));
}

// The swept class's demands at the last point, which the legend quotes.
std::optional<ClassBounds> last_demands(const Sweep &s) {
  if (!s.bounded_class) return std::nullopt;
  try {
    return bounds(at_value(s.model, s.what_if, last_value(s))).at(*s.bounded_class);
  } catch (const Error &) {
    return std::nullopt;
  }
}

// The legend's line that says where its values hold.
std::string last_point_note(const Sweep &s) {
  if (s.rows.empty()) return "";
  return "bound values at the last point of the sweep: " +
         std::string(row_of(s.what_if.parameter).value) + " " + short_number(last_value(s));
}

std::optional<double> optimal_population(const Sweep &s) {
  if (s.what_if.parameter != load_of(ClassKind::Closed)) return std::nullopt;
  const std::optional<RowBounds> b = last_bounds(s);
  if (!b || !std::isfinite(b->optimal_population)) return std::nullopt;
  return b->optimal_population;
}

std::optional<double> saturation_rate(const Sweep &s) {
  if (s.what_if.parameter != load_of(ClassKind::Open)) return std::nullopt;
  const std::optional<RowBounds> b = last_bounds(s);
  if (!b || !std::isfinite(b->throughput_upper)) return std::nullopt;
  return b->throughput_upper;
}

// The value axis: the swept range, reaching on past the saturation rate
// of an open stream when that is near enough to show without crowding.
Axis value_axis(const Sweep &s) {
  double lo = DBL_MAX, hi = -DBL_MAX;
  for (const SweepRow &r : s.rows) {
    lo = std::min(lo, r.value);
    hi = std::max(hi, r.value);
  }
  if (lo > hi) lo = hi = 0;
  const std::optional<double> saturation = saturation_rate(s);
  if (saturation && *saturation > hi && *saturation <= hi * 1.5) hi = *saturation * 1.04;
  return make_axis(lo, hi, 6, row_of(s.what_if.parameter).rule == ValueRule::AtLeastOne);
}

// Where a bound is sampled: evenly across the axis, and at its knee.
std::vector<double> bound_samples(const Axis &x, std::optional<double> knee) {
  std::vector<double> xs;
  for (int i = 0; i <= kBoundSamples; i++) xs.push_back(x.lo + half_span(x.lo, x.hi) * 2 * i / kBoundSamples);
  if (knee && *knee > x.lo && *knee < x.hi) xs.push_back(*knee);
  std::sort(xs.begin(), xs.end());
  return xs;
}

Curve bound_curve(const ChartBounds &samples, std::string id, const char *cls,
                  std::string label, const Style &style, double RowBounds::*field) {
  Curve c{std::move(id), cls, std::move(label), style, {Run{}}};
  for (std::size_t i = 0; i < samples.values.size(); i++) {
    const double x = samples.values[i];
    const std::optional<RowBounds> &b = samples.bounds[i];
    const double y = b ? (*b).*field : NAN;
    if (std::isfinite(y) && std::isfinite(x)) c.runs.back().push_back({x, y});
  }
  if (c.runs.back().empty()) c.runs.clear();
  return c;
}

// The figures that make the optimistic bounds, for the legend: 1/Dmax
// and D with their units, when the demands give them.
struct BoundValues {
  std::string saturation, least_response;
};

// An open class saturates where its throughput bound (every open class's
// load counted) lies; a closed one at 1/Dmax of its own demands.
BoundValues bound_values(const Sweep &s, const SweepLabels &l) {
  const std::optional<ClassBounds> b = last_demands(s);
  const std::optional<RowBounds> open = closed_class(s, *s.bounded_class)
                                            ? std::nullopt
                                            : last_bounds(s);
  const std::string rate = " " + l.work_unit + "/" + l.time_unit;
  BoundValues v;
  if (open && std::isfinite(open->throughput_upper))
    v.saturation = " X \u2264 " + short_number(open->throughput_upper) + rate;
  else if (!open && b && b->max_demand > 0 && std::isfinite(1 / b->max_demand))
    v.saturation = " X \u2264 1/Dmax = " + short_number(1 / b->max_demand) + rate;
  if (b && std::isfinite(b->total_demand))
    v.least_response = " D = " + short_number(b->total_demand) + " " + l.time_unit;
  return v;
}

// The engine tightens a lone closed class's asymptotic bounds with its
// balanced job bounds; the legend says which bounds a line is made of and
// the values that cap it.
std::string optimistic_label(const Sweep &s, bool throughput, const BoundValues &v) {
  const bool closed = closed_class(s, *s.bounded_class);
  if (!closed)
    return throughput ? "Saturation throughput," + v.saturation
                      : "Minimum response (sum of demands)" + v.least_response;
  const std::string which = balanced(s) ? "(asymptotic, balanced)" : "(asymptotic)";
  return throughput ? "Upper bound " + which + "," + v.saturation
                    : "Lower bound " + which + ", R \u2265" + v.least_response;
}

std::vector<Curve> bound_curves(const Sweep &s, const SweepLabels &l, ChartPanel kind,
                                const ChartBounds &samples) {
  if (!s.bounded_class || !per_stream(kind)) return {};
  const bool throughput = kind == ChartPanel::Throughput;
  const std::string name = throughput ? "throughput" : "response";
  std::vector<Curve> curves{bound_curve(
      samples, name + "-asymptotic", "bound asymptotic",
      optimistic_label(s, throughput, bound_values(s, l)), kAsymptotic,
      throughput ? &RowBounds::throughput_upper : &RowBounds::response_lower)};
  if (lone_closed(s))
    curves.push_back(bound_curve(
        samples, name + "-balanced", "bound balanced",
        std::string(throughput ? "Lower bound" : "Upper bound") +
            (balanced(s) ? " (balanced)" : " (asymptotic)"),
        kBalanced,
        throughput ? &RowBounds::throughput_lower : &RowBounds::response_upper));
  return curves;
}

// ---- the bottleneck -------------------------------------------------------

struct Switch {
  double x;
  std::size_t from, to;
};

struct Bottleneck {
  std::optional<std::size_t> first;
  std::vector<Switch> switches;
};

// Where the utilizations of `from` and `to` cross between two rows, by
// straight lines between them.
double crossing(const SweepRow &a, const SweepRow &b, std::size_t from, std::size_t to) {
  const double before = a.utilization[from] - a.utilization[to];
  const double after = b.utilization[from] - b.utilization[to];
  const double t = before - after > 0 ? std::clamp(before / (before - after), 0.0, 1.0) : 0.5;
  return a.value + t * half_span(a.value, b.value) * 2;
}

std::size_t current_bottleneck(const Bottleneck &b) {
  return b.switches.empty() ? *b.first : b.switches.back().to;
}

Bottleneck bottleneck_of(const Sweep &s) {
  Bottleneck b;
  const SweepRow *last = nullptr;
  for (const SweepRow &r : s.rows) {
    if (!r.solved() || !std::isfinite(r.value)) continue;
    const std::optional<std::size_t> held =
        b.first ? std::optional(current_bottleneck(b)) : std::nullopt;
    const std::optional<std::size_t> now = busiest_station(s.model, r.utilization, held, kBusier);
    if (!now) continue;
    if (!held)
      b.first = now;
    else if (*now != *held)
      b.switches.push_back({crossing(*last, r, *held, *now), *held, *now});
    last = &r;
  }
  return b;
}

const std::string &station_name(const Sweep &s, std::size_t k) {
  return s.model.stations()[k].name;
}

std::string bottleneck_text(const Sweep &s, const Bottleneck &b) {
  if (!b.first) return "";
  std::string text = "Bottleneck (busiest station): " + station_name(s, *b.first);
  const std::size_t shown = std::min(b.switches.size(), std::size_t{3});
  for (std::size_t i = 0; i < shown; i++)
    text += ", then " + station_name(s, b.switches[i].to) + " from " +
            short_number(b.switches[i].x);
  if (b.switches.size() > shown)
    text += ", and " + std::to_string(b.switches.size() - shown) + " more moves";
  return text;
}

// ---- marks ------------------------------------------------------------------

std::vector<Mark> marks_of(const Sweep &s, const SweepLabels &l, ChartPanel kind,
                           const Axis &x, const Bottleneck &bottleneck) {
  std::vector<Mark> marks;
  const std::string name = chart_panel_name(kind);
  const std::optional<double> saturation = saturation_rate(s);
  if (saturation && *saturation >= x.lo && *saturation <= x.hi)
    marks.push_back({name + "-saturation", "bound saturation",
                     "Saturation rate \u03bb = " + short_number(*saturation) + " " +
                         l.work_unit + "/" + l.time_unit,
                     kSaturation, *saturation, ""});
  const std::optional<double> optimal = optimal_population(s);
  if (optimal && *optimal >= x.lo && *optimal <= x.hi)
    marks.push_back({name + "-optimal", "optimal",
                     "Optimal population N* = " + short_number(*optimal), kOptimal, *optimal,
                     ""});
  const std::size_t shown = std::min(bottleneck.switches.size(), kMostSwitches);
  for (std::size_t i = 0; i < shown; i++) {
    const Switch &w = bottleneck.switches[i];
    marks.push_back({name + "-switch-" + std::to_string(i), "switch",
                     "Bottleneck moves (stations above)", kSwitch, w.x,
                     shortened(station_name(s, w.from), 16) + " \u2192 " +
                         shortened(station_name(s, w.to), 16)});
  }
  return marks;
}

double highest(const std::vector<Curve> &curves, bool right_axis) {
  double top = 0;
  for (const Curve &c : curves)
    if (c.right_axis == right_axis)
      for (const Run &r : c.runs)
        for (const Point &p : r) top = std::max(top, p.y);
  return top;
}

// ---- the response axis's clip -----------------------------------------------

// The largest lower bound on any class's response time over the rows (a
// few hundred of them evenly chosen); 0 where there is none.
double largest_response_bound(const Sweep &s) {
  double largest = 0;
  const std::size_t n = s.rows.size();
  const std::size_t stride = std::max<std::size_t>(1, n / kClipSamples);
  for (std::size_t i = 0; i < n; i += stride) {
    const std::size_t row = i + stride >= n ? n - 1 : i;
    try {
      for (const ClassBounds &b : bounds(at_value(s.model, s.what_if, s.rows[row].value)))
        if (std::isfinite(b.response_lower)) largest = std::max(largest, b.response_lower);
    } catch (const Error &) {
    }
    if (row == n - 1) break;
  }
  return largest;
}

std::optional<double> response_limit(const Sweep &s, const ChartOptions &o) {
  if (!o.clip_response) return std::nullopt;
  if (o.response_limit) return *o.response_limit;
  const double bound = largest_response_bound(s);
  if (!(bound > 0)) return std::nullopt;
  return bound * kResponseClipFactor;
}

// A run cut where it leaves the axis at `top`, with a point on the edge
// where it crosses; the points above are left out.
std::vector<Run> clipped_runs(const Run &run, double top) {
  std::vector<Run> out{Run{}};
  auto edge = [top](const Point &a, const Point &b) {
    const double t = half_span(a.y, top) / half_span(a.y, b.y);
    return Point{a.x + t * half_span(a.x, b.x) * 2, top};
  };
  for (std::size_t i = 0; i < run.size(); i++) {
    const bool inside = run[i].y <= top;
    if (i > 0 && inside != (run[i - 1].y <= top)) {
      out.back().push_back(edge(run[i - 1], run[i]));
      if (!inside) out.emplace_back();
    }
    if (inside) out.back().push_back(run[i]);
  }
  std::erase_if(out, [](const Run &r) { return r.empty(); });
  return out;
}

// Cuts every curve of the response panel at its axis and keeps the
// series' points beyond it to mark.
void clip_response(Panel &p) {
  for (Curve &c : p.curves) {
    std::vector<Run> runs;
    for (const Run &r : c.runs) {
      for (Run &piece : clipped_runs(r, p.y.hi)) runs.push_back(std::move(piece));
      if (c.cls == "series")
        for (const Point &pt : r)
          if (pt.y > p.y.hi) p.clipped.push_back(pt);
    }
    c.runs = std::move(runs);
  }
  std::stable_sort(p.clipped.begin(), p.clipped.end(),
                   [](const Point &a, const Point &b) { return a.x < b.x; });
}

// ---- panels -------------------------------------------------------------------

// Whether the panel's legend quotes a bound's value: a bound drawn, N* or
// a saturation rate marked.
bool quotes_bounds(const Panel &p) {
  for (const Curve &c : p.curves)
    if (c.cls != "series" && !c.runs.empty()) return true;
  for (const Mark &m : p.marks)
    if (m.cls != "switch") return true;
  return false;
}

void add_legend(Panel &p, const SweepLabels &l) {
  for (const Curve &c : p.curves)
    if (c.cls == "series" && !c.runs.empty())
      p.legend.push_back({c.style, c.label, Sample::Line, true});
  for (const Curve &c : p.curves)
    if (c.cls != "series" && !c.runs.empty()) p.legend.push_back({c.style, c.label});
  if (p.full) p.legend.push_back({kFull, "100 % (every server busy)"});
  bool switched = false;
  for (const Mark &m : p.marks) {
    if (m.cls == "switch" && std::exchange(switched, true)) continue;
    p.legend.push_back({m.style, m.label});
  }
  if (!p.clipped.empty())
    p.legend.push_back({kClipped,
                        "Beyond the axis (top " + short_number(p.y.hi) + " " + l.time_unit + ")",
                        Sample::Triangle});
}

// A compared method's series: dashed unlike any round of the series.
const char *const kComparedDashes[] = {"10 4", "3 3", "10 3 3 3", "14 4 4 4", "2 5"};
constexpr std::size_t kComparedStyles = sizeof kComparedDashes / sizeof kComparedDashes[0];

void name_method(std::vector<Curve> &series, const std::string &method) {
  for (Curve &c : series) c.label += " (" + method + ")";
}

Panel panel_of(const Sweep &s, const SweepLabels &l, const ChartOptions &o, ChartPanel kind,
               const Axis &x, const Bottleneck &bottleneck, const ChartBounds &samples) {
  Panel p;
  p.kind = kind;
  p.curves = bound_curves(s, l, kind, samples);
  p.marks = marks_of(s, l, kind, x, bottleneck);
  std::vector<Curve> series = series_of(s, kind);
  if (!o.compared.empty()) name_method(series, l.method);
  p.curves.insert(p.curves.end(), series.begin(), series.end());
  for (std::size_t j = 0; j < o.compared.size(); j++) {
    std::vector<Curve> other = series_of(*o.compared[j].second, kind);
    name_method(other, o.compared[j].first);
    for (Curve &c : other) {
      c.id += '-';
      c.id += std::to_string(j + 1);
      c.style.dash = kComparedDashes[j % kComparedStyles];
      c.style.width = 1.5;
    }
    p.curves.insert(p.curves.end(), other.begin(), other.end());
  }
  const double top = highest(p.curves, false);
  if (kind == ChartPanel::Utilization) {
    p.y = percent_axis(top);
    p.full = 100;
    if (any_delay(s)) p.jobs = figure_axis(highest(p.curves, true));
  } else if (kind == ChartPanel::Response) {
    const std::optional<double> limit = response_limit(s, o);
    p.y = figure_axis(limit && top > *limit ? *limit : top);
    if (limit && top > p.y.hi) clip_response(p);
  } else {
    p.y = figure_axis(top);
  }
  add_legend(p, l);
  return p;
}

// ---- drawing --------------------------------------------------------------

std::string stroke(const Style &s) {
  std::string out = "fill=\"none\" stroke=\"" + std::string(s.color) + "\" stroke-width=\"" +
                    fixed(s.width, 1) + "\"";
  if (*s.dash) out += " stroke-dasharray=\"" + std::string(s.dash) + "\"";
  return out;
}

void line(std::ostream &out, double x1, double y1, double x2, double y2,
          const std::string &attributes) {
  out << "<line x1=\"" << coordinate(x1) << "\" y1=\"" << coordinate(y1) << "\" x2=\""
      << coordinate(x2) << "\" y2=\"" << coordinate(y2) << "\" " << attributes << "/>\n";
}

void text(std::ostream &out, double x, double y, const char *anchor, const std::string &content,
          const std::string &extra = "") {
  out << "<text x=\"" << coordinate(x) << "\" y=\"" << coordinate(y) << "\" text-anchor=\""
      << anchor << "\"" << (extra.empty() ? "" : " ") << extra << ">" << xml_escape(content)
      << "</text>\n";
}

// The line under the title: the bottleneck and where the legend's bound
// values hold, each a tspan of its own id.
void draw_subtitle(std::ostream &out, double x, const std::string &bottleneck,
                   const std::string &note) {
  out << "<text x=\"" << coordinate(x) << "\" y=\"50.00\" text-anchor=\"middle\" font-size=\"12\">";
  if (!bottleneck.empty()) out << "<tspan id=\"bottleneck\">" << xml_escape(bottleneck) << "</tspan>";
  if (!bottleneck.empty() && !note.empty()) out << "; ";
  if (!note.empty()) out << "<tspan id=\"bound-point\">" << xml_escape(note) << "</tspan>";
  out << "</text>\n";
}

void triangle(std::ostream &out, double x, double y, const Style &s,
              const std::string &tooltip = "") {
  out << "<path d=\"M " << coordinate(x - 5) << " " << coordinate(y + 9) << " L "
      << coordinate(x + 5) << " " << coordinate(y + 9) << " L " << coordinate(x) << " "
      << coordinate(y + 1) << " Z\" fill=\"" << s.color << "\">";
  if (!tooltip.empty()) out << "<title>" << xml_escape(tooltip) << "</title>";
  out << "</path>\n";
}

std::string rotated(double x, double y) {
  return "font-size=\"12\" transform=\"rotate(-90 " + coordinate(x) + " " + coordinate(y) + ")\"";
}

void draw_jobs_axis(std::ostream &out, const Panel &p, const std::string &label) {
  for (double y : ticks(*p.jobs)) {
    line(out, p.right, y_pixel(p, *p.jobs, y), p.right + 5, y_pixel(p, *p.jobs, y),
         "stroke=\"#333333\" stroke-width=\"1\"");
    text(out, p.right + 8, y_pixel(p, *p.jobs, y) + 4, "start", tick_label(y, *p.jobs));
  }
  const double middle = (p.top + p.bottom) / 2, x = p.right + kCellRight - 12;
  text(out, x, middle, "middle", label, rotated(x, middle));
}

void draw_axes(std::ostream &out, const Panel &p, const Axis &x, const std::string &y_label,
               const std::string &x_label, const SweepLabels &l) {
  out << "<g class=\"axes\" font-size=\"11\" fill=\"#333333\">\n";
  for (double y : ticks(p.y)) {
    line(out, p.left, y_pixel(p, y), p.right, y_pixel(p, y),
         "stroke=\"#e4e4e4\" stroke-width=\"1\"");
    text(out, p.left - 6, y_pixel(p, y) + 4, "end", tick_label(y, p.y));
  }
  for (double v : ticks(x)) {
    line(out, x_pixel(p, x, v), p.bottom, x_pixel(p, x, v), p.bottom + 5,
         "stroke=\"#333333\" stroke-width=\"1\"");
    text(out, x_pixel(p, x, v), p.bottom + 18, "middle", tick_label(v, x));
  }
  out << "<rect x=\"" << coordinate(p.left) << "\" y=\"" << coordinate(p.top) << "\" width=\""
      << coordinate(p.right - p.left) << "\" height=\"" << coordinate(p.bottom - p.top)
      << "\" fill=\"none\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
  const double middle = (p.top + p.bottom) / 2, left = p.left - kCellLeft + 18;
  text(out, left, middle, "middle", y_label, rotated(left, middle));
  text(out, (p.left + p.right) / 2, p.bottom + 36, "middle", x_label, "font-size=\"12\"");
  if (p.jobs) draw_jobs_axis(out, p, "Jobs in service at delay stations (" + l.work_unit + ")");
  out << "</g>\n";
}

void draw_curve(std::ostream &out, const Panel &p, const Axis &x, const Curve &c) {
  if (c.runs.empty()) return;
  const bool series = c.cls == "series";
  out << "<g id=\"" << c.id << "\" class=\"" << c.cls << "\">\n";
  for (const Run &run : c.runs) {
    out << "<polyline " << stroke(c.style) << " points=\"";
    for (std::size_t i = 0; i < run.size(); i++)
      out << (i ? " " : "") << coordinate(x_pixel(p, x, run[i].x)) << ","
          << coordinate(y_pixel(p, c, run[i].y));
    out << "\"/>\n";
  }
  if (series && c.points() <= kMostMarkers)
    for (const Run &run : c.runs)
      for (const Point &pt : run)
        if (pt.y < p.y.hi || c.right_axis)
          out << "<circle cx=\"" << coordinate(x_pixel(p, x, pt.x)) << "\" cy=\""
              << coordinate(y_pixel(p, c, pt.y)) << "\" r=\"3\" fill=\"" << c.style.color
              << "\"/>\n";
  out << "</g>\n";
}

void draw_mark(std::ostream &out, const Panel &p, const Axis &x, const Mark &m) {
  line(out, x_pixel(p, x, m.x), p.top, x_pixel(p, x, m.x), p.bottom,
       "id=\"" + m.id + "\" class=\"" + m.cls + "\" " + stroke(m.style));
  if (!m.above.empty())
    text(out, x_pixel(p, x, m.x), p.top - 5, "middle", m.above,
         "font-size=\"10\" fill=\"" + std::string(m.style.color) + "\"");
}

void draw_full(std::ostream &out, const Panel &p) {
  const double y = y_pixel(p, *p.full);
  line(out, p.left, y, p.right, y,
       "id=\"utilization-full\" class=\"full\" " + stroke(kFull));
  text(out, p.left + 4, y - 4, "start", "100 %", "font-size=\"10\"");
}

// A triangle per point beyond the axis; the values as text too when
// there are few, one label for the points of one value.
void draw_clipped(std::ostream &out, const Panel &p, const Axis &x, const SweepLabels &l) {
  if (p.clipped.empty()) return;
  out << "<g id=\"response-clipped\" class=\"clipped\" font-size=\"10\">\n";
  std::string label;
  for (std::size_t i = 0; i < p.clipped.size(); i++) {
    const Point &pt = p.clipped[i];
    triangle(out, x_pixel(p, x, pt.x), p.top, kClipped, short_number(pt.y) + " " + l.time_unit);
    if (p.clipped.size() > kLabelledClips) continue;
    label += (label.empty() ? "" : ", ") + short_number(pt.y);
    const bool last_here = i + 1 == p.clipped.size() || p.clipped[i + 1].x != pt.x;
    if (!last_here) continue;
    text(out, x_pixel(p, x, pt.x) - 8, p.top + 10, "end", label + " " + l.time_unit);
    label.clear();
  }
  out << "</g>\n";
}

void draw_legend(std::ostream &out, const Panel &p) {
  out << "<g class=\"legend\" font-size=\"12\">\n";
  const double top = p.bottom + kBelowPlot;
  for (std::size_t i = 0; i < p.legend.size(); i++) {
    const LegendEntry &e = p.legend[i];
    const double x = p.left + e.x, y = top + e.row * kLegendLine;
    if (e.sample == Sample::Triangle)
      triangle(out, x + 13, y - 12, e.style);
    else
      line(out, x, y - 4, x + 26, y - 4, stroke(e.style));
    text(out, x + kLegendSample, y, "start", e.label);
  }
  out << "</g>\n";
}

std::string y_label_of(const Sweep &s, ChartPanel kind, const SweepLabels &l) {
  switch (kind) {
    case ChartPanel::Throughput:
      return "Throughput (" + l.work_unit + "/" + l.time_unit + ")";
    case ChartPanel::Response:
      return "Response time (" + l.time_unit + ")";
    case ChartPanel::Utilization:
      return any_per_server(s) ? "Utilization per server (%)" : "Utilization (%)";
    case ChartPanel::QueueLength:
      return "Queue length (" + l.work_unit + ")";
  }
  return "";
}

std::string x_label_of(const Sweep &s, const SweepLabels &l) {
  const ParameterRow &row = row_of(s.what_if.parameter);
  const std::string title = filled(row.axis, s.model, s.what_if);
  switch (row.unit) {
    case ValueUnit::Work:
      return title + " (" + l.work_unit + ")";
    case ValueUnit::Rate:
      return title + " (" + l.work_unit + "/" + l.time_unit + ")";
    case ValueUnit::Time:
      return title + " (" + l.time_unit + ")";
    case ValueUnit::None:
      break;
  }
  return title;
}

void draw_panel(std::ostream &out, const Sweep &s, const SweepLabels &l, const Panel &p,
                const Axis &x) {
  out << "<g id=\"" << chart_panel_name(p.kind) << "-panel\">\n";
  draw_axes(out, p, x, y_label_of(s, p.kind, l), x_label_of(s, l), l);
  if (p.full) draw_full(out, p);
  for (const Curve &c : p.curves)
    if (c.cls != "series") draw_curve(out, p, x, c);
  for (const Mark &m : p.marks) draw_mark(out, p, x, m);
  for (const Curve &c : p.curves)
    if (c.cls == "series") draw_curve(out, p, x, c);
  draw_clipped(out, p, x, l);
  draw_legend(out, p);
  out << "</g>\n";
}

// ---- layout ---------------------------------------------------------------

struct Layout {
  double width, height;
};

// Series in as many columns as fit under the plot, then a row for each
// bound and mark; labels cut to the room there is.
void arrange_legend(Panel &p) {
  const double room = p.right + kCellRight - kMargin - p.left;
  const std::size_t most =
      static_cast<std::size_t>((room - kLegendSample) / kLegendCharWidth) - 1;
  std::size_t widest = 0;
  for (LegendEntry &e : p.legend) {
    e.label = shortened(e.label, most);
    if (e.series) widest = std::max(widest, char_count(e.label));
  }
  const double column = kLegendSample + widest * kLegendCharWidth + kLegendColumnGap;
  const std::size_t columns = std::max<std::size_t>(1, static_cast<std::size_t>(room / column));
  std::size_t series = 0, row = 0;
  for (LegendEntry &e : p.legend) {
    if (e.series) {
      e.row = series / columns;
      e.x = (series % columns) * column;
      row = e.row + 1;
      series++;
    } else {
      e.row = row++;
    }
  }
}

// Panels in reading order, one column for up to two of them and two
// columns beyond; a row of panels as tall as its longest legend.
Layout arrange(std::vector<Panel> &panels, double top) {
  const std::size_t columns = panels.size() > 2 ? 2 : 1;
  const double cell = columns == 1 ? kOneColumnWidth : kTwoColumnWidth;
  const double plot = columns == 1 ? kOneColumnPlot : kTwoColumnPlot;
  for (std::size_t i = 0; i < panels.size(); i++) {
    Panel &p = panels[i];
    p.left = kMargin + (i % columns) * cell + kCellLeft;
    p.right = kMargin + (i % columns + 1) * cell - kCellRight;
    arrange_legend(p);
  }
  double row_top = top;
  for (std::size_t first = 0; first < panels.size(); first += columns) {
    const std::size_t last = std::min(first + columns, panels.size());
    std::size_t rows = 0;
    for (std::size_t i = first; i < last; i++) {
      panels[i].top = row_top;
      panels[i].bottom = row_top + plot;
      rows = std::max(rows, panels[i].legend_rows());
    }
    row_top += plot + kBelowPlot + rows * kLegendLine + kPanelGap;
  }
  return {2 * kMargin + columns * cell, row_top - kPanelGap + kMargin};
}

std::string title_of(const Sweep &s, const SweepLabels &l) {
  return s.model.name() + ": " + sweep_subject(s) + ", " + methods_used(s.rows, l.method);
}

// Characters XML 1.0 allows.
bool xml_char(unsigned cp) {
  if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\r';
  return cp != 0xfffe && cp != 0xffff;
}
}  // namespace

std::vector<ChartPanel> chart_panels(const std::string &list) {
  std::vector<ChartPanel> panels;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string word = list.substr(start, comma - start);
    bool known = false;
    for (ChartPanel p : {ChartPanel::Throughput, ChartPanel::Response, ChartPanel::Utilization,
                         ChartPanel::QueueLength})
      if (word == chart_panel_name(p)) {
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
    const Utf8Char ch = utf8_at(text, i);
    if (ch.length == 0 || !xml_char(ch.code_point)) {
      out += "\uFFFD";
      i += ch.length == 0 ? 1 : ch.length;
      continue;
    }
    switch (ch.code_point) {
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
        out.append(text, i, ch.length);
    }
    i += ch.length;
  }
  return out;
}

std::vector<double> chart_bound_values(const Sweep &sweep, const ChartOptions &options) {
  const bool drawn = sweep.bounded_class &&
                     std::any_of(options.panels.begin(), options.panels.end(), per_stream);
  if (!drawn) return {};
  return bound_samples(value_axis(sweep), optimal_population(sweep));
}

// Each panel that draws the bounds shares these samples of them.
std::string sweep_svg(const Sweep &sweep, const SweepLabels &labels, const ChartOptions &options) {
  ChartBounds samples{chart_bound_values(sweep, options), {}};
  for (double v : samples.values)
    samples.bounds.push_back(bounds_at(sweep.model, sweep.what_if, *sweep.bounded_class, v));
  return sweep_svg(sweep, labels, options, samples);
}

std::string sweep_svg(const Sweep &sweep, const SweepLabels &labels, const ChartOptions &options,
                      const ChartBounds &samples) {
  const Axis x = value_axis(sweep);
  const Bottleneck bottleneck = bottleneck_of(sweep);
  std::vector<Panel> panels;
  for (ChartPanel kind : options.panels)
    panels.push_back(panel_of(sweep, labels, options, kind, x, bottleneck, samples));
  const std::string subtitle = bottleneck_text(sweep, bottleneck);
  bool quoted = false;
  for (const Panel &p : panels) quoted = quoted || quotes_bounds(p);
  const std::string note = quoted ? last_point_note(sweep) : "";
  const bool second_line = !subtitle.empty() || !note.empty();
  const Layout size = arrange(panels, kTitleHeight + (second_line ? kSubtitleHeight : 0));
  const double width = size.width, height = panels.empty() ? kTitleHeight + 40 : size.height;
  const std::string title = title_of(sweep, labels);

  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << coordinate(width)
      << "\" height=\"" << coordinate(height) << "\" viewBox=\"0 0 " << coordinate(width) << " "
      << coordinate(height) << "\" font-family=\"sans-serif\">\n"
      << "<title>" << xml_escape(title) << "</title>\n"
      << "<rect width=\"" << coordinate(width) << "\" height=\"" << coordinate(height)
      << "\" fill=\"#ffffff\"/>\n";
  text(out, width / 2, 30, "middle", shortened(title, kTitleChars),
       "font-size=\"15\" font-weight=\"bold\"");
  if (second_line) draw_subtitle(out, width / 2, subtitle, note);
  for (const Panel &p : panels) draw_panel(out, sweep, labels, p, x);
  out << "</svg>\n";
  return complete_text(out);
}

std::string sweep_svg(const Sweep &sweep, const SweepLabels &labels,
                      const std::vector<ChartPanel> &panels) {
  ChartOptions options;
  options.panels = panels;
  return sweep_svg(sweep, labels, options);
}

std::optional<std::size_t> busiest_station(const Model &model,
                                           const std::vector<double> &utilization,
                                           std::optional<std::size_t> current, double margin) {
  std::optional<std::size_t> best = current;
  for (std::size_t k = 0; k < model.station_count(); k++) {
    if (!can_saturate(model.stations()[k]) || !std::isfinite(utilization[k])) continue;
    if (!best || !std::isfinite(utilization[*best]) ||
        utilization[k] > utilization[*best] * (1 + margin))
      best = k;
  }
  return best;
}

}  // namespace vorn::v2::studio
