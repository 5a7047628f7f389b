// bench_varying.cpp - solve times of the exact methods with stations whose
// rate varies: a mixed model whose sixteen-server processor open and
// closed classes share, and thirty load-dependent stations with a thousand
// jobs or twenty with two classes of sixty, past the sixteen that the walk
// over the lattice takes (solved by normalizing constants).  Each benchmark builds its model once and times
// vorn::solve.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vorn_engine.h"

namespace {

double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

std::string numbered(const char *prefix, std::size_t i) {
  std::string name = prefix;
  name += std::to_string(i);
  return name;
}

// Reports the population vectors and the time per step of the work
// budget ("per_step").
void exact_solve(benchmark::State &state, const vorn::Model &model) {
  const vorn::Options options{vorn::Method::Exact};
  for (auto _ : state) {
    vorn::Result r = vorn::solve(model, options);
    benchmark::DoNotOptimize(r);
  }
  const vorn::ExactCost cost = vorn::exact_cost(model);
  state.counters["vectors"] = cost.vectors;
  state.counters["per_step"] = benchmark::Counter(
      cost.steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A 16-server processor (service 0.08 per visit) and four disks; three
// closed classes of 30, 20 and 10 jobs (think times 2, 1, 0) and two open
// classes that bring the processor to 60 % of its servers.
vorn::Model shared_cpu_model() {
  vorn::Model m("shared 16-server processor");
  m.add_multiserver("cpu", 16);
  for (std::size_t k = 0; k < 4; k++) m.add_queue(numbered("disk", k));
  const double population[] = {30, 20, 10}, think[] = {2, 1, 0};
  for (std::size_t c = 0; c < 3; c++) m.add_closed(numbered("closed", c), population[c], think[c]);
  m.add_open("web", 20);
  m.add_open("batch", 12.5);
  for (std::size_t c = 0; c < 5; c++) {
    m.set_visits(0, c, 2 + static_cast<double>(c) / 2, 0.08);
    for (std::size_t k = 1; k < 5; k++)
      m.set_demand(k, c, (c < 3 ? 0.02 : 0.002) * (1 + static_cast<double>((k + c) % 4)));
  }
  return m;
}

// One terminal class of 1000 (think time 5) at thirty load-dependent
// stations with rates 1, 1.8, 2.4 and demands 0.02 to 0.165.
vorn::Model thirty_load_dependent_model() {
  vorn::Model m("thirty load-dependent stations");
  for (std::size_t k = 0; k < 30; k++) m.add_load_dependent(numbered("s", k), {1, 1.8, 2.4});
  m.add_closed("users", 1000, 5);
  for (std::size_t k = 0; k < 30; k++) m.set_demand(k, 0, 0.02 + 0.005 * static_cast<double>(k));
  return m;
}

// Two classes of 60 (think times 5 and 0) at twenty such stations, the
// second class's demands half the first's.
vorn::Model two_classes_twenty_load_dependent_model() {
  vorn::Model m("two classes at twenty load-dependent stations");
  for (std::size_t k = 0; k < 20; k++) m.add_load_dependent(numbered("s", k), {1, 1.8, 2.4});
  m.add_closed("users", 60, 5);
  m.add_closed("batch", 60, 0);
  for (std::size_t k = 0; k < 20; k++) {
    m.set_demand(k, 0, 0.02 + 0.005 * static_cast<double>(k));
    m.set_demand(k, 1, 0.01 + 0.0025 * static_cast<double>(k));
  }
  return m;
}

void BM_Engine_Exact_Mixed_Shared16ServerCpu(benchmark::State &state) {
  exact_solve(state, shared_cpu_model());
}
BENCHMARK(BM_Engine_Exact_Mixed_Shared16ServerCpu)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

void BM_Engine_Exact_1x1000_30ld(benchmark::State &state) {
  exact_solve(state, thirty_load_dependent_model());
}
BENCHMARK(BM_Engine_Exact_1x1000_30ld)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

void BM_Engine_Exact_2x60_20ld(benchmark::State &state) {
  exact_solve(state, two_classes_twenty_load_dependent_model());
}
BENCHMARK(BM_Engine_Exact_2x60_20ld)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

}  // namespace
