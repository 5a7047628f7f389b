// bench_priority.cpp - solve times of the priority approximations on four
// classes of 20 jobs at eight stations, one preemptive-resume and one
// head-of-line among them (engine_models::priority_model).  SCA solves the
// extended network (18 stations) exactly at each of its passes, between
// cheap passes by Bard-Schweitzer and Linearizer; CL walks the
// 21^4-vector lattice once, and then refuses the model: as published it
// carries the head-of-line station to 1.058, past what any solution can
// be, so its benchmark times the walk up to that refusal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "engine_models.h"
#include "timed_solve.h"
#include "vorn_engine.h"

namespace {

double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

void priority_solve(benchmark::State &state, vorn::Method method) {
  timed_solves(state, engine_models::priority_model(20), method);
}

void BM_Engine_SCA_4x20_8stations(benchmark::State &state) {
  priority_solve(state, vorn::Method::ShadowServer);
}
BENCHMARK(BM_Engine_SCA_4x20_8stations)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

void BM_Engine_CL_4x20_8stations(benchmark::State &state) {
  const vorn::Model model = engine_models::priority_model(20);
  vorn::Options options;
  options.method = vorn::Method::ChandyLakshmi;
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(vorn::solve(model, options));
    } catch (const vorn::Error &) {
    }
  }
}
BENCHMARK(BM_Engine_CL_4x20_8stations)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

// The same walk with the overtaking load one job fewer, which keeps the
// model within its bounds.
void BM_Engine_PRIO_ARRIVAL_4x20_8stations(benchmark::State &state) {
  priority_solve(state, vorn::Method::PriorityArrival);
}
BENCHMARK(BM_Engine_PRIO_ARRIVAL_4x20_8stations)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

}  // namespace
