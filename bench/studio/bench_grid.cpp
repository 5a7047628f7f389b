// bench_grid.cpp - a grid of a million points on every core: one terminal
// class at three queues (the demands of engine_models.h) at 1 to 1000 jobs
// times 1000 service times (0.001 to 1) at the second queue, each point an
// exact solve, as `vorn sweep --x s0=1..1000 --y service:n1:s0=...` solves
// them.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/engine_models.h"
#include "whatif/grid.h"

namespace {

void BM_Grid_Million_points(benchmark::State &state) {
  const vorn::Model model = engine_models::closed_model(3, 1, 20);
  const vorn::WhatIf jobs = vorn::what_if_class(model, "s0");
  const vorn::WhatIf service = vorn::what_if_of(model, vorn::Parameter::ServiceTime, "s0", "n1");
  const vorn::GridAxis x{jobs, vorn::sweep_values(jobs, {1, 1000, 1.0})};
  const vorn::GridAxis y{service, vorn::sweep_values(service, {0.001, 1, 0.001})};
  vorn::SweepSettings settings;
  settings.options.method = vorn::Method::Exact;
  for (auto _ : state) {
    vorn::Grid grid = vorn::run_grid(model, x, y, settings);
    benchmark::DoNotOptimize(grid);
  }
  state.counters["points"] = static_cast<double>(x.values.size() * y.values.size());
}
BENCHMARK(BM_Grid_Million_points)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
