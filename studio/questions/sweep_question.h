// sweep_question.h - the sweep a face asks of a study, from the request to
// its rows and chart, or to one part of it for a later merge.
#ifndef VORN_SWEEP_QUESTION_H
#define VORN_SWEEP_QUESTION_H

#include <functional>
#include <optional>
#include <string>

#include "questions/study.h"
#include "questions/sweep_request.h"
#include "reports/sweep_chart.h"
#include "whatif/grid.h"
#include "whatif/sweep.h"

namespace vorn::inline v2::studio {

struct SweepQuestion {
  // What varies: the request (with nothing named, the study's own what-if),
  // or `axis`, WHAT=VALUES in a grid axis's grammar, named `axis_flag`.
  SweepRequest request;
  std::string axis, axis_flag = "--x";
  SweepWords words;
  unsigned jobs = 0;  // threads; 0 for the executor's, or available_threads()
  Progress progress;  // may be empty
  Executor *executor = nullptr;  // where its helpers run; none: threads of their own
  std::optional<ChartOptions> chart;  // the chart to draw, if any
  // Called once the question is checked, before any point is solved (a
  // face checks its outputs there, and may set `chart` then); may be empty.
  std::function<void()> ready;
};

struct SweepAnswer {
  Sweep sweep;
  std::string svg;  // the chart, when one was asked for
};

// What varies and its values, checked against the study; throws
// SweepError, one line.
SweepPlan plan_of(const Study &study, const SweepQuestion &question);

// The study's options for every point, on the question's threads.
SweepSettings settings_of(const Study &study, const SweepQuestion &question);

SweepAnswer ask_sweep(const Study &study, const SweepQuestion &question);

// Part `shard` of the sweep as a part file, to be merged into a report of
// `format` (text, csv or json); `shard` is read once the question is
// ready, so that the face's ready() may set it.
std::string ask_sweep_part(const Study &study, const SweepQuestion &question, const Shard &shard,
                           const std::string &format);

}  // namespace vorn::v2::studio

#endif  // VORN_SWEEP_QUESTION_H
