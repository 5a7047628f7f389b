// bench_engine_approx.cpp - solve times of the engine's approximate
// solvers on the large closed model of bench_solvers.cpp: 30 classes of
// 100 jobs, terminal and batch in turn, at 1000 queueing stations; and
// their passes, Linearizer's rounds and times against the class count
// at five stations.  Each benchmark builds its model once and times
// vorn::solve, which checks and flattens the model and assembles the
// Result as well.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "engine_models.h"
#include "timed_solve.h"
#include "vorn_engine.h"

namespace {

double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

// Times one solve and reports its passes and the time of one pass
// ("per_pass", seconds with an SI prefix).
void approximate_solve(benchmark::State &state, vorn::Method method, int stations, int classes) {
  const long passes =
      timed_solves(state, engine_models::closed_model(stations, classes, 100.0), method);
  state.counters["per_pass"] = benchmark::Counter(
      static_cast<double>(passes),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Engine_Schweitzer_30classes_1000stations(benchmark::State &state) {
  approximate_solve(state, vorn::Method::Schweitzer, 1000, 30);
}
BENCHMARK(BM_Engine_Schweitzer_30classes_1000stations)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

// Linearizer solves C + 1 populations a round, and once a round computes
// the weighted fraction changes at C times the work of a pass.
void BM_Engine_Linearizer_30classes_1000stations(benchmark::State &state) {
  approximate_solve(state, vorn::Method::Linearizer, 1000, 30);
}
BENCHMARK(BM_Engine_Linearizer_30classes_1000stations)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

// Passes (every core pass), Linearizer's rounds and time against the
// class count: 1 to 100 classes of two jobs at five queueing stations.
void by_class_count(benchmark::State &state, vorn::Method method) {
  const vorn::Model model = engine_models::closed_model(5, static_cast<int>(state.range(0)), 2.0);
  timed_solves(state, model, method);
  vorn::Options options;
  options.method = method;
  state.counters["rounds"] = static_cast<double>(vorn::solve(model, options).outer_iterations);
}

void BM_Engine_Schweitzer_5stations_by_classes(benchmark::State &state) {
  by_class_count(state, vorn::Method::Schweitzer);
}
BENCHMARK(BM_Engine_Schweitzer_5stations_by_classes)
    ->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Arg(20)->Arg(50)->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

void BM_Engine_Linearizer_5stations_by_classes(benchmark::State &state) {
  by_class_count(state, vorn::Method::Linearizer);
}
BENCHMARK(BM_Engine_Linearizer_5stations_by_classes)
    ->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Arg(20)->Arg(50)->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

}  // namespace
