// heat_map.cpp - the grid's heat map: cells, axes labelled with values, a
// colour scale and the target's contour.  Plain SVG 1.1.
#include "reports/heat_map.h"

#include <algorithm>
#include <optional>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "reports/grid_report.h"
#include "reports/sweep_chart.h"
#include "vorn_text.h"

namespace vorn::inline v2::studio {
namespace {

constexpr double kLeft = 100, kTop = 60, kWidth = 520, kHeight = 420;
constexpr double kScaleLeft = kLeft + kWidth + 30, kScaleWidth = 18;
constexpr int kLabels = 8;  // value labels at most per axis
constexpr int kScaleSteps = 5;

constexpr double kTickSpacing = 14;  // pixels between the side ticks along an edge
constexpr double kSideTick = 5;      // their length, into the cells that meet the target
constexpr double kTickRoom = 12;     // pixels a colour bar's label takes

using Stops = double[5][3];

// A dark-to-light scale that stays readable in grey, for a figure shown
// without a target of its own.
constexpr Stops kSequential = {
    {68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
// About a target: blues where it is met, light at the target and darker
// away from it, and oranges to dark red where it is not.
constexpr Stops kMeets = {{198, 219, 239}, {133, 187, 219}, {66, 146, 198}, {23, 100, 171}, {8, 48, 107}};
constexpr Stops kFails = {{253, 208, 162}, {253, 160, 90}, {241, 105, 19}, {204, 60, 2}, {127, 39, 4}};

std::string colour_of(const Stops &stops, double t) {
  t = std::clamp(t, 0.0, 1.0) * 4;
  const int i = std::min(3, static_cast<int>(t));
  const double f = t - i;
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x",
                static_cast<int>(std::lround(stops[i][0] + f * (stops[i + 1][0] - stops[i][0]))),
                static_cast<int>(std::lround(stops[i][1] + f * (stops[i + 1][1] - stops[i][1]))),
                static_cast<int>(std::lround(stops[i][2] + f * (stops[i + 1][2] - stops[i][2]))));
  return text;
}

// Figures that span a factor of this or more, all positive, are shown on
// a logarithmic scale, where the low end does not fade into one colour.
constexpr double kLogSpan = 10;

// How a figure's values map to colours: over its range, logarithmic where
// it spans far, and about a target on the figure where there is one, each
// side of the limit a half of the bar in its own colours.
struct Scale {
  double lo = 0, hi = 0;
  bool log = false;
  std::optional<double> centre;  // the target's limit
  bool meets_below = true;       // the values under the limit meet it

  double at(double v) const { return log ? std::log(v) : v; }
  double share(double v, double from, double to) const {
    return to > from ? std::clamp((at(v) - at(from)) / (at(to) - at(from)), 0.0, 1.0) : 0.5;
  }
  // Where a value lies on the bar, from its bottom (0) to its top (1).
  double position(double v) const {
    if (!centre) return share(v, lo, hi);
    if (v <= *centre) return *centre > lo ? 0.5 * share(v, lo, *centre) : 0.5;
    return hi > *centre ? 0.5 + 0.5 * share(v, *centre, hi) : 0.5;
  }
  std::string colour(double v) const { return colour_at(position(v)); }
  std::string colour_at(double p) const {
    if (!centre) return colour_of(kSequential, p);
    const bool below = p < 0.5 || (p == 0.5 && meets_below);
    const double away = below ? (0.5 - p) * 2 : (p - 0.5) * 2;
    return colour_of(below == meets_below ? kMeets : kFails, away);
  }
};

bool same_measure(const Measure &a, const Measure &b) {
  return a.figure == b.figure && a.cls == b.cls && (a.figure == Figure::ResponseTime ||
                                                    a.figure == Figure::Throughput ||
                                                    a.station == b.station);
}

Scale scale_of(const Grid &g, const HeatMap &map) {
  Scale s;
  s.lo = INFINITY;
  s.hi = -INFINITY;
  for (const SweepRow &r : g.rows) {
    const double v = target_value(map.figure, r);
    if (std::isfinite(v)) s.lo = std::min(s.lo, v), s.hi = std::max(s.hi, v);
  }
  if (s.lo > s.hi) s.lo = s.hi = 0;
  for (const Target &t : map.targets)
    if (same_measure(t, map.figure)) {
      s.centre = t.limit;
      s.meets_below = t.comparison == Comparison::AtMost;
      s.lo = std::min(s.lo, t.limit);
      s.hi = std::max(s.hi, t.limit);
      break;
    }
  s.log = s.lo > 0 && s.hi >= kLogSpan * s.lo;
  return s;
}

// Round values for the bar's ticks: multiples of 1, 2 or 5 times a power
// of ten, about five over a linear range; on a logarithmic one the powers
// of ten, with their 2s and 5s where few powers fall in it.
std::vector<double> nice_ticks(const Scale &s) {
  std::vector<double> ticks;
  if (!(s.hi > s.lo)) return {s.lo};
  if (s.log) {
    for (const double m : {1.0, 2.0, 5.0}) {
      if (m > 1 && std::log10(s.hi / s.lo) > 3) break;
      for (double p = std::pow(10, std::floor(std::log10(s.lo))); p <= s.hi; p *= 10) {
        const double v = m * p;
        if (v >= s.lo * (1 - 1e-12) && v <= s.hi * (1 + 1e-12)) ticks.push_back(v);
      }
    }
    std::sort(ticks.begin(), ticks.end());
    return ticks;
  }
  const double rough = (s.hi - s.lo) / kScaleSteps;
  const double power = std::pow(10, std::floor(std::log10(rough)));
  double step = power;
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= rough) {
      step = m * power;
      break;
    }
  for (double k = std::ceil(s.lo / step - 1e-9); k * step <= s.hi * (1 + 1e-12) + 1e-300; k++)
    ticks.push_back(k * step == 0 ? 0.0 : k * step);
  return ticks;
}

std::string fixed(double v) { return fixed_decimals(v, 2); }

std::string label(double v) { return significant_digits(v, kReadableDigits); }

// The indexes of an axis's values drawn: all, or kHeatMapCells evenly
// spaced ones from first to last.
std::vector<std::size_t> drawn(std::size_t count) {
  std::vector<std::size_t> at;
  if (count <= kHeatMapCells) {
    for (std::size_t i = 0; i < count; i++) at.push_back(i);
    return at;
  }
  for (std::size_t i = 0; i < kHeatMapCells; i++)
    at.push_back(i * (count - 1) / (kHeatMapCells - 1));
  return at;
}

struct Layout {
  std::vector<std::size_t> xs, ys;  // drawn value indexes
  double cell_w, cell_h;
  double left(std::size_t i) const { return kLeft + i * cell_w; }
  double top(std::size_t j) const { return kTop + kHeight - (j + 1) * cell_h; }
};

const SweepRow &row_at(const Grid &g, const Layout &l, std::size_t i, std::size_t j) {
  return g.rows[l.xs[i] * g.y.values.size() + l.ys[j]];
}

std::string rect(double x, double y, double w, double h, const std::string &attributes) {
  return "<rect x=\"" + fixed(x) + "\" y=\"" + fixed(y) + "\" width=\"" + fixed(w) +
         "\" height=\"" + fixed(h) + "\" " + attributes + "/>\n";
}

void text(std::ostream &out, double x, double y, const char *anchor, const std::string &content,
          const std::string &extra = "") {
  out << "<text x=\"" << fixed(x) << "\" y=\"" << fixed(y) << "\" text-anchor=\"" << anchor
      << "\"" << (extra.empty() ? "" : " ") << extra << ">" << xml_escape(content) << "</text>\n";
}

void draw_cells(std::ostream &out, const Grid &g, const Layout &l, const Measure &f,
                const Scale &scale) {
  out << "<g id=\"cells\" stroke=\"none\" shape-rendering=\"crispEdges\">\n";
  for (std::size_t i = 0; i < l.xs.size(); i++)
    for (std::size_t j = 0; j < l.ys.size(); j++) {
      const double v = target_value(f, row_at(g, l, i, j));
      const bool shown = std::isfinite(v);
      const std::string fill = shown ? scale.colour(v) : "#d9d9d9";
      out << rect(l.left(i), l.top(j), l.cell_w + 0.05, l.cell_h + 0.05,
                  std::string(shown ? "" : "class=\"refused\" ") + "fill=\"" + fill + "\"");
    }
  out << "</g>\n";
}

// How each target's edge is drawn, in order: light and dark lines, solid
// and dashed, so that every one reads over both ends of the scale.
struct EdgeStyle {
  const char *stroke, *dash, *name;
};
constexpr EdgeStyle kEdgeStyles[kHeatMapTargets] = {{"#ffffff", "", "White line"},
                                                    {"#000000", "", "Black line"},
                                                    {"#ffffff", "7 4", "White dashes"},
                                                    {"#000000", "7 4", "Black dashes"}};

bool meets(const SweepRow &row, const Target &t) { return target_holds(t, target_value(t, row)); }

// A target with no edge to draw says why.
std::string edge_legend(const Grid &g, const Target &t, std::size_t k) {
  const std::size_t met = static_cast<std::size_t>(std::count_if(
      g.rows.begin(), g.rows.end(), [&t](const SweepRow &r) { return meets(r, t); }));
  const std::string legend =
      std::string(kEdgeStyles[k].name) + ": the edge of the points where " + t.text;
  if (met == 0) return legend + " (met at no point)";
  if (met == g.rows.size()) return legend + " (met at every point)";
  return legend + ", ticked on the side that meets it";
}

// The edges between neighbouring cells of which one meets the target and
// the other does not.
// Every so many cells along an edge, so that its ticks stand kTickSpacing
// apart whatever the cells' size.
std::size_t tick_stride(double cell) {
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(kTickSpacing / cell)));
}

