// bench_engine_against_c.cpp - the engine's exact solve of the 3 × 100
// model at ten stations and the C calls' EXACT on the same model, timed in
// turn within one loop, so that both see the same moments of a shared
// machine.  The counters are the engine's time over the C calls': of the
// fastest solve of each ("fastest_ratio") and of all solves together
// ("ratio").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "VORN_Lib.h"
#include "engine_models.h"
#include "vorn_engine.h"

namespace {

void build_c_model(int nodes, int streams, double pop) {
  VORN_Init("bench");
  for (int k = 0; k < nodes; k++) VORN_CreateNode(engine_models::numbered("n", k).c_str(), CEN, FCFS);
  for (int c = 0; c < streams; c++) {
    const std::string name = engine_models::numbered("s", c);
    if (c % 2 == 0)
      VORN_CreateClosed(name.c_str(), TERM, pop, 1.0 + c);
    else
      VORN_CreateClosed(name.c_str(), BATCH, pop, 0.0);
  }
  for (int c = 0; c < streams; c++)
    for (int k = 0; k < nodes; k++)
      VORN_SetDemand(engine_models::numbered("n", k).c_str(),
                     engine_models::numbered("s", c).c_str(), engine_models::demand_of(c, k));
}

template <typename Solve>
double seconds_of(Solve &&solve) {
  const auto start = std::chrono::steady_clock::now();
  solve();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Engine_Against_C_Exact_3x100_10stations(benchmark::State &state) {
  const vorn::Model model = engine_models::closed_model(10, 3, 100);
  const vorn::Options options{vorn::Method::Exact};
  build_c_model(10, 3, 100);
  double engine = 0, c = 0;
  double engine_fastest = std::numeric_limits<double>::infinity(), c_fastest = engine_fastest;
  for (auto _ : state) {
    const double e = seconds_of([&] {
      vorn::Result r = vorn::solve(model, options);
      benchmark::DoNotOptimize(r);
    });
    const double l = seconds_of([] {
      VORN_Solve(EXACT);
      benchmark::ClobberMemory();
    });
    state.SetIterationTime(e + l);
    engine += e;
    c += l;
    engine_fastest = std::min(engine_fastest, e);
    c_fastest = std::min(c_fastest, l);
  }
  state.counters["ratio"] = engine / c;
  state.counters["fastest_ratio"] = engine_fastest / c_fastest;
}
BENCHMARK(BM_Engine_Against_C_Exact_3x100_10stations)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2);

}  // namespace
