// bench_markov.cpp - MARKOV on a chain of 1,051,380 states
// (engine_models::markov_model: three priority classes at a
// preemptive-resume station, a head-of-line one and a queue): the states
// built, the balance equations solved by BiCGSTAB.  Its peak memory comes
// from engine_rss markov under /usr/bin/time -v.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "engine_models.h"
#include "timed_solve.h"
#include "vorn_engine.h"

namespace {

double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

void BM_Engine_MARKOV_1e6_states(benchmark::State &state) {
  timed_solves(state, engine_models::markov_model(), vorn::Method::Markov);
}
BENCHMARK(BM_Engine_MARKOV_1e6_states)
    ->Unit(benchmark::kSecond)
    ->Iterations(3)
    ->ComputeStatistics("min", fastest);

}  // namespace
