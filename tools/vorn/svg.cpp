// svg.cpp - the sweep chart: two panels sharing the swept value as x axis,
// throughput above and response time below, each with its bounds, ticks,
// units and legend.  Plain SVG 1.1 with no external references, so that
// any viewer or converter shows it alike.
#include "svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "VORN_Lib.h"

namespace vorn {
namespace {

// SVG coordinates, with y growing downwards. Each panel's pair is its top edge and then its bottom
// edge; the legend stands to the right of the plot area.
constexpr double kWidth = 820, kHeight = 640;
constexpr double kPlotLeft = 80, kPlotRight = 610, kLegendLeft = 630;
constexpr double kTopPanel[2] = {60, 290}, kBottomPanel[2] = {350, 580};
constexpr int kBoundSamples = 200;   // pieces of a curved bound
constexpr size_t kMostMarkers = 40;  // points drawn as dots up to this many

// A range in data units, with lo below hi, since the pixel functions divide by the difference.
struct Axis {
  double lo, hi, step;
  int decimals;  // of the tick labels
};

// top and bottom are pixel positions, while x and y describe the data ranges mapped onto the plot
// area.
struct Panel {
  double top, bottom;
  Axis x, y;
};

struct Style {
  const char *color;
  double width;
  const char *dash;  // empty for a solid line
};

const Style kSeries{"#1f5fa8", 2.0, ""};
const Style kAsymptotic{"#555555", 1.5, "7 4"};
const Style kBalanced{"#d9730d", 1.5, "2 3"};
const Style kSaturation{"#b22222", 1.5, "4 3"};

using Points = std::vector<std::pair<double, double>>;

// id and cls become attributes of the polyline. The cls "series" also asks draw_curve for markers,
// and an empty label keeps the curve out of the legend.
struct Curve {
  std::string id, cls, label;
  Style style;
  Points points;  // data coordinates; points without a finite y are left out
};

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A hundredth of a pixel is fine enough for drawing and keeps the file short.
std::string coordinate(double value) { return fixed(value, 2); }

// A step of 1, 2 or 5 times a power of ten near span / pieces.
double nice_step(double span, int pieces) {
  // span must be positive for the logarithm. A span of 90 in 6 pieces gives raw 15, magnitude 10
  // and residual 1.5, so the factor is 2 and the step 20.
  const double raw = span / pieces;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double residual = raw / magnitude;
  const double factor = residual < 1.5   ? 1
                        : residual < 3.5 ? 2
                        : residual < 7.5 ? 5
                                         : 10;
  return factor * magnitude;
}

int decimals_of(double step) {
  // A step of 0.05 needs ceil(1.30) = 2 decimals, and a step of 20 gives a negative number that is
  // raised to 0. The 1e-9 keeps a rounding error at 0.1 from turning one decimal into two.
  return std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

// Rate at which an open stream saturates: 1 / Dmax.
double saturation_rate(const Sweep &sweep) {
  return 1.0 / sweep.inputs.max_demand;
}

// The value axis: the swept range itself, or a little around a lone value;
// for an open stream it reaches on to the saturation rate when that is
// near enough to show without crowding the points.
Axis value_axis(const Sweep &sweep) {
  // Takes the ends of the list as the range, so the sweep must have at least one point and its
  // values must ascend.
  double lo = sweep.points.front().value, hi = sweep.points.back().value;
  // A lone value of 10 gets an axis from 5 to 15. With no width, nice_step would take the
  // logarithm of zero and x_pixel would divide by zero.
  if (lo == hi) {
    lo = lo * 0.5;
    hi = hi * 1.5;
  }
  if (!is_closed(sweep.cls)) {
    const double saturation = saturation_rate(sweep);
    // With rates up to 0.8 a saturation rate of 1.0 extends the axis to 1.0, as it is within 0.8 *
    // 1.5 = 1.2; a rate of 1.5 is left off.
    if (saturation > hi && saturation <= hi * 1.5) hi = saturation;
  }
  double step = nice_step(hi - lo, 6);
  // Populations get whole-number ticks without decimals. A range from 1 to 4 has a nice step of
  // 0.5, which is raised to 1.
  if (is_closed(sweep.cls)) step = std::max(1.0, std::round(step));
  return {lo, hi, step, is_closed(sweep.cls) ? 0 : decimals_of(step)};
}

// From 0 to a round number above every figure in the panel.
Axis figure_axis(const std::vector<Curve> &curves) {
  double top = 0;
  for (const Curve &c : curves)
    for (const auto &[x, y] : c.points) top = std::max(top, y);
  // Covers a panel with no points, or with none above zero, which would otherwise have an axis
  // without height.
  if (!(top > 0)) top = 1;
  const double step = nice_step(top * 1.02, 5);
  // Leaves 2% above the highest figure before rounding up to a whole step: a top of 10 becomes
  // 10.2 with step 2, and the axis ends at 12.
  return {0, std::ceil(top * 1.02 / step) * step, step, decimals_of(step)};
}

double x_pixel(const Panel &p, double x) {
  return kPlotLeft +
         (x - p.x.lo) / (p.x.hi - p.x.lo) * (kPlotRight - kPlotLeft);
}

double y_pixel(const Panel &p, double y) {
  // Subtracts from the bottom edge because larger figures must be drawn higher, at a smaller pixel
  // y.
  return p.bottom - (y - p.y.lo) / (p.y.hi - p.y.lo) * (p.bottom - p.top);
}

void add_point(Points &points, double x, double y) {
  // A point left out does not break the curve: the polyline joins its neighbours directly.
  if (std::isfinite(y)) points.emplace_back(x, y);
}

// Where a bound is sampled: its knee (if any) and evenly across the axis.
std::vector<double> bound_samples(const Axis &x, double knee) {
  std::vector<double> xs;
  for (int i = 0; i <= kBoundSamples; i++)
    xs.push_back(x.lo + (x.hi - x.lo) * i / kBoundSamples);
  // Even samples would cut off the corner where the bound changes direction, so the knee gets a
  // sample of its own. It is appended last, and the sort puts it in place, since the polyline
  // joins points in list order.
  if (knee > x.lo && knee < x.hi) xs.push_back(knee);
  std::sort(xs.begin(), xs.end());
  return xs;
}

// Population at which the asymptotes of a closed stream meet.
double knee_of(const BoundInputs &in) {
  // A total demand of 2, a think time of 8 and a largest demand of 0.5 meet at (2 + 8) / 0.5 = 20
  // jobs.
  return (in.total_demand + in.think) / in.max_demand;
}

Curve bound_curve(const char *id, const char *cls, const char *label,
                  const Style &style, const std::vector<double> &xs,
                  const BoundInputs &in, double Bounds::*field) {
  // `field` picks which of the bounds to plot; stream_bounds is evaluated afresh at each sample.
  // Samples at or below zero are skipped.
  Curve c{id, cls, label, style, {}};
  for (double x : xs)
    if (x > 0) add_point(c.points, x, stream_bounds(in, x).*field);
  return c;
}

Curve series_curve(const Sweep &sweep, const char *id, const char *label,
                   double StreamResult::*field) {
  // Uses the solved points themselves and not the samples of the bounds, so the line between two
  // points is straight.
  Curve c{id, "series", label, kSeries, {}};
  for (const SweepPoint &p : sweep.points)
    add_point(c.points, p.value, p.stream.*field);
  return c;
}

// The list order is the drawing order: bounds first and the measured series last, so that it lies
// on top. draw_legend walks the list backwards and so names the series first.
std::vector<Curve> throughput_curves(const Sweep &sweep, const Axis &x) {
  const BoundInputs &in = sweep.inputs;
  const std::vector<double> xs = bound_samples(x, knee_of(in));
  const char *label =
      is_closed(in.cls) ? "Asymptotic bound" : "Saturation throughput 1/Dmax";
  std::vector<Curve> curves{bound_curve("throughput-asymptotic",
                                        "bound asymptotic", label, kAsymptotic,
                                        xs, in, &Bounds::throughput_upper)};
  if (in.balanced) {
    curves.push_back(bound_curve("throughput-balanced-upper", "bound balanced",
                                 "Balanced job bounds", kBalanced, xs, in,
                                 &Bounds::throughput_balanced_upper));
    // The empty label leaves the pair of balanced bounds with a single legend entry, from the
    // upper one.
    curves.push_back(bound_curve("throughput-balanced-lower", "bound balanced",
                                 "", kBalanced, xs, in,
                                 &Bounds::throughput_balanced_lower));
  }
  curves.push_back(series_curve(sweep, "throughput", "Throughput",
                                &StreamResult::throughput));
  return curves;
}

// Built like throughput_curves, but here the asymptotic bound is a lower one, and the lower
// balanced bound carries the label for the pair.
std::vector<Curve> response_curves(const Sweep &sweep, const Axis &x) {
  const BoundInputs &in = sweep.inputs;
  const std::vector<double> xs = bound_samples(x, knee_of(in));
  const char *label =
      is_closed(in.cls) ? "Asymptotic bound" : "Minimum response D";
  std::vector<Curve> curves{bound_curve("response-asymptotic",
                                        "bound asymptotic", label, kAsymptotic,
                                        xs, in, &Bounds::response_lower)};
  if (in.balanced) {
    curves.push_back(bound_curve("response-balanced-lower", "bound balanced",
                                 "Balanced job bounds", kBalanced, xs, in,
                                 &Bounds::response_balanced_lower));
    curves.push_back(bound_curve("response-balanced-upper", "bound balanced",
                                 "", kBalanced, xs, in,
                                 &Bounds::response_balanced_upper));
  }
  curves.push_back(series_curve(sweep, "response", "Response time",
                                &StreamResult::response));
  return curves;
}

std::string stroke(const Style &s) {
  std::string out = "fill=\"none\" stroke=\"" + std::string(s.color) +
                    "\" stroke-width=\"" + fixed(s.width, 1) + "\"";
  // A solid line has an empty dash and gets no attribute for it.
  if (*s.dash) out += " stroke-dasharray=\"" + std::string(s.dash) + "\"";
  return out;
}

void line(std::ostream &out, double x1, double y1, double x2, double y2,
          const std::string &attributes) {
  out << "<line x1=\"" << coordinate(x1) << "\" y1=\"" << coordinate(y1)
      << "\" x2=\"" << coordinate(x2) << "\" y2=\"" << coordinate(y2) << "\" "
      << attributes << "/>\n";
}

// content is escaped here, so callers pass it raw. extra goes into the tag as it is and has to be
// valid attribute text already.
void text(std::ostream &out, double x, double y, const char *anchor,
          const std::string &content, const std::string &extra = "") {
  out << "<text x=\"" << coordinate(x) << "\" y=\"" << coordinate(y)
      << "\" text-anchor=\"" << anchor << "\"" << (extra.empty() ? "" : " ")
      << extra << ">" << xml_escape(content) << "</text>\n";
}

// Tick values k * step within the axis, computed from k so that no error
// piles up along the axis.
std::vector<double> ticks(const Axis &a) {
  std::vector<double> values;
  // A billionth of a step lets in an end tick that rounding puts just outside: 3 * 0.1 is slightly
  // more than 0.3 in binary.
  const double slack = a.step * 1e-9;
  for (double k = std::ceil((a.lo - slack) / a.step);
       k * a.step <= a.hi + slack; k++)
    values.push_back(k * a.step + 0.0);  // no "-0" label
  return values;
}

// Called before the curves are drawn, so the grid lines lie beneath them. The y ticks are lines
// across the plot, while the x ticks are short marks below it.
void draw_axes(std::ostream &out, const Panel &p, const std::string &y_label,
               const std::string &x_label) {
  out << "<g class=\"axes\" font-size=\"11\" fill=\"#333333\">\n";
  for (double y : ticks(p.y)) {
    line(out, kPlotLeft, y_pixel(p, y), kPlotRight, y_pixel(p, y),
         "stroke=\"#e4e4e4\" stroke-width=\"1\"");
    // The 4 pixels lower the baseline so that the label is centred on its grid line.
    text(out, kPlotLeft - 6, y_pixel(p, y) + 4, "end", fixed(y, p.y.decimals));
  }
  for (double x : ticks(p.x)) {
    line(out, x_pixel(p, x), p.bottom, x_pixel(p, x), p.bottom + 5,
         "stroke=\"#333333\" stroke-width=\"1\"");
    text(out, x_pixel(p, x), p.bottom + 18, "middle", fixed(x, p.x.decimals));
  }
  out << "<rect x=\"" << coordinate(kPlotLeft) << "\" y=\"" << coordinate(p.top)
      << "\" width=\"" << coordinate(kPlotRight - kPlotLeft) << "\" height=\""
      << coordinate(p.bottom - p.top)
      << "\" fill=\"none\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
  const double middle = (p.top + p.bottom) / 2;
  // The rotation turns about the same point, (24, middle), at which the text is anchored, so the
  // label stays beside the middle of the panel. The two must be changed together.
  text(out, 24, middle, "middle", y_label,
       "font-size=\"12\" transform=\"rotate(-90 24 " + coordinate(middle) +
           ")\"");
  text(out, (kPlotLeft + kPlotRight) / 2, p.bottom + 36, "middle", x_label,
       "font-size=\"12\"");
  out << "</g>\n";
}

void draw_curve(std::ostream &out, const Panel &p, const Curve &c) {
  // draw_legend skips an empty curve too, so the legend names no line that is missing from the
  // panel.
  if (c.points.empty()) return;
  out << "<polyline id=\"" << c.id << "\" class=\"" << c.cls << "\" "
      << stroke(c.style) << " points=\"";
  for (size_t i = 0; i < c.points.size(); i++)
    out << (i ? " " : "") << coordinate(x_pixel(p, c.points[i].first)) << ","
        << coordinate(y_pixel(p, c.points[i].second));
  out << "\"/>\n";
  // 40 points still get dots and 41 do not. The dots also make a sweep of one point visible, as a
  // polyline through a single point draws no line.
  if (c.cls != "series" || c.points.size() > kMostMarkers) return;
  out << "<g class=\"markers\" fill=\"" << c.style.color << "\">\n";
  for (const auto &[x, y] : c.points)
    out << "<circle cx=\"" << coordinate(x_pixel(p, x)) << "\" cy=\""
        << coordinate(y_pixel(p, y)) << "\" r=\"3\"/>\n";
  out << "</g>\n";
}

bool saturation_in_range(const Sweep &sweep, const Axis &x) {
  if (is_closed(sweep.cls)) return false;
  const double rate = saturation_rate(sweep);
  // The ends count as inside: value_axis may have set hi to this very rate, computed by the same
  // function, so the comparison holds exactly.
  return rate >= x.lo && rate <= x.hi;
}

// An open stream saturates where its arrival rate reaches 1 / Dmax.
void draw_saturation(std::ostream &out, const Panel &p, const Sweep &sweep,
                     const char *id) {
  // Does nothing for a closed stream or a rate outside the axis; draw_panel gives the legend the
  // same test.
  if (!saturation_in_range(sweep, p.x)) return;
  const double rate = saturation_rate(sweep);
  line(out, x_pixel(p, rate), p.top, x_pixel(p, rate), p.bottom,
       "id=\"" + std::string(id) + "\" class=\"bound saturation\" " +
           stroke(kSaturation));
}

void draw_legend(std::ostream &out, const Panel &p,
                 const std::vector<Curve> &curves, bool saturation) {
  out << "<g class=\"legend\" font-size=\"12\">\n";
  double y = p.top + 14;
  // Captures y by reference, so each entry moves the next one 20 pixels down.
  auto entry = [&](const Style &style, const std::string &label) {
    line(out, kLegendLeft, y - 4, kLegendLeft + 26, y - 4, stroke(style));
    text(out, kLegendLeft + 32, y, "start", label);
    y += 20;
  };
  for (auto c = curves.rbegin(); c != curves.rend(); ++c)
    if (!c->label.empty() && !c->points.empty()) entry(c->style, c->label);
  if (saturation) entry(kSaturation, "Saturation rate 1/Dmax");
  out << "</g>\n";
}

void draw_panel(std::ostream &out, const Sweep &sweep, const Panel &p,
                const std::vector<Curve> &curves, const char *name,
                const std::string &y_label, const std::string &x_label) {
  out << "<g id=\"" << name << "-panel\">\n";
  draw_axes(out, p, y_label, x_label);
  for (const Curve &c : curves) draw_curve(out, p, c);
  // Prefixing the panel's name keeps the id unique, since both panels of one document may draw
  // this line.
  draw_saturation(out, p, sweep, (std::string(name) + "-saturation").c_str());
  draw_legend(out, p, curves, saturation_in_range(sweep, p.x));
  out << "</g>\n";
}

// Returned unescaped: sweep_svg escapes it for the title element and text() escapes it for the
// heading, so escaping here would do it twice.
std::string title_of(const Sweep &sweep) {
  return sweep.model + ": stream \"" + sweep.stream + "\" (" +
         class_name(sweep.cls) + "), " + method_name(sweep.method);
}
}  // namespace

std::string xml_escape(const std::string &text) {
  std::string out;
  // Each input character is looked at once, so the ampersand of an entity just added is not
  // escaped again. Bytes from 0x80 up pass unchanged, which keeps UTF-8 names intact.
  for (char ch : text) {
    switch (ch) {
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
        // XML 1.0 has no place for other control characters at all.
        if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\n')
          out += '?';
        else
          out += ch;
    }
  }
  return out;
}

std::string sweep_svg(const Sweep &sweep) {
  // The x axis comes first because the bounds are sampled across it; each y axis is then fitted to
  // the finished curves. Both panels get the same x axis, so a swept value stands at the same
  // place in each.
  const Axis x = value_axis(sweep);
  const std::vector<Curve> upper = throughput_curves(sweep, x);
  const std::vector<Curve> lower = response_curves(sweep, x);
  const Panel top{kTopPanel[0], kTopPanel[1], x, figure_axis(upper)};
  const Panel bottom{kBottomPanel[0], kBottomPanel[1], x, figure_axis(lower)};
  const std::string rate = sweep.work_unit + "/" + sweep.time_unit;
  const std::string x_label = is_closed(sweep.cls)
                                  ? "Population (" + sweep.work_unit + ")"
                                  : "Arrival rate (" + rate + ")";

  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\""
      << kWidth << "\" height=\"" << kHeight << "\" viewBox=\"0 0 " << kWidth
      << " " << kHeight << "\" font-family=\"sans-serif\">\n"
      << "<title>" << xml_escape(title_of(sweep)) << "</title>\n"
      << "<rect width=\"" << kWidth << "\" height=\"" << kHeight
      << "\" fill=\"#ffffff\"/>\n";
  text(out, kWidth / 2, 30, "middle", title_of(sweep),
       "font-size=\"15\" font-weight=\"bold\"");
  draw_panel(out, sweep, top, upper, "throughput", "Throughput (" + rate + ")",
             x_label);
  draw_panel(out, sweep, bottom, lower, "response",
             "Response time (" + sweep.time_unit + ")", x_label);
  out << "</svg>\n";
  return out.str();
}

}  // namespace vorn
