// heat_map.h - a grid as a self-contained SVG heat map: a cell per point,
// x across and y up, coloured by one figure, with a colour scale, and the
// edge of the region where a target holds drawn over the cells.
#ifndef VORN_HEAT_MAP_H
#define VORN_HEAT_MAP_H

#include <string>
#include <vector>

#include "whatif/grid.h"
#include "reports/sweep_report.h"
#include "capacity/targets.h"

namespace vorn::inline v2::studio {

struct HeatMap {
  Measure figure;
  std::vector<Target> targets;
};

// Edges drawn at most, each in its own line style.
inline constexpr std::size_t kHeatMapTargets = 4;

// The figure given (a measure of the targets' grammar: R(users), R,
// U(CPU)), else the first target's, else the first class's response
// time; the targets, as vorn size reads them.  Throws SweepError for a
// text that does not read and for more than kHeatMapTargets targets.
HeatMap heat_map_of(const Model &model, const std::string &figure,
                    const std::vector<std::string> &targets);

// Grids of more than kHeatMapCells points a side are drawn from evenly
// spaced values of that axis.
inline constexpr std::size_t kHeatMapCells = 200;

// The whole document, titled with the method that solved the points.
// Elements tests and style sheets can find: the group "cells" with a rect
// per cell drawn (class "refused", grey, for a point the solver refused or
// one without the figure, as a class with no jobs has no response time);
// the group "scale", the colour bar, with round ticks in the figure's unit,
// logarithmic where the figure's values span a factor of 10; where a
// target is of the figure shown, the bar's halves are the two sides of its
// limit (blues where it is met, oranges where not, the limit the line
// "scale-limit"), so that the target's region reads apart however far the
// values run; and for each target a path along the cell edges between
// points that meet it and points that do not, "target-contour" for the
// first, "target-contour-2" and on for the others, with ticks into the
// cells that meet it, "target-side", "target-side-2", ...
std::string grid_svg(const Grid &grid, const SweepLabels &labels, const HeatMap &map);

}  // namespace vorn::v2::studio

#endif  // VORN_HEAT_MAP_H
