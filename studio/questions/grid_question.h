// grid_question.h - the grid a face asks of a study: two axes in the
// grid's grammar, its rows and heat map, or one part of it.
#ifndef VORN_GRID_QUESTION_H
#define VORN_GRID_QUESTION_H

#include <functional>
#include <string>
#include <vector>

#include "questions/study.h"
#include "reports/heat_map.h"
#include "whatif/grid.h"

namespace vorn::inline v2::studio {

struct GridQuestion {
  std::string x, y;  // WHAT=VALUES each
  std::string x_flag = "--x", y_flag = "--y";
  unsigned jobs = 0;
  Progress progress;
  Executor *executor = nullptr;  // where its helpers run; none: threads of their own
  // The heat map: its figure and targets (as a heat map takes them), drawn
  // when `chart` is set.
  std::string figure;
  std::vector<std::string> targets;
  bool chart = false;
  bool keep_results = false;  // each solved point keeps its whole Result
  std::function<void()> ready;  // as a sweep question's
};

struct GridAnswer {
  Grid grid;
  std::string svg;
};

// The two axes checked against the study and against each other.
std::pair<GridAxis, GridAxis> axes_of(const Study &study, const GridQuestion &question);

GridAnswer ask_grid(const Study &study, const GridQuestion &question);

// Part `shard` of the grid as a part file, as ask_sweep_part's.
std::string ask_grid_part(const Study &study, const GridQuestion &question, const Shard &shard,
                          const std::string &format);

}  // namespace vorn::v2::studio

#endif  // VORN_GRID_QUESTION_H
