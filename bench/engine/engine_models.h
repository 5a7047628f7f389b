// engine_models.h - the engine's benchmark models, shared by the
// benchmarks and the peak-memory probe: the closed models of
// bench_solvers.cpp written for the engine (and with a think time for
// every class), a one-class model with load-dependent stations, and a
// model with priority stations.
#ifndef VORN_BENCH_ENGINE_MODELS_H
#define VORN_BENCH_ENGINE_MODELS_H

#include <string>
#include <vector>

#include "vorn_engine.h"

namespace engine_models {

// The demands of bench_solvers.cpp: 0.01 to about 0.14, varying from
// station to station and from class to class.
inline double demand_of(int c, int k) { return 0.01 * (1 + (7 * k + 3 * c) % 11) + 0.001 * c; }

inline std::string numbered(const char *prefix, int i) {
  std::string name = prefix;
  return name += std::to_string(i);
}

// Closed classes, terminal (think time 1 + index) and batch in turn, at
// queueing stations.
inline vorn::Model closed_model(int stations, int classes, double population) {
  vorn::Model m("bench");
  for (int k = 0; k < stations; k++) m.add_queue(numbered("n", k));
  for (int c = 0; c < classes; c++)
    m.add_closed(numbered("s", c), population, c % 2 == 0 ? 1.0 + c : 0.0);
  for (int c = 0; c < classes; c++)
    for (int k = 0; k < stations; k++) m.set_demand(k, c, demand_of(c, k));
  return m;
}

// Closed classes of `population`, every one with a think time (1 + its
// index), at queueing stations with the demands of closed_model: many
// classes at a few stations, which RECAL solves.
inline vorn::Model thinking_model(int stations, int classes, double population) {
  vorn::Model m = closed_model(stations, classes, population);
  for (int c = 0; c < classes; c++) m.set_think_time(c, 1.0 + c);
  return m;
}

// One terminal class of `population` at ten stations, the first three
// load-dependent: a four-core processor (rates 1 to 4), a disk array
// whose rate grows to 2.5 over eight jobs, and a pool of 32 threads.
inline vorn::Model load_dependent_model(double population) {
  vorn::Model m = closed_model(10, 1, population);
  m.set_rates(0, {1, 2, 3, 4});
  m.set_rates(1, {1, 1.5, 1.8, 2, 2.2, 2.35, 2.45, 2.5});
  std::vector<double> pool;
  for (int n = 1; n <= 32; n++) pool.push_back(n);
  m.set_rates(2, pool);
  // Demands of the stations of the base model that the slower disk and
  // the many threads can carry with a thousand jobs.
  m.set_demand(0, 0, 0.2);
  m.set_demand(1, 0, 0.15);
  m.set_demand(2, 0, 1.5);
  return m;
}

// Four classes of `population` (priorities 3, 2, 1, 0) at eight stations:
// a preemptive-resume one first, a head-of-line one second, six queues,
// with the demands of closed_model and think times as there.
inline vorn::Model priority_model(double population) {
  vorn::Model m("priorities");
  m.add_preemptive_resume("cpu");
  m.add_head_of_line("disk");
  for (int k = 2; k < 8; k++) m.add_queue(numbered("n", k));
  for (int c = 0; c < 4; c++) {
    m.add_closed(numbered("s", c), population, c % 2 == 0 ? 1.0 + c : 0.0);
    m.set_priority(c, 3 - c);
  }
  for (int c = 0; c < 4; c++)
    for (int k = 0; k < 8; k++) m.set_demand(k, c, demand_of(c, k));
  return m;
}

// A model without product form for MARKOV: three closed classes (9, 8
// and 8 jobs) of three priorities at a preemptive-resume station, a
// head-of-line one and a queue; the first class also thinks.  Its chain
// has 1,051,380 states.
inline vorn::Model markov_model() {
  vorn::Model m("chain");
  m.add_preemptive_resume("cpu");
  m.add_head_of_line("disk");
  m.add_queue("net");
  const double population[] = {9, 8, 8};
  for (int c = 0; c < 3; c++) {
    m.add_closed(numbered("s", c), population[c], c == 0 ? 0.5 : 0.0);
    m.set_priority(c, 3 - c);
    for (int k = 0; k < 3; k++) m.set_demand(k, c, demand_of(c, k));
  }
  return m;
}

}  // namespace engine_models

#endif  // VORN_BENCH_ENGINE_MODELS_H
