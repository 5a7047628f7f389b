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
  const vorn::studio::WhatIf jobs = vorn::studio::what_if_class(model, "s0");
  const vorn::studio::WhatIf service = vorn::studio::what_if_of(model, vorn::studio::Parameter::ServiceTime, "s0", "n1");
  const vorn::studio::GridAxis x{jobs, vorn::studio::sweep_values(jobs, {1, 1000, 1.0})};
  const vorn::studio::GridAxis y{service, vorn::studio::sweep_values(service, {0.001, 1, 0.001})};
  vorn::studio::SweepSettings settings;
  settings.options.method = vorn::Method::Exact;
  for (auto _ : state) {
    vorn::studio::Grid grid = vorn::studio::run_grid(model, x, y, settings);
    benchmark::DoNotOptimize(grid);
  }
  state.counters["points"] = static_cast<double>(x.values.size() * y.values.size());
}
BENCHMARK(BM_Grid_Million_points)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