// Also a tick now and then from the edge into the cells that meet the
// target, so that the line says on which side it holds.
void draw_contour(std::ostream &out, const Grid &g, const Layout &l, const Target &t,
                  std::size_t k) {
  std::string path, ticks;
  auto segment = [](std::string &to, double x1, double y1, double x2, double y2) {
    to.append(1, 'M').append(fixed(x1)).append(1, ' ').append(fixed(y1));
    to.append(1, 'L').append(fixed(x2)).append(1, ' ').append(fixed(y2));
  };
  const std::size_t across = tick_stride(l.cell_w), up = tick_stride(l.cell_h);
  for (std::size_t i = 0; i < l.xs.size(); i++)
    for (std::size_t j = 0; j < l.ys.size(); j++) {
      const bool here = meets(row_at(g, l, i, j), t);
      if (i + 1 < l.xs.size() && here != meets(row_at(g, l, i + 1, j), t)) {
        const double x = l.left(i + 1), y = l.top(j) + l.cell_h / 2;
        segment(path, x, l.top(j), x, l.top(j) + l.cell_h);
        if (j % up == up / 2) segment(ticks, x, y, here ? x - kSideTick : x + kSideTick, y);
      }
      if (j + 1 < l.ys.size() && here != meets(row_at(g, l, i, j + 1), t)) {
        const double x = l.left(i) + l.cell_w / 2, y = l.top(j);
        segment(path, l.left(i), y, l.left(i) + l.cell_w, y);
        if (i % across == across / 2) segment(ticks, x, y, x, here ? y + kSideTick : y - kSideTick);
      }
    }
  const EdgeStyle &style = kEdgeStyles[k];
  std::string number;
  if (k > 0) number.append(1, '-').append(std::to_string(k + 1));
  out << "<path id=\"target-contour" << number << "\" class=\"target\" fill=\"none\" stroke=\""
      << style.stroke << "\" stroke-width=\"2.5\"" << (*style.dash ? " stroke-dasharray=\"" : "")
      << style.dash << (*style.dash ? "\"" : "") << " d=\"" << path << "\"/>\n";
  out << "<path id=\"target-side" << number << "\" class=\"target-side\" fill=\"none\" stroke=\""
      << style.stroke << "\" stroke-width=\"1.5\" d=\"" << ticks << "\"/>\n";
}

