// sweep_chart.h - a sweep as a self-contained SVG chart: the panels the user picks
// (throughput and response time per class, utilization and queue length
// per station) over the swept value, with the swept class's bounds and
// their values, its optimal population N*, the bottleneck and where it
// moves marked.  No file is read or written here, so any face (a browser
// page too) can ask for the text.
#ifndef VORN_SWEEP_CHART_H
#define VORN_SWEEP_CHART_H

#include <optional>
#include <string>
#include <vector>

#include "whatif/sweep.h"
#include "reports/sweep_report.h"

namespace vorn::inline v2::studio {

enum class ChartPanel { Throughput, Response, Utilization, QueueLength };

// "throughput", "response", "utilization", "queue"; a comma-separated
// list of these in the order to stack them, each at most once.  Throws
// SweepError naming the word it does not know.
std::vector<ChartPanel> chart_panels(const std::string &list);
const char *chart_panel_name(ChartPanel panel);

// How the chart is drawn beyond its panels.
struct ChartOptions {
  std::vector<ChartPanel> panels{ChartPanel::Throughput, ChartPanel::Response};
  // The response axis ends at a round number above this many time units
  // when a response lies higher; the points beyond are marked on its top
  // edge.  Unset: kResponseClipFactor times the largest lower bound on a
  // class's response time over the sweep (no clipping where there is no
  // bound), so that one point near saturation does not flatten the rest.
  std::optional<double> response_limit;
  bool clip_response = true;  // false: the axis reaches the highest response
  // The same what-if solved by other methods, named as the legend names
  // them ("LINEARIZER"): each method's series over the sweep's own, in the
  // same colours with a dash of its own (the sweep's named by the labels'
  // method then); the bounds and marks are the sweep's.
  std::vector<std::pair<std::string, const Sweep *>> compared;
};

inline constexpr double kResponseClipFactor = 10;

// The bottleneck a chart and the explorer name: the station with the
// highest utilization (per server, as results give it) that can saturate,
// delay stations aside.  `current` stays unless another is busier by more
// than the share `margin`.  None when no such station has a finite one.
std::optional<std::size_t> busiest_station(const Model &model,
                                           const std::vector<double> &utilization,
                                           std::optional<std::size_t> current = std::nullopt,
                                           double margin = 0);

// The whole document, valid XML whatever the names hold, at most 1200 x 900
// pixels for up to four panels of models with a few stations (one column of
// panels up to two, two columns beyond).  Elements tests and style sheets
// can find:
//   - each panel is a group with id "<panel>-panel" (panel names as above);
//   - each series is a group of class "series" with id "<panel>-<i>", i
//     the stream (throughput, response) or node (utilization, queue)
//     index, holding one polyline per run of solved points;
//   - bounds have class "bound" and one of "asymptotic", "balanced",
//     "saturation": ids "throughput-asymptotic", "response-asymptotic",
//     "throughput-balanced", "response-balanced", "throughput-saturation",
//     "response-saturation" ("balanced" is a lone closed class's
//     pessimistic bound, balanced where the engine can tighten it so);
//   - the legend quotes the bounds, N* and a saturation rate at the
//     sweep's last point, as the tspan with id "bound-point" beside the
//     bottleneck says: a station's capacity follows the jobs there can be
//     (among 3 jobs, 12 servers work as 3);
//   - N* is a line of class "optimal" with id "<panel>-optimal".
//   - utilization is in per cent per server, with the line of 100 % of
//     class "full" and id "utilization-full"; delay stations' mean jobs in
//     service are series "delay-<i>" on an axis of their own at the right
//     of that panel;
//   - the tspan with id "bottleneck" names the busiest station; where
//     another takes over, each panel has a line of class "switch" with id
//     "<panel>-switch-<j>" and the two names above it;
//   - response times beyond the axis are triangles of class "clipped" in
//     the group "response-clipped";
//   - the series of a compared method are groups of class "series" with
//     id "<panel>-<i>-<j>", j from 1 for each method in `compared`.
// Refused points, and response times of a class with no jobs, leave gaps
// in the series.
std::string sweep_svg(const Sweep &sweep, const SweepLabels &labels, const ChartOptions &options);
std::string sweep_svg(const Sweep &sweep, const SweepLabels &labels,
                      const std::vector<ChartPanel> &panels);

// The swept class's bounds where the chart samples them (a solve of the
// whole model's bounds each, most of the chart's cost for a large model),
// for a face that works them out a few at a time: `values` from
// chart_bound_values (none when no panel draws bounds), and in `bounds`
// bounds_at() of each, in order.
struct ChartBounds {
  std::vector<double> values;
  std::vector<std::optional<RowBounds>> bounds;
};
std::vector<double> chart_bound_values(const Sweep &sweep, const ChartOptions &options);
// The chart drawn with those bounds: the text sweep_svg gives.
std::string sweep_svg(const Sweep &sweep, const SweepLabels &labels, const ChartOptions &options,
                      const ChartBounds &bounds);

// Text made safe for XML content and attribute values: markup escaped,
// invalid UTF-8 and characters XML does not allow (control characters,
// U+FFFE, U+FFFF) replaced by U+FFFD.
std::string xml_escape(const std::string &text);

}  // namespace vorn::v2::studio

#endif  // VORN_SWEEP_CHART_H
