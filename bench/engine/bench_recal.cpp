// bench_recal.cpp - solve times of RECAL: many classes at a few stations,
// where the lattice of the exact walk is out of reach (10 classes of 10
// jobs at 4 stations, 20 of 5 at 3), with a load-dependent station (its
// busy slice), in long double (where a double's range would not hold
// the constants), and a model both exact paths solve, beside the walk.
// Each benchmark builds its model once and times vorn::solve.
#include <benchmark/benchmark.h>

#include "engine_models.h"
#include "solvers.h"
#include "vorn_engine.h"

namespace {

// Reports RECAL's constants held at once and its time per step.
void recal_counters(benchmark::State &state, const vorn::Model &model) {
  const vorn::ExactCost cost = vorn::recal_cost(model);
  state.counters["constants"] = cost.vectors;
  state.counters["per_step"] = benchmark::Counter(
      cost.steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void solve_by(benchmark::State &state, const vorn::Model &model, vorn::Method method) {
  const vorn::Options options{method};
  for (auto _ : state) {
    vorn::Result r = vorn::solve(model, options);
    benchmark::DoNotOptimize(r);
  }
}

void BM_Recal_10x10_4stations(benchmark::State &state) {
  const vorn::Model m = engine_models::thinking_model(4, 10, 10);
  solve_by(state, m, vorn::Method::Recal);
  recal_counters(state, m);
}
BENCHMARK(BM_Recal_10x10_4stations)->Unit(benchmark::kMillisecond);

void BM_Recal_20x5_3stations(benchmark::State &state) {
  const vorn::Model m = engine_models::closed_model(3, 20, 5);
  solve_by(state, m, vorn::Method::Recal);
  recal_counters(state, m);
}
BENCHMARK(BM_Recal_20x5_3stations)->Unit(benchmark::kMillisecond);

// The first station a disk array whose rate grows to 2.5 over four jobs.
void BM_Recal_10x10_4stations_load_dependent(benchmark::State &state) {
  vorn::Model m = engine_models::thinking_model(4, 10, 10);
  m.set_rates(0, {1, 1.6, 2.1, 2.5});
  solve_by(state, m, vorn::Method::Recal);
  recal_counters(state, m);
}
BENCHMARK(BM_Recal_10x10_4stations_load_dependent)->Unit(benchmark::kMillisecond);

void BM_Recal_10x10_4stations_long_double(benchmark::State &state) {
  const vorn::Model model = engine_models::thinking_model(4, 10, 10);
  const vorn::detail::Dense m = vorn::detail::flatten(model);
  const vorn::Options options{vorn::Method::Recal};
  for (auto _ : state) {
    vorn::Result r =
        vorn::detail::solve_recal(m, options, vorn::detail::RecalPrecision::Extended);
    benchmark::DoNotOptimize(r);
  }
  recal_counters(state, model);
}
BENCHMARK(BM_Recal_10x10_4stations_long_double)->Unit(benchmark::kMillisecond);

// Six classes of six at four stations: 7^6 vectors for the walk, C(40, 4)
// constants for RECAL, which AUTO takes.
void BM_Recal_6x6_4stations(benchmark::State &state) {
  const vorn::Model m = engine_models::closed_model(4, 6, 6);
  solve_by(state, m, vorn::Method::Recal);
  recal_counters(state, m);
}
BENCHMARK(BM_Recal_6x6_4stations)->Unit(benchmark::kMillisecond);

void BM_Exact_6x6_4stations(benchmark::State &state) {
  const vorn::Model m = engine_models::closed_model(4, 6, 6);
  solve_by(state, m, vorn::Method::Exact);
  const vorn::ExactCost cost = vorn::exact_cost(m);
  state.counters["vectors"] = cost.vectors;
  state.counters["per_step"] = benchmark::Counter(
      cost.steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Exact_6x6_4stations)->Unit(benchmark::kMillisecond);

}  // namespace
