// bench_capacity.cpp - capacity questions: the least-cost servers of three
// stations, 1 to 64 each, over 20 growth points, for a closed class (exact
// MVA of multi-server stations) and for two open classes; and the headroom
// of one closed class (bisected at multi-server stations, walked at
// single-server ones) and of one open class; an exhaustive search on
// 1 to 8 threads.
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

vorn::SizingQuestion three_by_64(const vorn::Model &m, bool open) {
  vorn::SizingQuestion q;
  q.targets = vorn::parse_targets(
      m, open ? std::vector<std::string>{"R(orders)<=0.35", "U(Disk)<=0.7"}
              : std::vector<std::string>{"R(users)<=0.5"});
  for (const char *s : {"CPU=1..64:3", "Disk=1..64:2", "Net=1..64:1"})
    q.dimensions.push_back(vorn::parse_servers(m, s));
  q.growth = vorn::parse_growth(m, "1..1.95", 0.05);
  return q;
}

void size_three_by_64(benchmark::State &state, bool open) {
  const vorn::Model m = three_stations(open);
  const vorn::SizingQuestion q = three_by_64(m, open);
  vorn::SizingAnswer answer;
  for (auto _ : state) {
    answer = vorn::size(m, q);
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

// The exhaustive search of the closed question's servers 1 to 12 each
// (1,728 configurations, 20 points each) on the threads of threaded_batch,
// as vorn size --jobs runs it.
void BM_Size_Exhaustive_Closed_3_stations_1_12_servers(benchmark::State &state) {
  const vorn::Model m = three_stations(false);
  vorn::SizingQuestion q = three_by_64(m, false);
  q.dimensions.clear();
  for (const char *s : {"CPU=1..12:3", "Disk=1..12:2", "Net=1..12:1"})
    q.dimensions.push_back(vorn::parse_servers(m, s));
  q.method = vorn::SearchMethod::Exhaustive;
  const unsigned jobs = static_cast<unsigned>(state.range(0));
  vorn::SizingAnswer answer;
  for (auto _ : state) {
    answer = vorn::size(m, q, jobs == 1 ? vorn::MeetsBatch{} : vorn::threaded_batch(m, q, jobs));
    benchmark::DoNotOptimize(answer);
  }
  state.counters["solved"] = static_cast<double>(answer.solved);
  state.counters["cost"] = answer.met ? answer.best->cost : -1;
}
BENCHMARK(BM_Size_Exhaustive_Closed_3_stations_1_12_servers)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void headroom_of(benchmark::State &state, bool open, int servers, const char *target) {
  vorn::Model m = three_stations(open);
  if (servers > 1)
    for (std::size_t k = 0; k < 3; k++) m.set_servers(k, servers);
  vorn::HeadroomQuestion q;
  q.cls = 0;
  q.targets = vorn::parse_targets(m, {target});
  vorn::HeadroomAnswer answer;
  for (auto _ : state) {
    answer = vorn::headroom(m, q);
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
