// bench_sweep.cpp - a what-if sweep of the engine on one thread and on
// several: 200 population values of one class of a three-class model at
// ten stations, each point an exact solve, so that the time shows how far
// the sweep's threads divide the work.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/engine_models.h"
#include "whatif/sweep.h"

namespace {

void BM_Sweep_Population_200_points(benchmark::State &state) {
  const vorn::Model model = engine_models::closed_model(10, 3, 12);
  const vorn::studio::WhatIf what_if = vorn::studio::what_if_class(model, model.classes()[2].name);
  const std::vector<double> values = vorn::studio::sweep_values(what_if, {1, 200, 1.0});
  vorn::studio::SweepSettings settings;
  settings.options.method = vorn::Method::Exact;
  settings.jobs = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    vorn::studio::Sweep sweep = vorn::studio::run_sweep(model, what_if, values, settings);
    benchmark::DoNotOptimize(sweep);
  }
  state.counters["points"] = static_cast<double>(values.size());
}
BENCHMARK(BM_Sweep_Population_200_points)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
