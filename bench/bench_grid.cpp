// bench_grid.cpp - a grid of a million points on every core: the
// central-server model (three stations, one terminal class) at 1 to 1000
// users times 1000 service times at its first disk, each point an exact
// solve, as `vorn sweep --x users=1..1000 --y service:Disk1:users=...`
// solves them.
#include <benchmark/benchmark.h>

#include <vector>

#include "grid.h"

namespace {

vorn::Model central_server() {
  vorn::Model m("Central server");
  m.add_queue("CPU");
  m.add_queue("Disk1");
  m.add_queue("Disk2");
  m.add_closed("users", 20, 5.0);
  m.set_demand(0, 0, 0.2);
  m.set_demand(1, 0, 0.3);
  m.set_demand(2, 0, 0.12);
  return m;
}

void BM_Grid_Million_points(benchmark::State &state) {
  const vorn::Model model = central_server();
  const vorn::GridAxis x{vorn::what_if_class(model, "users"),
                         vorn::sweep_values(vorn::what_if_class(model, "users"), {1, 1000, 1.0})};
  const vorn::WhatIf service = vorn::what_if_service(model, "Disk1", "users", false);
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
