// report_json.h - every report's JSON document as the studio builds it,
// before it is written as text.  Not installed: a program outside the
// studio takes a report's JSON as text, from the write_ functions with
// Format::kJson.
#ifndef VORN_REPORT_JSON_H
#define VORN_REPORT_JSON_H

#include <nlohmann/json.hpp>

#include "reports/calibration_report.h"
#include "reports/capacity_report.h"
#include "reports/compare_report.h"
#include "reports/grid_report.h"
#include "reports/solution_report.h"
#include "reports/sweep_report.h"
#include "text/json_text.h"

namespace vorn::inline v2::studio {

// Figures that do not apply (a rate of a closed stream) are left out;
// figures that are not finite (a bound of a stream that never queues) are
// null.
nlohmann::ordered_json solution_json(const Solution &solution);

// A figure that does not exist (a refused point's, a bound that is not
// finite) is null.
nlohmann::ordered_json sweep_json(const Sweep &sweep, const SweepLabels &labels);
// A row's "classes" and "utilization" lists, and its refusal and notes.
void add_row_figures_json(nlohmann::ordered_json &j, const Model &model, const SweepRow &r);
// "swept", "class", "station" (null where they do not apply), and a
// mix's "second_class" and "total".
void add_what_if_json(nlohmann::ordered_json &doc, const Model &model, const WhatIf &w);

// {"model", "method", "units", "x": {"swept", "class", "station"}, "y": {...},
//  "points": [{"x", "y", "classes", "utilization", ...}]}
nlohmann::ordered_json grid_json(const Grid &grid, const SweepLabels &labels);

nlohmann::ordered_json comparison_json(const MethodComparison &comparison);

nlohmann::ordered_json sizing_json(const Model &model, const SizingQuestion &question,
                                   const SizingAnswer &answer);
nlohmann::ordered_json headroom_json(const HeadroomQuestion &question,
                                     const HeadroomAnswer &answer);

nlohmann::ordered_json calibration_json(const CalibrationReport &report);

}  // namespace vorn::v2::studio

#endif  // VORN_REPORT_JSON_H
