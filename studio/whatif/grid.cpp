// grid.cpp - the points of a grid, the parts of a grid or sweep, and the
// grid solved on the sweep's threads.
#include "whatif/grid.h"

#include <charconv>

namespace vorn::inline v2::studio {
namespace {

// Cuts a grid into parts and solves the points of one part. parse_shard() and check_shard() hold a
// shard to the same limits, which shard_points() relies on when it steps through the point
// numbers. run_grid() checks the axes first, picks the shard's points, and hands solve_points()
// callbacks that build the model and find the x value of a point on demand.
[[noreturn]] void refuse(const std::string &problem) { throw SweepError(problem); }

// Reads digits from end and moves end past them; no digits or an overflow returns 0 and leaves end
// alone, and parse_shard() refuses that along with a real 0.
std::size_t whole_number(const std::string &text, std::size_t &end) {
  std::size_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data() + end, text.data() + text.size(), value);
  if (ec != std::errc() || ptr == text.data() + end) return 0;
  end = static_cast<std::size_t>(ptr - text.data());
  return value;
}

}  // namespace

Shard parse_shard(const std::string &text, const std::string &flag) {
  std::size_t end = 0;
  const std::size_t part = whole_number(text, end);
  // "2/4" reads part 2, steps over the slash and reads parts 4, ending at the text's size; "2/4x"
  // stops short of it and is refused.
  const bool slash = end < text.size() && text[end] == '/';
  end += slash;
  const std::size_t parts = slash ? whole_number(text, end) : 0;
  if (!slash || end != text.size() || part == 0 || parts == 0)
    refuse(flag + " takes K/N, part K of N from 1 to N, not \"" + text + "\"");
  if (parts > kMaxParts)
    refuse(flag + " " + text + ": at most " + std::to_string(kMaxParts) +
           " parts, as many as a sweep has points");
  if (part > parts)
    refuse(flag + " " + text + ": part " + std::to_string(part) + " of " +
           std::to_string(parts) + " does not exist");
  return {part, parts};
}

void check_shard(const Shard &shard) {
  if (shard.parts < 1 || shard.parts > kMaxParts)
    refuse("a sweep is cut into 1 to " + std::to_string(kMaxParts) + " parts, not " +
           std::to_string(shard.parts));
  if (shard.part < 1 || shard.part > shard.parts)
    refuse("part " + std::to_string(shard.part) + " of " + std::to_string(shard.parts) +
           " does not exist");
}

std::vector<std::size_t> shard_points(std::size_t total, const Shard &shard) {
  std::vector<std::size_t> points;
  // Part 2 of 3 over 8 points gives 1, 4 and 7. Both numbers must be at least 1: with parts at 0
  // the loop would not advance.
  for (std::size_t i = shard.part - 1; i < total; i += shard.parts) points.push_back(i);
  return points;
}

void check_axes(const Model &model, const GridAxis &x, const GridAxis &y) {
  if (set_the_same(x.what_if, y.what_if)) {
    if (x.what_if.parameter == y.what_if.parameter)
      refuse("the two axes of a grid set the same thing; give them different parameters");
    refuse("the two axes of a grid set the same thing: the " +
           filled(row_of(x.what_if.parameter).subject_text, model, x.what_if) + " and the " +
           filled(row_of(y.what_if.parameter).subject_text, model, y.what_if));
  }
  // Dividing avoids overflowing the product, and the empty test avoids dividing by 0.
  if (!x.values.empty() && y.values.size() > kMaxSweepPoints / x.values.size())
    refuse("the grid would have more than " + std::to_string(kMaxSweepPoints) + " points (" +
           std::to_string(x.values.size()) + " x " + std::to_string(y.values.size()) + ")");
}

Model at_point(const Model &model, const GridAxis &x, const GridAxis &y, std::size_t point) {
  Model at = model;
  // With 3 y values, point 7 takes x value 2 and y value 1, counted from 0.
  apply(at, x.what_if, x.values[point / y.values.size()]);
  apply(at, y.what_if, y.values[point % y.values.size()]);
  return at;
}

Grid run_grid(const Model &model, const GridAxis &x, const GridAxis &y,
              const SweepSettings &settings, const Shard &shard) {
  check_axes(model, x, y);
  Grid grid{model, x, y, settings.options.method, {}, {}, settings.keep_results};
  grid.points = shard_points(grid.size(), shard);
  const std::vector<std::size_t> &points = grid.points;
  // Here i counts within the shard, and points[i] turns it into the grid's own point number.
  const PointSet set{points.size(),
                     [&](std::size_t i) { return at_point(model, x, y, points[i]); },
                     [&](std::size_t i) { return grid.x_at(points[i]); }};
  grid.rows = solve_points(model, set, std::nullopt, settings);
  return grid;
}

}  // namespace vorn::v2::studio
