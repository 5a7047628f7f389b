// calibration_chart.cpp - the validation chart: a panel of utilizations
// and one of response times over the intervals, measured dashed and
// predicted solid in one colour per station or class, a legend under
// each, and the intervals past the threshold marked along the bottom.
#include "reports/calibration_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

#include "reports/sweep_chart.h"

namespace vorn::inline v2::studio {
namespace {

// Draws the validation as one SVG string: calibration_svg builds the series, stacks the panels and
// writes them from top to bottom. A series holds no figures, only a function that reads them from
// the report, so the report must outlive the panels. One Layout serves all panels, and its top
// moves down by a panel's height after each is written, so height must agree with what write
// draws. Each measured series is followed by its predicted one, and the height and the legend both
// count on these pairs.
constexpr double kWidth = 880, kLeft = 80, kRight = 20, kTop = 60;
constexpr double kPlotHeight = 220, kBelowPlot = 46, kLegendLine = 18, kPanelGap = 24;
constexpr std::size_t kLegendColumns = 4;
constexpr std::size_t kLegendChars = 28;
const char *const kPalette[] = {"#1f5fa8", "#d62728", "#2ca02c", "#9467bd", "#8c564b",
                                "#e377c2", "#17becf", "#bcbd22", "#ff7f0e", "#7f7f7f"};

// Wraps around after ten colours, so index 10 gets the same colour as index 0.
const char *colour(std::size_t i) { return kPalette[i % (sizeof kPalette / sizeof kPalette[0])]; }

std::string number(double v, int decimals = 2) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

std::string tick_text(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

// A step of 1, 2 or 5 times a power of ten giving at most about six ticks.
double tick_step(double top) {
  // The step that would give exactly five intervals, which is then rounded up. A top of 0.87 gives
  // 0.174, a power of 0.1, and 0.2 as the first multiple that is large enough. top must be above
  // zero for the logarithm, which write sees to.
  const double rough = top / 5;
  const double power = std::pow(10, std::floor(std::log10(rough)));
  // The 10 is for a rough step above 5 times the power: a top of 37 gives 7.4 with a power of 1,
  // and so a step of 10.
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= rough) return m * power;
  return 10 * power;
}

std::string shortened(const std::string &name) {
  // Cut at a character boundary of UTF-8.
  if (name.size() <= kLegendChars) return name;
  // Bytes of the form 10xxxxxx continue a character, so the cut moves back to a byte that starts
  // one. When a two-byte character sits at indexes 27 and 28, the cut goes from 28 to 27 and the
  // character is dropped whole. The limit counts bytes, not characters.
  std::size_t cut = kLegendChars;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) cut--;
  return name.substr(0, cut) + "\u2026";
}

// One line of a panel. A measured series and its predicted twin share label and colour index; the
// predicted flag sets the line style and keeps the twin out of the legend.
struct Series {
  std::string id, label;
  std::size_t colour;
  bool predicted;
  std::function<double(std::size_t)> at;  // the figure at interval t, NaN for none
};

// Places intervals across the page, the same way for each panel so that they line up vertically.
// Only top changes from one panel to the next.
struct Layout {
  std::size_t intervals, stride;
  double top;
  double x(std::size_t t) const {
    // At least 1, so that a single interval lands on the left edge instead of dividing zero by
    // zero. With 11 intervals the span is 10, and interval 5 falls at 80 + 780 * 5 / 10 = 470.
    const double span = std::max<double>(1, static_cast<double>(intervals - 1));
    return kLeft + (kWidth - kLeft - kRight) * static_cast<double>(t) / span;
  }
};

class Panel {
 public:
  Panel(std::string kind, std::string title, std::string unit, std::vector<Series> series)
      : kind_(std::move(kind)), title_(std::move(title)), unit_(std::move(unit)),
        series_(std::move(series)) {}

  double height() const {
    // Halved because a measured and a predicted series share one legend entry.
    const std::size_t entries = series_.size() / 2;
    // Legend rows are rounded up, and one more line holds the key to the line styles. Five entries
    // in 4 columns take (5 + 3) / 4 + 1 = 3 lines, so the panel is 220 + 46 + 54 = 320 high.
    return kPlotHeight + kBelowPlot +
           kLegendLine * static_cast<double>((entries + kLegendColumns - 1) / kLegendColumns + 1);
  }