void draw_axes(std::ostream &out, const Grid &g, const Layout &l) {
  out << "<g class=\"axes\" font-size=\"11\" fill=\"#333333\">\n";
  out << rect(kLeft, kTop, kWidth, kHeight, "fill=\"none\" stroke=\"#333333\" stroke-width=\"1\"");
  const std::size_t x_every = (l.xs.size() + kLabels - 1) / kLabels;
  for (std::size_t i = 0; i < l.xs.size(); i += x_every)
    text(out, l.left(i) + l.cell_w / 2, kTop + kHeight + 16, "middle",
         label(g.x.values[l.xs[i]]));
  const std::size_t y_every = (l.ys.size() + kLabels - 1) / kLabels;
  for (std::size_t j = 0; j < l.ys.size(); j += y_every)
    text(out, kLeft - 6, l.top(j) + l.cell_h / 2 + 4, "end", label(g.y.values[l.ys[j]]));
  out << "</g>\n";
}

// The bar's height at a position from its bottom (0) to its top (1).
double bar_y(double position) { return kTop + kHeight * (1 - position); }

// The bar, its round ticks, and about a target its limit marked across it
// and the side that meets it.
void draw_scale(std::ostream &out, const std::string &title, const Scale &s) {
  out << "<g id=\"scale\" font-size=\"11\" fill=\"#333333\">\n";
  constexpr int kBands = 50;
  for (int b = 0; b < kBands; b++)
    out << rect(kScaleLeft, bar_y(static_cast<double>(b + 1) / kBands), kScaleWidth,
                kHeight / kBands + 0.05,
                "stroke=\"none\" fill=\"" + s.colour_at((b + 0.5) / kBands) + "\"");
  const double right = kScaleLeft + kScaleWidth;
  const double limit_y = s.centre ? bar_y(0.5) : -INFINITY;
  for (double v : nice_ticks(s)) {
    const double y = bar_y(s.position(v));
    if (std::fabs(y - limit_y) < kTickRoom) continue;  // the limit's own label is there
    out << "<line class=\"tick\" x1=\"" << fixed(right) << "\" y1=\"" << fixed(y) << "\" x2=\""
        << fixed(right + 4) << "\" y2=\"" << fixed(y) << "\" stroke=\"#333333\"/>\n";
    text(out, right + 7, y + 4, "start", label(v));
  }
  if (s.centre) {
    const double y = bar_y(0.5);
    out << "<line id=\"scale-target\" x1=\"" << fixed(kScaleLeft - 4) << "\" y1=\"" << fixed(y)
        << "\" x2=\"" << fixed(right + 4) << "\" y2=\"" << fixed(y)
        << "\" stroke=\"#000000\" stroke-width=\"2\"/>\n";
    text(out, right + 7, y + 4, "start", label(*s.centre), "id=\"scale-limit\" font-weight=\"bold\"");
    const double meets = s.meets_below ? 0.25 : 0.75, fails = 1 - meets;
    text(out, kScaleLeft - 6, bar_y(meets) + 4, "end", "meets",
         "id=\"scale-meets\" transform=\"rotate(-90 " + fixed(kScaleLeft - 6) + " " +
             fixed(bar_y(meets) + 4) + ")\"");
    text(out, kScaleLeft - 6, bar_y(fails) + 4, "end", "fails",
         "id=\"scale-fails\" transform=\"rotate(-90 " + fixed(kScaleLeft - 6) + " " +
             fixed(bar_y(fails) + 4) + ")\"");
  }
  text(out, kScaleLeft, kTop - 10, "start", title, "font-size=\"12\"");
  if (s.log) text(out, kScaleLeft, kTop + kHeight + 16, "start", "log scale");
  out << "</g>\n";
}

