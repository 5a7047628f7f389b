// bench_engine_build.cpp - the time of building a large engine model: its
// stations, its classes and one demand per pair, the names formatted
// beforehand.  Building takes time in proportion to the entries: a class
// added to a model of many stations no longer copies the whole table, and
// a name is checked against an index, not against every name before it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_models.h"
#include "vorn_engine.h"

namespace {

double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

std::vector<std::string> names(const char *prefix, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; i++) out.push_back(engine_models::numbered(prefix, i));
  return out;
}

// Stations and classes added in turn, then every demand set.
void build(benchmark::State &state) {
  const int stations = static_cast<int>(state.range(0)), classes = static_cast<int>(state.range(1));
  const std::vector<std::string> k_names = names("s", stations), c_names = names("c", classes);
  for (auto _ : state) {
    vorn::Model m("large");
    for (int i = 0; i < std::max(stations, classes); i++) {
      if (i < stations) m.add_queue(k_names[static_cast<std::size_t>(i)]);
      if (i < classes) m.add_closed(c_names[static_cast<std::size_t>(i)], 1, 1);
    }
    for (int k = 0; k < stations; k++)
      for (int c = 0; c < classes; c++)
        m.set_demand(static_cast<std::size_t>(k), static_cast<std::size_t>(c),
                     engine_models::demand_of(c, k));
    benchmark::DoNotOptimize(m);
  }
  state.counters["entries"] = static_cast<double>(stations) * classes;
}

void BM_Engine_Build(benchmark::State &state) { build(state); }
BENCHMARK(BM_Engine_Build)
    ->Args({1, 60000})
    ->Args({1000, 1000})
    ->Args({4000, 4000})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

}  // namespace
