// grid_report.h - a grid as text, CSV or JSON: a row per point, the two
// parameters' values first (x, then y), then every class's throughput and
// response time and every station's utilization and queue length, and
// the solver's message on each point it refused.
#ifndef VORN_GRID_REPORT_H
#define VORN_GRID_REPORT_H

#include <optional>
#include <ostream>
#include <string>

#include "whatif/grid.h"
#include "reports/sweep_report.h"
#include "text/table.h"

namespace vorn::inline v2::studio {

// "servers of station \"CPU\" and population of class \"users\""
std::string grid_subject(const Grid &grid);

void write_grid(std::ostream &out, const Grid &grid, const SweepLabels &labels, Format format,
                std::optional<int> digits = std::nullopt);

}  // namespace vorn::v2::studio

#endif  // VORN_GRID_REPORT_H
