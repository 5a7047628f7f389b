// bench_engine.cpp - solve times of the engine's exact solver: the C
// calls' 3 × 100 model at ten stations, six classes of six, one class of a
// thousand with load-dependent stations, and independent solves on every
// core at once.  Each benchmark builds its model once and times
// vorn::solve, which checks and flattens the model and assembles the
// Result as well.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine_models.h"
#include "vorn_engine.h"

namespace {

double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

// Times one exact solve; reports the population vectors and the time per
// vector and station ("per_vector_station", seconds with an SI prefix).
void exact_solve(benchmark::State &state, const vorn::Model &model) {
  const vorn::Options options{vorn::Method::Exact};
  for (auto _ : state) {
    vorn::Result r = vorn::solve(model, options);
    benchmark::DoNotOptimize(r);
  }
  const double vectors = vorn::exact_cost(model).vectors;
  state.counters["vectors"] = vectors;
  state.counters["per_vector_station"] = benchmark::Counter(
      vectors * static_cast<double>(model.station_count()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Engine_Exact_3x100_10stations(benchmark::State &state) {
  exact_solve(state, engine_models::closed_model(10, 3, 100));
}
BENCHMARK(BM_Engine_Exact_3x100_10stations)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

void BM_Engine_Exact_6x6_10stations(benchmark::State &state) {
  exact_solve(state, engine_models::closed_model(10, 6, 6));
}
BENCHMARK(BM_Engine_Exact_6x6_10stations)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

void BM_Engine_Exact_1x1000_10stations_3ld(benchmark::State &state) {
  exact_solve(state, engine_models::load_dependent_model(1000));
}
BENCHMARK(BM_Engine_Exact_1x1000_10stations_3ld)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

// Independent solves of one model each, on 1 thread, on half the CPUs and
// on every CPU at once; compare items_per_second (solves per second, all
// threads).
void BM_Engine_Exact_Parallel_3x30_10stations(benchmark::State &state) {
  const vorn::Model model = engine_models::closed_model(10, 3, 30);
  const vorn::Options options{vorn::Method::Exact};
  for (auto _ : state) {
    vorn::Result r = vorn::solve(model, options);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Engine_Exact_Parallel_3x30_10stations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2)))
    ->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->ComputeStatistics("min", fastest);

}  // namespace
