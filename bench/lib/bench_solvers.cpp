// bench_solvers.cpp - solve times of the three solvers on large models.
// Each benchmark builds its model once and times only VORN_Solve, which
// includes the bounds pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "VORN_Internal.h"

namespace {

// On a shared machine the fastest repetition is the steadiest figure.
double fastest(const std::vector<double> &v) {
  return *std::min_element(v.begin(), v.end());
}

// Names "n0", "n1", ... and "s0", "s1", ..., formatted once so that
// building a model times the library's calls alone.
const std::vector<std::string> &names(char prefix) {
  static std::vector<std::string> by_prefix[2];
  std::vector<std::string> &out = by_prefix[prefix == 's'];
  if (out.empty()) {
    for (int i = 0; i < NODE_LIMIT; i++) {
      char name[NAME_LIMIT];
      std::snprintf(name, sizeof name, "%c%d", prefix, i);
      out.emplace_back(name);
    }
  }
  return out;
}

// Demands from 0.01 to about 0.14, varying from node to node and from
// stream to stream, so that the streams have different bottlenecks.
double demand_of(int c, int k) {
  return 0.01 * (1 + (7 * k + 3 * c) % 11) + 0.001 * c;
}

void add_nodes(int count) {
  for (int k = 0; k < count; k++)
    VORN_CreateNode(names('n')[k].c_str(), CEN, FCFS);
}

void set_demands(int count, int streams) {
  for (int c = 0; c < streams; c++)
    for (int k = 0; k < count; k++)
      VORN_SetDemand(names('n')[k].c_str(), names('s')[c].c_str(),
                     demand_of(c, k));
}

// Closed streams, terminal and batch in turn, each of population `pop`.
void build_closed(int nodes, int streams, double pop) {
  VORN_Init("bench");
  add_nodes(nodes);
  for (int c = 0; c < streams; c++) {
    const char *name = names('s')[c].c_str();
    if (c % 2 == 0)
      VORN_CreateClosed(name, TERM, pop, 1.0 + c);
    else
      VORN_CreateClosed(name, BATCH, pop, 0.0);
  }
  set_demands(nodes, streams);
}

// Exact solves, reported also per population vector and node: the
// solver's work is one residence-time and one queue-length step there.
void exact_solve(benchmark::State &state, int nodes, int streams, int pop) {
  build_closed(nodes, streams, pop);
  for (auto _ : state) {
    VORN_Solve(EXACT);
    benchmark::ClobberMemory();
  }
  double vectors = 1.0;
  for (int c = 0; c < streams; c++) vectors *= pop + 1;
  vectors -= 1.0;
  state.counters["vectors"] = vectors;
  // Seconds per vector and node, shown with an SI prefix ("2.4ns").
  state.counters["per_vector_node"] = benchmark::Counter(
      vectors * nodes, benchmark::Counter::kIsIterationInvariantRate |
                           benchmark::Counter::kInvert);
}

void BM_Exact_3x100_10nodes(benchmark::State &state) {
  exact_solve(state, 10, 3, 100);
}
BENCHMARK(BM_Exact_3x100_10nodes)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

// The 3 x 100 model scaled down to populations of 20.
void BM_Exact_3x20_10nodes(benchmark::State &state) {
  exact_solve(state, 10, 3, 20);
}
BENCHMARK(BM_Exact_3x20_10nodes)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

// The same through the solvers' portable forms, which processors without
// AVX2 take.
void BM_Exact_3x20_10nodes_portable(benchmark::State &state) {
  use_portable_forms(true);
  exact_solve(state, 10, 3, 20);
  use_portable_forms(false);
}
BENCHMARK(BM_Exact_3x20_10nodes_portable)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

void BM_Exact_1x1000_10nodes(benchmark::State &state) {
  exact_solve(state, 10, 1, 1000);
}
BENCHMARK(BM_Exact_1x1000_10nodes)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

// Populations of 100 load the busiest nodes enough that the solve takes
// several passes; each pass costs nodes x streams^2.
void approx_solve(benchmark::State &state, int nodes) {
  build_closed(nodes, 30, 100.0);
  for (auto _ : state) {
    VORN_Solve(APPROX);
    benchmark::ClobberMemory();
  }
  state.counters["passes"] = iterations;
  state.counters["per_pass"] = benchmark::Counter(
      iterations, benchmark::Counter::kIsIterationInvariantRate |
                      benchmark::Counter::kInvert);
}

void BM_Approx_30streams_100nodes(benchmark::State &state) {
  approx_solve(state, 100);
}
BENCHMARK(BM_Approx_30streams_100nodes)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

void BM_Approx_30streams_1000nodes(benchmark::State &state) {
  approx_solve(state, 1000);
}
BENCHMARK(BM_Approx_30streams_1000nodes)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

void BM_Approx_30streams_1000nodes_portable(benchmark::State &state) {
  use_portable_forms(true);
  approx_solve(state, 1000);
  use_portable_forms(false);
}
BENCHMARK(BM_Approx_30streams_1000nodes_portable)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

// Arrival rates of 0.1 to 0.2 keep the busiest node at about a third of
// its capacity, well below saturation.
void BM_Canon_30streams_1000nodes(benchmark::State &state) {
  VORN_Init("bench");
  add_nodes(1000);
  for (int c = 0; c < 30; c++)
    VORN_CreateOpen(names('s')[c].c_str(), 0.1 + 0.05 * (c % 3));
  set_demands(1000, 30);
  for (auto _ : state) {
    VORN_Solve(CANON);
    benchmark::ClobberMemory();
  }
  double busiest = 0.0;
  for (int k = 0; k < nodes; k++)
    if (sumU(k) > busiest) busiest = sumU(k);
  state.counters["max_util"] = busiest;
}
BENCHMARK(BM_Canon_30streams_1000nodes)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

// Building the approximate benchmark's model: VORN_Init, 1000 nodes, 30
// streams and 30,000 demands, each demand looking its node and stream up
// by name.
void BM_Build_30streams_1000nodes(benchmark::State &state) {
  for (auto _ : state) {
    build_closed(1000, 30, 100.0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Build_30streams_1000nodes)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

}  // namespace

BENCHMARK_MAIN();