// The figure's unit, as the grid report gives it.
std::string unit_of(const Measure &m, const SweepLabels &labels) {
  switch (m.figure) {
    case Figure::ResponseTime:
      return labels.time_unit;
    case Figure::Throughput:
      return labels.work_unit + "/" + labels.time_unit;
    case Figure::QueueLength:
      return labels.work_unit;
    case Figure::Utilization:
      break;
  }
  return "per server";
}

std::string axis_title(const Model &model, const WhatIf &w) {
  std::string subject = what_if_subject(model, w);
  if (!subject.empty()) subject[0] = static_cast<char>(std::toupper(subject[0]));
  return subject;
}

}  // namespace

HeatMap heat_map_of(const Model &model, const std::string &figure,
                    const std::vector<std::string> &targets) {
  if (targets.size() > kHeatMapTargets)
    throw SweepError("the heat map draws the edges of at most " +
                     std::to_string(kHeatMapTargets) + " targets, not " +
                     std::to_string(targets.size()) + "; vorn size takes them all at once");
  HeatMap map;
  if (!targets.empty()) map.targets = parse_targets(model, targets);
  if (!figure.empty())
    map.figure = parse_measure(model, figure);
  else if (!map.targets.empty())
    map.figure = map.targets.front();
  else
    map.figure = response_time_of(model, 0);
  return map;
}

