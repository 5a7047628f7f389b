// timed_solve.h - the timed loop of a benchmark that solves one engine
// model again and again by one method.
#ifndef VORN_BENCH_TIMED_SOLVE_H
#define VORN_BENCH_TIMED_SOLVE_H

#include <benchmark/benchmark.h>

#include "vorn_engine.h"

// Solves `model` by `method` in the benchmark's loop and sets its
// "passes" counter; returns the passes of the last solve.
inline long timed_solves(benchmark::State &state, const vorn::Model &model, vorn::Method method) {
  vorn::Options options;
  options.method = method;
  long passes = 0;
  for (auto _ : state) {
    vorn::Result r = vorn::solve(model, options);
    passes = r.passes;
    benchmark::DoNotOptimize(r);
  }
  state.counters["passes"] = static_cast<double>(passes);
  return passes;
}

#endif  // VORN_BENCH_TIMED_SOLVE_H