  void write(std::ostream &out, const Layout &l, const Validation &v) const {
    // The scale is taken over the same stride that write_series draws, so no drawn point rises
    // above the axis. NaN and infinite figures are passed over.
    double highest = 0;
    for (const Series &s : series_)
      for (std::size_t t = 0; t < l.intervals; t += l.stride)
        if (std::isfinite(s.at(t))) highest = std::max(highest, s.at(t));
    // Without a finite figure above zero the axis runs to 1, which keeps tick_step from taking the
    // logarithm of zero and y from dividing by it.
    if (!(highest > 0)) highest = 1;
    const double step = tick_step(highest);
    // Rounded up to whole steps so that the frame's upper edge is itself a tick: 0.87 with a step
    // of 0.2 needs 5 steps and gives 1.
    const double axis_top = std::ceil(highest / step) * step;
    const double bottom = l.top + kPlotHeight;
    // SVG counts y downwards, so a value is taken off the bottom: 0 lies on the lower edge and
    // axis_top on the upper one.
    const auto y = [&](double value) { return bottom - kPlotHeight * value / axis_top; };
    out << "<g id=\"" << kind_ << "-panel\">\n";
    out << "<rect x=\"" << kLeft << "\" y=\"" << number(l.top) << "\" width=\""
        << kWidth - kLeft - kRight << "\" height=\"" << kPlotHeight
        << "\" fill=\"none\" stroke=\"#999999\"/>\n";
    // tick is a running sum and gathers rounding error; the small slack keeps the topmost tick
    // from being lost to it.
    for (double tick = 0; tick <= axis_top * (1 + 1e-9); tick += step) {
      out << "<line x1=\"" << kLeft << "\" x2=\"" << kWidth - kRight << "\" y1=\"" << number(y(tick))
          << "\" y2=\"" << number(y(tick)) << "\" stroke=\"#e5e5e5\"/>\n";
      out << "<text x=\"" << kLeft - 6 << "\" y=\"" << number(y(tick) + 4)
          << "\" text-anchor=\"end\" font-size=\"11\">" << tick_text(tick) << "</text>\n";
    }
    out << "<text x=\"18\" y=\"" << number(l.top + kPlotHeight / 2) << "\" transform=\"rotate(-90 18 "
        << number(l.top + kPlotHeight / 2) << ")\" text-anchor=\"middle\" font-size=\"12\">"
        << xml_escape(title_ + (unit_.empty() ? "" : " (" + unit_ + ")")) << "</text>\n";
    out << "<text x=\"" << (kLeft + kWidth - kRight) / 2 << "\" y=\"" << number(bottom + 32)
        << "\" text-anchor=\"middle\" font-size=\"12\">Interval (1 to " << l.intervals
        << ", in the data's order)</text>\n";
    for (const Series &s : series_) write_series(out, s, l, y);
    write_past(out, l, v, bottom);
    write_legend(out, bottom + kBelowPlot);
    out << "</g>\n";
  }

 private:
  void write_series(std::ostream &out, const Series &s, const Layout &l,
                    const std::function<double(double)> &y) const {
    out << "<g id=\"" << s.id << "\" class=\"series " << (s.predicted ? "predicted" : "measured")
        << "\" fill=\"none\" stroke=\"" << colour(s.colour) << "\" stroke-width=\""
        << (s.predicted ? "2" : "1.2") << "\"" << (s.predicted ? "" : " stroke-dasharray=\"4 3\"")
        << ">\n";
    std::ostringstream run;
    std::size_t points = 0;
    // Ends the current run. It runs at each gap and once after the loop, and writes nothing when
    // no point was gathered, so neighbouring gaps leave no empty polylines.
    const auto close = [&] {
      if (points) out << "<polyline points=\"" << run.str() << "\"/>\n";
      run.str("");
      points = 0;
    };
    for (std::size_t t = 0; t < l.intervals; t += l.stride) {
      const double value = s.at(t);
      // A missing figure breaks the line rather than being bridged, so the gap stays visible.
      if (!std::isfinite(value)) {
        close();
        continue;
      }
      // points++ gives the count before this point, so a space precedes each point except the
      // first of a run.
      run << (points++ ? " " : "") << number(l.x(t)) << "," << number(y(value));
    }
    close();
    out << "</g>\n";
  }

  void write_past(std::ostream &out, const Layout &l, const Validation &v, double bottom) const {
    out << "<g id=\"" << kind_ << "-past\" stroke=\"#d00000\" stroke-width=\"1\">\n";
    // Marks stand at their true intervals whatever the stride, so one may fall between drawn
    // points. The panel's kind is part of each id because both panels mark the same intervals and
    // an id must be unique in the document.
    for (std::size_t i = 0; i < v.past.size() && i < kChartPastMarks; i++) {
      const std::size_t t = v.past[i];
      out << "<line class=\"past\" id=\"" << kind_ << "-past-" << t << "\" x1=\"" << number(l.x(t))
          << "\" x2=\"" << number(l.x(t)) << "\" y1=\"" << number(bottom) << "\" y2=\""
          << number(bottom - 8) << "\"/>\n";
    }
    out << "</g>\n";
  }

