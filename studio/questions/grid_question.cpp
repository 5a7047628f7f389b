// grid_question.cpp - a grid from its question to its answer.
#include "questions/grid_question.h"

#include "questions/grid_request.h"
#include "questions/sweep_part.h"

namespace vorn::inline v2::studio {

namespace {

// Used for the whole grid and for a single part, so both run under the same settings.
SweepSettings grid_settings(const Study &study, const GridQuestion &q) {
  SweepSettings settings{study.options, q.jobs, q.progress};
  settings.keep_results = q.keep_results;
  settings.executor = q.executor;
  return settings;
}

}  // namespace

std::pair<GridAxis, GridAxis> axes_of(const Study &study, const GridQuestion &q) {
  GridAxis x = plan_axis(study.model, q.x, q.x_flag, study.source);
  GridAxis y = plan_axis(study.model, q.y, q.y_flag, study.source);
  // Needs both axes planned first, since it checks them against each other.
  check_axes(study.model, x, y);
  return {std::move(x), std::move(y)};
}

GridAnswer ask_grid(const Study &study, const GridQuestion &q) {
  const auto [x, y] = axes_of(study, q);
  // Built even when no chart is asked, and ahead of ready() and the run, so whatever it throws
  // comes before any point is solved.
  const HeatMap map = heat_map_of(study.model, q.figure, q.targets);
  if (q.ready) q.ready();
  GridAnswer answer{run_grid(study.model, x, y, grid_settings(study, q)), ""};
  if (q.chart) answer.svg = grid_svg(answer.grid, study.labels, map);
  return answer;
}

std::string ask_grid_part(const Study &study, const GridQuestion &q, const Shard &shard,
                          const std::string &format) {
  // Planned exactly as for the whole grid; the shard narrows only the run. The question's figure,
  // targets and chart are not read here.
  const auto [x, y] = axes_of(study, q);
  if (q.ready) q.ready();
  const Grid part = run_grid(study.model, x, y, grid_settings(study, q), shard);
  return grid_part(part, {shard, format, study.labels, study.options});
}

}  // namespace vorn::v2::studio