std::string grid_svg(const Grid &g, const SweepLabels &labels, const HeatMap &map) {
  Layout l{drawn(g.x.values.size()), drawn(g.y.values.size()), 0, 0};
  l.cell_w = kWidth / l.xs.size();
  l.cell_h = kHeight / l.ys.size();
  const Scale scale = scale_of(g, map);
  const std::size_t legend_lines = std::max<std::size_t>(1, map.targets.size());
  const double width = kScaleLeft + 110,
               height = kTop + kHeight + 60 + 16 * static_cast<double>(legend_lines);
  const std::string title = g.model.name() + ": " + map.figure.label + " over the " +
                            grid_subject(g) + ", " + methods_used(g.rows, labels.method);
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << fixed(width)
      << "\" height=\"" << fixed(height) << "\" viewBox=\"0 0 " << fixed(width) << " "
      << fixed(height) << "\" font-family=\"sans-serif\">\n"
      << "<title>" << xml_escape(title) << "</title>\n"
      << rect(0, 0, width, height, "fill=\"#ffffff\"");
  text(out, width / 2, 28, "middle", title, "font-size=\"12\" font-weight=\"bold\"");
  draw_cells(out, g, l, map.figure, scale);
  for (std::size_t k = 0; k < map.targets.size(); k++)
    draw_contour(out, g, l, map.targets[k], k);
  draw_axes(out, g, l);
  text(out, kLeft + kWidth / 2, kTop + kHeight + 40, "middle", axis_title(g.model, g.x.what_if),
       "font-size=\"12\"");
  const double middle = kTop + kHeight / 2;
  text(out, 24, middle, "middle", axis_title(g.model, g.y.what_if),
       "font-size=\"12\" transform=\"rotate(-90 24 " + fixed(middle) + ")\"");
  draw_scale(out, map.figure.label + " (" + unit_of(map.figure, labels) + ")", scale);
  for (std::size_t k = 0; k < map.targets.size(); k++)
    text(out, kLeft, kTop + kHeight + 58 + 16 * static_cast<double>(k), "start",
         edge_legend(g, map.targets[k], k), "font-size=\"12\"");
  out << "</svg>\n";
  return out.str();
}

}  // namespace vorn::v2::studio
