// sweep_question.cpp - a sweep from its question to its answer.
#include "questions/sweep_question.h"

#include "questions/grid_request.h"
#include "questions/sweep_part.h"

namespace vorn::inline v2::studio {

// A nonempty `axis` wins, and the request is then not read.
SweepPlan plan_of(const Study &study, const SweepQuestion &q) {
  if (!q.axis.empty()) {
    const GridAxis axis = plan_axis(study.model, q.axis, q.axis_flag, study.source);
    return {axis.what_if, axis.values};
  }
  SweepRequest request = q.request;
  // Points into the caller's study, so the copied request must not outlive it; this replaces any
  // what-if the face had put there.
  request.file_what_if = study.what_if ? &*study.what_if : nullptr;
  return plan_sweep(study.model, request, q.words);
}

SweepSettings settings_of(const Study &study, const SweepQuestion &q) {
  SweepSettings settings{study.options, q.jobs, q.progress};
  settings.executor = q.executor;
  return settings;
}

SweepAnswer ask_sweep(const Study &study, const SweepQuestion &q) {
  const SweepPlan plan = plan_of(study, q);
  if (q.ready) q.ready();
  SweepAnswer answer{run_sweep(study.model, plan.what_if, plan.values, settings_of(study, q)), ""};
  // Read only now, since ready() may have changed the question behind this const reference.
  if (q.chart) answer.svg = sweep_svg(answer.sweep, study.labels, *q.chart);
  return answer;
}

std::string ask_sweep_part(const Study &study, const SweepQuestion &q, const Shard &shard,
                           const std::string &format) {
  const SweepPlan plan = plan_of(study, q);
  if (q.ready) q.ready();
  std::vector<double> values;
  // `shard` must be read after ready(), which may set it; the indices found are positions in the
  // full list of values.
  for (std::size_t i : shard_points(plan.values.size(), shard)) values.push_back(plan.values[i]);
  const Sweep part = run_sweep(study.model, plan.what_if, values, settings_of(study, q));
  // Passes the full list, not this part's `values`: the fingerprint covers it, so parts listing
  // only their own points would be refused as different sweeps.
  return sweep_part(part, plan.values, {shard, format, study.labels, study.options});
}

}  // namespace vorn::v2::studio