  void write_legend(std::ostream &out, double top) const {
    const double column = (kWidth - kLeft - kRight) / kLegendColumns;
    std::size_t entry = 0;
    for (const Series &s : series_) {
      // entry counts measured series only, which matches the halved count in height. Counting the
      // predicted ones too would leave holes in the grid and push it past the panel.
      if (s.predicted) continue;
      // Entries fill the rows from left to right: entry 5 goes to column 1 of row 1, both counted
      // from 0.
      const double x = kLeft + column * static_cast<double>(entry % kLegendColumns);
      const double y = top + kLegendLine * static_cast<double>(entry / kLegendColumns);
      out << "<line x1=\"" << number(x) << "\" x2=\"" << number(x + 24) << "\" y1=\"" << number(y - 4)
          << "\" y2=\"" << number(y - 4) << "\" stroke=\"" << colour(s.colour)
          << "\" stroke-width=\"2\"/>\n<text x=\"" << number(x + 30) << "\" y=\"" << number(y)
          << "\" font-size=\"11\">" << xml_escape(shortened(s.label)) << "</text>\n";
      entry++;
    }
    // The first line under the last row of entries, which is the extra line that height allows
    // for: with five entries it lies two rows, or 36, below the legend's top.
    const double y = top + kLegendLine * static_cast<double>((entry + kLegendColumns - 1) / kLegendColumns);
    out << "<text x=\"" << kLeft << "\" y=\"" << number(y)
        << "\" font-size=\"11\" fill=\"#555555\">dashed: measured; solid: the model; red marks: "
           "intervals past the threshold</text>\n";
  }

  std::string kind_, title_, unit_;
  std::vector<Series> series_;
};

// k picks the station in the data, in the predictions and in the palette, so data and predictions
// must list stations in the same order. The lambdas copy k, as the loop variable is gone when they
// are called, but refer to the report and its own validation without copying them.
std::vector<Series> utilization_series(const CalibrationReport &r) {
  std::vector<Series> series;
  const Validation &v = *r.validation;
  for (std::size_t k = 0; k < r.data.stations.size(); k++) {
    const std::string &name = r.data.stations[k].name;
    series.push_back({"utilization-measured-" + std::to_string(k), name, k, false,
                      [&r, k](std::size_t t) { return measured_utilization(r.data, k, t); }});
    series.push_back({"utilization-predicted-" + std::to_string(k), name, k, true,
                      [&v, k](std::size_t t) { return v.intervals[t].utilization[k]; }});
  }
  return series;
}

std::vector<Series> response_series(const CalibrationReport &r) {
  std::vector<Series> series;
  const Validation &v = *r.validation;
  for (std::size_t c = 0; c < r.data.classes.size(); c++) {
    // A class without measured responses gets neither series. The others keep their own index as
    // id and colour, and if no class is left, the empty result makes calibration_svg leave out the
    // panel.
    if (!r.data.classes[c].response) continue;
    const std::string &name = r.data.classes[c].name;
    series.push_back({"response-measured-" + std::to_string(c), name, c, false,
                      [&r, c](std::size_t t) { return measured_response(r.data, c, t); }});
    series.push_back({"response-predicted-" + std::to_string(c), name, c, true,
                      [&v, c](std::size_t t) { return v.intervals[t].response[c]; }});
  }
  return series;
}

}  // namespace

std::string calibration_svg(const CalibrationReport &report) {
  const Validation &v = *report.validation;
  std::vector<Panel> panels{
      Panel("utilization", "Utilization per server", "", utilization_series(report))};
  std::vector<Series> response = response_series(report);
  if (!response.empty()) panels.emplace_back("response", "Response time", kDefaultTimeUnit, std::move(response));
  const std::size_t n = report.data.intervals();
  // Rounded up so that the number of points stays within kChartIntervals: 1000 intervals give a
  // stride of 1, while 1001 give 2 and thus 501 points.
  Layout layout{n, (n + kChartIntervals - 1) / kChartIntervals, kTop};
  double height = kTop;
  // Added up before any output because the svg element states its height in its opening tag.
  for (const Panel &p : panels) height += p.height() + kPanelGap;
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << kWidth
      << "\" height=\"" << number(height, 0) << "\" viewBox=\"0 0 " << kWidth << " "
      << number(height, 0) << "\" font-family=\"sans-serif\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
      << "<text id=\"title\" x=\"" << kLeft << "\" y=\"24\" font-size=\"16\">"
      << xml_escape("The calibrated model against " + report.calibration.source) << "</text>\n"
      << "<text id=\"subtitle\" x=\"" << kLeft << "\" y=\"44\" font-size=\"12\" fill=\"#555555\">"
      << (layout.stride == 1 ? "every interval drawn"
                             : "1 interval in " + std::to_string(layout.stride) + " of " +
                                   std::to_string(n) + " drawn")
      << "; " << v.past.size() << " past a relative error of " << tick_text(100 * v.threshold)
      << " %</text>\n";
  for (const Panel &p : panels) {
    p.write(out, layout, v);
    // The same amount that was added to the height, so the next panel starts below this one's
    // legend and the last one ends inside the picture.
    layout.top += p.height() + kPanelGap;
  }
  out << "</svg>\n";
  return out.str();
}

}  // namespace vorn::v2::studio
