// solve_question.cpp - a document solved through the engine.
#include "questions/solve_question.h"

#include "document/engine_model.h"
#include "reports/sweep_chart.h"

namespace vorn::inline v2::studio {

Solution ask_solve(const ModelFile &spec) { return ask_solve(spec, Options{}); }

Solution ask_solve(const ModelFile &spec, const Options &stop) {
  const Model model = to_model(spec);
  // Method and tolerance come from the document; of `stop` only the check and the deadline are
  // used, so anything else set there has no effect.
  Options options = options_of(spec);
  options.interrupted = stop.interrupted;
  options.deadline = stop.deadline;
  return {spec, solve(model, options), bounds(model, options)};
}

Solution ask_solve(const ModelFile &spec, std::function<bool()> interrupted) {
  Options stop;
  stop.interrupted = std::move(interrupted);
  return ask_solve(spec, stop);
}

std::optional<std::size_t> bottleneck_of(const Solution &s) {
  std::vector<double> utilization;
  for (const StationResult &station : s.result.stations) utilization.push_back(station.utilization);
  // The model is rebuilt from the solution's own spec, and the utilizations are passed in the
  // order of its result's stations.
  return busiest_station(to_model(s.spec), utilization);
}

}  // namespace vorn::v2::studio
