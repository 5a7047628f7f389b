// grid.h - what-if grids: two parameters of a model stepped together, the
// model solved afresh at every pair of values, one row per pair; and the
// parts a grid or a sweep is cut into, so that separate processes or
// machines each solve one.
#ifndef VORN_GRID_H
#define VORN_GRID_H

#include <cstddef>
#include <string>
#include <vector>

#include "whatif/sweep.h"
#include "vorn_engine.h"

namespace vorn::inline v2::studio {

// One parameter of a grid and its values.
struct GridAxis {
  WhatIf what_if;
  std::vector<double> values;
};

// Part `part` of `parts` (from 1): the points part - 1, part - 1 + parts,
// part - 1 + 2 parts, ..., so that every part takes its share of the
// costly points wherever they lie.
struct Shard {
  std::size_t part = 1, parts = 1;
};

// No sweep has more points than this, so no more parts than this hold one.
inline constexpr std::size_t kMaxParts = kMaxSweepPoints;

// "K/N", a part from 1 to N, N at most kMaxParts; throws SweepError naming
// `flag` otherwise.
Shard parse_shard(const std::string &text, const std::string &flag);

// A shard given as numbers, checked as parse_shard checks the text.
void check_shard(const Shard &shard);

// The indexes of the points of `total` that the shard holds, ascending.
std::vector<std::size_t> shard_points(std::size_t total, const Shard &shard);

// Points are numbered x-major: point i is at x value i / (y values) and y
// value i % (y values).
struct Grid {
  Model model;  // as given, before any value was applied
  GridAxis x, y;
  Method method = Method::Auto;
  std::vector<std::size_t> points;  // the points solved, ascending: all of them
                                    // unless the grid is one part
  std::vector<SweepRow> rows;       // one per point, without bounds
  bool results = false;             // the solved rows hold their Results
  double x_at(std::size_t point) const { return x.values[point / y.values.size()]; }
  double y_at(std::size_t point) const { return y.values[point % y.values.size()]; }
  std::size_t size() const { return x.values.size() * y.values.size(); }
};

// Throws SweepError for axes that would set the same thing twice (the
// same parameter, or a mix and a population of one of its classes) and
// for more than kMaxSweepPoints points.
void check_axes(const Model &model, const GridAxis &x, const GridAxis &y);

// The model with both parameters set, x first.
Model at_point(const Model &model, const GridAxis &x, const GridAxis &y, std::size_t point);

// Solves the points of the shard (the whole grid by default) on the
// settings' threads; each row is exactly the single solve of at_point().
Grid run_grid(const Model &model, const GridAxis &x, const GridAxis &y,
              const SweepSettings &settings = {}, const Shard &shard = {});

}  // namespace vorn::v2::studio

#endif  // VORN_GRID_H
