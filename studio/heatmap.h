// heatmap.h - a grid as a self-contained SVG heat map: a cell per point,
// x across and y up, coloured by one figure, with a colour scale, and the
// edge of the region where a target holds drawn over the cells.
#ifndef VORN_HEATMAP_H
#define VORN_HEATMAP_H

#include <optional>
#include <string>

#include "grid.h"
#include "grid_target.h"
#include "sweep_report.h"

namespace vorn {

struct HeatMap {
  GridFigure figure;
  std::optional<GridTarget> target;
};

// The figure given, else the target's, else the first class's response
// time; the target when one is given.  Throws SweepError for either text
// that does not read.
HeatMap heat_map_of(const Model &model, const std::string &figure, const std::string &target);

// Grids of more than kHeatMapCells points a side are drawn from evenly
// spaced values of that axis.
inline constexpr std::size_t kHeatMapCells = 200;

// The whole document.  Elements tests and style sheets can find: the
// group "cells" with a rect per cell drawn (class "refused", grey, for a
// point the solver refused or one without the figure, as a class with no
// jobs has no response time), the group "scale", and, with a target, the path
// "target-contour" along the cell edges between points that meet it and
// points that do not.
std::string grid_svg(const Grid &grid, const SweepLabels &labels, const HeatMap &map);

}  // namespace vorn

#endif  // VORN_HEATMAP_H
