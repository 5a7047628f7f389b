// heat_map.cpp - the grid's heat map: cells, axes labelled with values, a
// colour scale and the target's contour.  Plain SVG 1.1.
#include "reports/heat_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "reports/grid_report.h"
#include "reports/sweep_chart.h"
#include "vorn_text.h"

namespace vorn {
namespace {

constexpr double kLeft = 100, kTop = 60, kWidth = 520, kHeight = 420;
constexpr double kScaleLeft = kLeft + kWidth + 30, kScaleWidth = 18;
constexpr int kLabels = 8;  // value labels at most per axis
constexpr int kScaleSteps = 5;

// A few stops of a dark-to-light scale that stays readable in grey.
constexpr double kStops[][3] = {
    {68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};

std::string colour(double t) {
  t = std::clamp(t, 0.0, 1.0) * 4;
  const int i = std::min(3, static_cast<int>(t));
  const double f = t - i;
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x",
                static_cast<int>(std::lround(kStops[i][0] + f * (kStops[i + 1][0] - kStops[i][0]))),
                static_cast<int>(std::lround(kStops[i][1] + f * (kStops[i + 1][1] - kStops[i][1]))),
                static_cast<int>(std::lround(kStops[i][2] + f * (kStops[i + 1][2] - kStops[i][2]))));
  return text;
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
                double lo, double hi) {
  out << "<g id=\"cells\" stroke=\"none\" shape-rendering=\"crispEdges\">\n";
  for (std::size_t i = 0; i < l.xs.size(); i++)
    for (std::size_t j = 0; j < l.ys.size(); j++) {
      const double v = target_value(f, row_at(g, l, i, j));
      const bool shown = std::isfinite(v);
      const std::string fill = shown ? colour(hi > lo ? (v - lo) / (hi - lo) : 0.5) : "#d9d9d9";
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
  return legend;
}

// The edges between neighbouring cells of which one meets the target and
// the other does not.
void draw_contour(std::ostream &out, const Grid &g, const Layout &l, const Target &t,
                  std::size_t k) {
  std::string path;
  auto edge = [&](double x1, double y1, double x2, double y2) {
    path.append(1, 'M').append(fixed(x1)).append(1, ' ').append(fixed(y1));
    path.append(1, 'L').append(fixed(x2)).append(1, ' ').append(fixed(y2));
  };
  for (std::size_t i = 0; i < l.xs.size(); i++)
    for (std::size_t j = 0; j < l.ys.size(); j++) {
      const bool here = meets(row_at(g, l, i, j), t);
      if (i + 1 < l.xs.size() && here != meets(row_at(g, l, i + 1, j), t))
        edge(l.left(i + 1), l.top(j), l.left(i + 1), l.top(j) + l.cell_h);
      if (j + 1 < l.ys.size() && here != meets(row_at(g, l, i, j + 1), t))
        edge(l.left(i), l.top(j), l.left(i) + l.cell_w, l.top(j));
    }
  const EdgeStyle &style = kEdgeStyles[k];
  out << "<path id=\"target-contour";
  if (k > 0) out << '-' << k + 1;
  out << "\" class=\"target\" fill=\"none\" stroke=\"" << style.stroke
      << "\" stroke-width=\"2.5\"" << (*style.dash ? " stroke-dasharray=\"" : "") << style.dash
      << (*style.dash ? "\"" : "") << " d=\"" << path << "\"/>\n";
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

void draw_scale(std::ostream &out, const std::string &figure, double lo, double hi) {
  out << "<g id=\"scale\" font-size=\"11\" fill=\"#333333\">\n";
  constexpr int kBands = 50;
  for (int b = 0; b < kBands; b++)
    out << rect(kScaleLeft, kTop + kHeight * (kBands - 1 - b) / kBands, kScaleWidth,
                kHeight / kBands + 0.05, "stroke=\"none\" fill=\"" + colour((b + 0.5) / kBands) + "\"");
  for (int s = 0; s <= kScaleSteps; s++)
    text(out, kScaleLeft + kScaleWidth + 6, kTop + kHeight * (kScaleSteps - s) / kScaleSteps + 4,
         "start", label(lo + (hi - lo) * s / kScaleSteps));
  text(out, kScaleLeft, kTop - 10, "start", figure, "font-size=\"12\"");
  out << "</g>\n";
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
  double lo = INFINITY, hi = -INFINITY;
  for (const SweepRow &r : g.rows) {
    const double v = target_value(map.figure, r);
    if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  }
  if (lo > hi) lo = hi = 0;
  const std::size_t legend_lines = std::max<std::size_t>(1, map.targets.size());
  const double width = kScaleLeft + 110,
               height = kTop + kHeight + 60 + 16 * static_cast<double>(legend_lines);
  const std::string title = g.model.name() + ": " + map.figure.label + " over the " +
                            grid_subject(g) + ", " + labels.method;
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << fixed(width)
      << "\" height=\"" << fixed(height) << "\" viewBox=\"0 0 " << fixed(width) << " "
      << fixed(height) << "\" font-family=\"sans-serif\">\n"
      << "<title>" << xml_escape(title) << "</title>\n"
      << rect(0, 0, width, height, "fill=\"#ffffff\"");
  text(out, width / 2, 28, "middle", title, "font-size=\"12\" font-weight=\"bold\"");
  draw_cells(out, g, l, map.figure, lo, hi);
  for (std::size_t k = 0; k < map.targets.size(); k++)
    draw_contour(out, g, l, map.targets[k], k);
  draw_axes(out, g, l);
  text(out, kLeft + kWidth / 2, kTop + kHeight + 40, "middle", axis_title(g.model, g.x.what_if),
       "font-size=\"12\"");
  const double middle = kTop + kHeight / 2;
  text(out, 24, middle, "middle", axis_title(g.model, g.y.what_if),
       "font-size=\"12\" transform=\"rotate(-90 24 " + fixed(middle) + ")\"");
  draw_scale(out, map.figure.label, lo, hi);
  for (std::size_t k = 0; k < map.targets.size(); k++)
    text(out, kLeft, kTop + kHeight + 58 + 16 * static_cast<double>(k), "start",
         edge_legend(g, map.targets[k], k), "font-size=\"12\"");
  out << "</svg>\n";
  return out.str();
}

}  // namespace vorn
