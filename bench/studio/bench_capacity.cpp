// bench_capacity.cpp - capacity questions: the least-cost servers of three
// stations, 1 to 64 each, over 20 growth points, for a closed class (exact
// MVA of multi-server stations) and for two open classes; and the headroom
// of one closed class (bisected at multi-server stations, walked at
// single-server ones) and of one open class.
#include <benchmark/benchmark.h>

#include <string>

#include "capacity/headroom.h"
#include "capacity/sizing.h"

namespace {

// Three stations, each needing several servers at the largest load.
vorn::Model three_stations(bool open) {
  vorn::Model m(open ? "open" : "closed");
  m.add_queue("CPU");
  m.add_queue("Disk");
  m.add_queue("Net");
  if (open) {
    m.add_open("orders", 20);
    m.add_open("queries", 30);
    for (std::size_t c = 0; c < 2; c++) {
      m.set_visits(0, c, 1 + c, 0.05);
      m.set_visits(1, c, 2, 0.08);
      m.set_visits(2, c, 1, 0.1);
    }
  } else {
    m.add_closed("users", 60, 4);
    m.set_demand("CPU", "users", 0.12);
    m.set_demand("Disk", "users", 0.2);
    m.set_demand("Net", "users", 0.09);
  }
  return m;
}

vorn::studio::SizingQuestion three_by_64(const vorn::Model &m, bool open) {
  vorn::studio::SizingQuestion q;
  q.targets = vorn::studio::parse_targets(
      m, open ? std::vector<std::string>{"R(orders)<=0.35", "U(Disk)<=0.7"}
              : std::vector<std::string>{"R(users)<=0.5"});
  for (const char *s : {"CPU=1..64:3", "Disk=1..64:2", "Net=1..64:1"})
    q.dimensions.push_back(vorn::studio::parse_servers(m, s));
  q.growth = vorn::studio::parse_growth(m, "1..1.95", 0.05);
  return q;
}

void size_three_by_64(benchmark::State &state, bool open) {
  const vorn::Model m = three_stations(open);
  const vorn::studio::SizingQuestion q = three_by_64(m, open);
  vorn::studio::SizingAnswer answer;
  for (auto _ : state) {
    answer = vorn::studio::size(m, q);
    benchmark::DoNotOptimize(answer);
  }
  state.counters["points"] = static_cast<double>(q.growth.factors.size());
  state.counters["solved"] = static_cast<double>(answer.solved);
  state.counters["cost"] = answer.met ? answer.best->cost : -1;
}

void BM_Size_Closed_3_stations_1_64_servers_20_points(benchmark::State &state) {
  size_three_by_64(state, false);
}
BENCHMARK(BM_Size_Closed_3_stations_1_64_servers_20_points)->Unit(benchmark::kMillisecond);

void BM_Size_Open_3_stations_1_64_servers_20_points(benchmark::State &state) {
  size_three_by_64(state, true);
}
BENCHMARK(BM_Size_Open_3_stations_1_64_servers_20_points)->Unit(benchmark::kMillisecond);

// An exhaustive search: the central server with a utilization target of
// its closed class (not proven monotone), CPU and Disk1 at 1 to 40 servers,
// Disk2 at 1 to 10, over 11 growth points: 16,000 configurations, 176,000
// exact solves, on the number of threads given (0: one per core).
void BM_Size_Exhaustive_16000_configurations_11_points(benchmark::State &state) {
  vorn::Model m("central server");
  m.add_queue("CPU");
  m.add_queue("Disk1");
  m.add_queue("Disk2");
  m.add_closed("users", 20, 5);
  m.set_demand("CPU", "users", 0.2);
  m.set_demand("Disk1", "users", 0.3);
  m.set_demand("Disk2", "users", 0.12);
  vorn::studio::SizingQuestion q;
  q.targets = vorn::studio::parse_targets(m, {"R(users)<=1.5", "U(CPU)<=0.6"});
  for (const char *s : {"CPU=1..40", "Disk1=1..40", "Disk2=1..10"})
    q.dimensions.push_back(vorn::studio::parse_servers(m, s));
  q.growth = vorn::studio::parse_growth(m, "1..2", std::nullopt);
  q.jobs = static_cast<unsigned>(state.range(0));
  vorn::studio::SizingAnswer answer;
  for (auto _ : state) {
    answer = vorn::studio::size(m, q);
    benchmark::DoNotOptimize(answer);
  }
  state.counters["solved"] = static_cast<double>(answer.solved);
  state.counters["cost"] = answer.met ? answer.best->cost : -1;
}
BENCHMARK(BM_Size_Exhaustive_16000_configurations_11_points)
    ->Arg(1)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

void headroom_of(benchmark::State &state, bool open, int servers, const char *target) {
  vorn::Model m = three_stations(open);
  if (servers > 1)
    for (std::size_t k = 0; k < 3; k++) m.set_servers(k, servers);
  vorn::studio::HeadroomQuestion q;
  q.cls = 0;
  q.targets = vorn::studio::parse_targets(m, {target});
  vorn::studio::HeadroomAnswer answer;
  for (auto _ : state) {
    answer = vorn::studio::headroom(m, q);
    benchmark::DoNotOptimize(answer);
  }
  state.counters["load"] = answer.at.load;
  state.counters["solves"] = static_cast<double>(answer.solves);
}

// Multi-server stations: bisection on solves.
void BM_Headroom_Closed_class(benchmark::State &state) {
  headroom_of(state, false, 4, "R(users)<=0.8");
}
BENCHMARK(BM_Headroom_Closed_class)->Unit(benchmark::kMillisecond);

// Single-server queues: one walk through every population, confirmed by
// two solves.
void BM_Headroom_Closed_class_walked(benchmark::State &state) {
  headroom_of(state, false, 1, "R(users)<=8");
}
BENCHMARK(BM_Headroom_Closed_class_walked)->Unit(benchmark::kMillisecond);

void BM_Headroom_Open_class(benchmark::State &state) {
  headroom_of(state, true, 4, "R(orders)<=0.6");
}
BENCHMARK(BM_Headroom_Open_class)->Unit(benchmark::kMillisecond);

}  // namespace
