// bench_markov.cpp - MARKOV on a chain of 1,051,380 states
// (engine_models::markov_model: three priority classes at a
// preemptive-resume station, a head-of-line one and a queue): the states
// built, the balance equations solved by BiCGSTAB.  Its peak memory comes
// from engine_rss markov under /usr/bin/time -v.  Then AUTO at its limit
// of MARKOV's steps (1.5e9) on the kinds whose chains solve slowest:
// priority stations of either kind, a multi-server station whose classes
// differ in service time, and an open class whose cap grows past it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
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

// Closed classes of `jobs` (the first thinking 0.5), priorities falling,
// at a priority station and two queues; an open class above them all at
// the priority station alone, loading it to 0.7, where `open`.
vorn::Model priority_levels(vorn::StationKind kind, std::vector<double> jobs, bool open) {
  vorn::Model m("levels");
  if (kind == vorn::StationKind::HeadOfLine)
    m.add_head_of_line("p");
  else
    m.add_preemptive_resume("p");
  m.add_queue("q1");
  m.add_queue("q2");
  for (std::size_t c = 0; c < jobs.size(); c++) {
    std::string name = "c";
    name += std::to_string(c);
    m.add_closed(name, jobs[c], c == 0 ? 0.5 : 0);
    m.set_priority(c, 3 - static_cast<int>(c));
    for (std::size_t k = 0; k < 3; k++)
      m.set_demand(k, c, 0.1 + 0.07 * static_cast<double>((k * 3 + c * 5) % 7));
  }
  if (open) {
    const std::size_t o = m.add_open("o", 1);
    m.set_priority(o, 10);
    const double demand = 0.1 + 0.07 * static_cast<double>((o * 5) % 7);
    m.set_demand(0, o, demand);
    m.set_arrival_rate(o, 0.7 / demand);
  }
  return m;
}

// Two closed classes of 6 and 7 at four servers (service 0.1 and 0.4), a
// queue and a delay: the order of the servers' queue is in the state.
vorn::Model differing_servers() {
  vorn::Model m("differing");
  m.add_multiserver("pool", 4);
  m.add_queue("q");
  m.add_delay("d");
  m.add_closed("short", 6);
  m.add_closed("long", 7);
  const double service[] = {0.1, 0.4};
  for (std::size_t c = 0; c < 2; c++) {
    m.set_demand(0, c, service[c]);
    m.set_demand(1, c, 0.15 + 0.05 * static_cast<double>(c));
    m.set_demand(2, c, 1.0);
  }
  return m;
}

void BM_Engine_AUTO_MARKOV_PRS_15435_states(benchmark::State &state) {
  timed_solves(state, priority_levels(vorn::StationKind::PreemptiveResume, {4, 5, 5}, false),
               vorn::Method::Auto);
}
void BM_Engine_AUTO_MARKOV_HOL_15375_states(benchmark::State &state) {
  timed_solves(state, priority_levels(vorn::StationKind::HeadOfLine, {4, 4, 4}, false),
               vorn::Method::Auto);
}
void BM_Engine_AUTO_MARKOV_differing_24237_states(benchmark::State &state) {
  timed_solves(state, differing_servers(), vorn::Method::Auto);
}
// 14,200 states at the first cap, whose tail sends AUTO on to SCA.
void BM_Engine_AUTO_MARKOV_open_cap_grows(benchmark::State &state) {
  timed_solves(state, priority_levels(vorn::StationKind::PreemptiveResume, {3, 3}, true),
               vorn::Method::Auto);
}
BENCHMARK(BM_Engine_AUTO_MARKOV_PRS_15435_states)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_AUTO_MARKOV_HOL_15375_states)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_AUTO_MARKOV_differing_24237_states)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_AUTO_MARKOV_open_cap_grows)->Unit(benchmark::kMillisecond);

}  // namespace
