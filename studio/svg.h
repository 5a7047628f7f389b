// svg.h - a sweep as a self-contained SVG chart: the panels the user picks
// (throughput and response time per stream, utilization and queue length
// per node) stacked over the swept value, with the swept stream's bounds
// and its optimal population N* marked.
#ifndef VORN_SVG_H
#define VORN_SVG_H

#include <string>
#include <vector>

#include "sweep.h"
#include "sweep_report.h"

namespace vorn {

enum class ChartPanel { Throughput, Response, Utilization, QueueLength };

// "throughput", "response", "utilization", "queue"; a comma-separated
// list of these in the order to stack them, each at most once.  Throws
// SweepError naming the word it does not know.
std::vector<ChartPanel> chart_panels(const std::string &list);
const char *chart_panel_name(ChartPanel panel);

// The whole document, valid XML whatever the names hold.  Elements tests
// and style sheets can find:
//   - each panel is a group with id "<panel>-panel" (panel names as above);
//   - each series is a group of class "series" with id "<panel>-<i>", i
//     the stream (throughput, response) or node (utilization, queue)
//     index, holding one polyline per run of solved points;
//   - bounds have class "bound" and one of "asymptotic", "balanced",
//     "saturation": ids "throughput-asymptotic", "response-asymptotic",
//     "throughput-balanced", "response-balanced", "throughput-saturation",
//     "response-saturation";
//   - N* is a line of class "optimal" with id "<panel>-optimal".
// Refused points leave gaps in the series.
std::string sweep_svg(const Sweep &sweep, const SweepLabels &labels,
                      const std::vector<ChartPanel> &panels);

// Text made safe for XML content and attribute values: markup escaped,
// invalid UTF-8 and characters XML does not allow (control characters,
// U+FFFE, U+FFFF) replaced by U+FFFD.
std::string xml_escape(const std::string &text);

}  // namespace vorn

#endif  // VORN_SVG_H
