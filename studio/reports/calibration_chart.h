// calibration_chart.h - the validation of a calibrated model as a
// self-contained SVG chart: per interval, each station's measured and
// predicted utilization in one panel, each measured class's response time
// in another, and the intervals past the threshold marked.  No file is
// read or written here.
#ifndef VORN_CALIBRATION_CHART_H
#define VORN_CALIBRATION_CHART_H

#include <cstddef>
#include <string>

#include "reports/calibration_report.h"

namespace vorn::inline v2::studio {

// Intervals drawn at most; beyond, every n-th is drawn, as the subtitle says.
inline constexpr std::size_t kChartIntervals = 1000;
// Intervals past the threshold marked at most (the first ones).
inline constexpr std::size_t kChartPastMarks = 200;

// Plain SVG 1.1, 880 pixels wide.  Elements tests can find:
//   - each panel is a group with id "utilization-panel" or "response-panel"
//     (the latter only when some class's response time was measured);
//   - each series is a group of class "series measured" or "series
//     predicted" with id "utilization-measured-<k>",
//     "utilization-predicted-<k>" (k the station), "response-measured-<c>",
//     "response-predicted-<c>" (c the class), holding one polyline per run
//     of intervals with a figure; its points are at the intervals drawn;
//   - the intervals past the threshold are lines of class "past" in the
//     group "<panel>-past", with id "<panel>-past-<t>" (t the interval from 0);
//   - the text with id "subtitle" says which intervals are drawn.
// Requires the report's validation.
std::string calibration_svg(const CalibrationReport &report);

}  // namespace vorn::v2::studio

#endif  // VORN_CALIBRATION_CHART_H
