// bench_seidmann.cpp - solve times of a model whose two four-server
// stations serve three classes of 30 jobs, by AUTO: with one service time
// per station (exact, the servers' marginal probabilities kept) and with
// the classes' service times differing there (Seidmann's approximation:
// the exact solution of the network of queues and delays it makes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "engine_models.h"
#include "vorn_engine.h"

namespace {

double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

vorn::Model four_server_stations(bool differing) {
  vorn::Model m = engine_models::closed_model(10, 3, 30);
  for (std::size_t k = 0; k < 2; k++) {
    m.set_servers(k, 4);
    for (std::size_t c = 0; c < m.class_count(); c++)
      m.set_demand(k, c, differing ? 0.1 * static_cast<double>(c + 1) : 0.1);
  }
  return m;
}

void auto_solve(benchmark::State &state, const vorn::Model &model) {
  for (auto _ : state) {
    vorn::Result r = vorn::solve(model);
    benchmark::DoNotOptimize(r);
  }
}

void BM_Engine_Auto_3x30_two_4server_stations_equal_times(benchmark::State &state) {
  auto_solve(state, four_server_stations(false));
}
BENCHMARK(BM_Engine_Auto_3x30_two_4server_stations_equal_times)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

void BM_Engine_Auto_3x30_two_4server_stations_differing_times(benchmark::State &state) {
  auto_solve(state, four_server_stations(true));
}
BENCHMARK(BM_Engine_Auto_3x30_two_4server_stations_differing_times)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

}  // namespace
