// sweep_report.h - a sweep as text (aligned columns with units), CSV (one
// row per value) or JSON: every stream's throughput and response time,
// every node's utilization and queue length, the bounds of the swept
// stream, and the solver's message on each row it refused.
#ifndef VORN_SWEEP_REPORT_H
#define VORN_SWEEP_REPORT_H

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "model_file.h"
#include "table.h"
#include "sweep.h"

namespace vorn {

// What a report says beside the figures: the units of the model file and
// the name of the method as the file gives it.
struct SweepLabels {
  std::string work_unit = kDefaultWorkUnit;
  std::string time_unit = kDefaultTimeUnit;
  std::string method = method_name(Method::Auto);
};

// What was swept, for headings: "population of stream \"users\"",
// "servers of node \"disk\"", ...
std::string sweep_subject(const Sweep &sweep);

// A figure that does not exist (a refused point's, a bound that is not
// finite) is null.
nlohmann::ordered_json sweep_json(const Sweep &sweep, const SweepLabels &labels);

// CSV: a header, then one row per value; a refused row has empty figures
// and the solver's message in its last cell, "refused".  `digits`: the
// decimals of the text table's figures (unset: six significant digits);
// CSV and JSON carry every figure at full precision.
void write_sweep(std::ostream &out, const Sweep &sweep, const SweepLabels &labels,
                 Format format, std::optional<int> digits = std::nullopt);

}  // namespace vorn

#endif  // VORN_SWEEP_REPORT_H
