// random_models.h - random engine models for the property tests: closed,
// open and mixed, with every station kind where the solver takes it, and
// open loads kept below saturation.
#ifndef VORN_TESTS_ENGINE_RANDOM_MODELS_H
#define VORN_TESTS_ENGINE_RANDOM_MODELS_H

#include <random>
#include <string>
#include <vector>

#include "reference.h"
#include "vorn_engine.h"

namespace random_models {

struct Shape {
  int closed = 1, open = 0;  // classes
  int stations = 3;
  bool all_kinds = true;  // delay, multi-server, load-dependent beside queues
  int max_population = 6;
  // In a mixed model, multi-server and load-dependent stations may be
  // visited by open and closed classes alike.
  bool shared_varying = false;
};

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng_);
  }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // In a mixed model a multi-server or load-dependent station is visited
  // by one side only, unless the shape shares them.
  vorn::Model model(const Shape &shape) {
    vorn::Model m("random");
    std::vector<int> side(shape.stations, 0);  // 0 both, 1 closed only, 2 open only
    const bool mixed = shape.closed > 0 && shape.open > 0;
    for (int k = 0; k < shape.stations; k++) add_station(m, k, shape, mixed, side[k]);
    for (int c = 0; c < shape.closed; c++)
      m.add_closed(reference::numbered("c", c), integer(0, shape.max_population),
                   integer(0, 1) ? uniform(0, 3) : 0);
    for (int c = 0; c < shape.open; c++) m.add_open(reference::numbered("o", c), 1);
    set_demands(m, side);
    scale_open_rates(m);
    return m;
  }

 private:
  void add_station(vorn::Model &m, int k, const Shape &shape, bool mixed, int &side) {
    std::string name = reference::numbered("s", k);
    int kind = shape.all_kinds && k > 0 ? integer(0, 3) : 0;
    if (kind >= 2 && mixed && !shape.shared_varying) side = integer(1, 2);
    if (kind == 1)
      m.add_delay(name);
    else if (kind == 2)
      m.add_multiserver(name, integer(1, 4));
    else if (kind == 3)
      m.add_load_dependent(name, rates());
    else
      m.add_queue(name);
  }

  std::vector<double> rates() {
    std::vector<double> r;
    int n = integer(1, 5);
    for (int i = 0; i < n; i++) r.push_back(uniform(0.5, 3));
    return r;
  }

  void set_demands(vorn::Model &m, const std::vector<int> &side) {
    const std::size_t K = m.station_count(), C = m.class_count();
    std::vector<double> multi_service(K);
    for (std::size_t k = 0; k < K; k++) multi_service[k] = uniform(0.05, 0.5);
    for (std::size_t c = 0; c < C; c++) {
      const bool closed = m.classes()[c].kind == vorn::ClassKind::Closed;
      for (std::size_t k = 0; k < K; k++) {
        if ((side[k] == 1 && !closed) || (side[k] == 2 && closed)) continue;
        if (k > 0 && integer(0, 4) == 0) continue;  // some classes skip a station
        double visits = integer(0, 1) ? 1 : uniform(0.5, 4);
        double service = m.stations()[k].kind == vorn::StationKind::MultiServer
                             ? multi_service[k]
                             : uniform(0.01, 0.5);
        m.set_visits(k, c, visits, service);
      }
    }
  }

  // Open rates such that the busiest station runs at 20 % to 85 %.
  void scale_open_rates(vorn::Model &m) {
    const std::size_t K = m.station_count(), C = m.class_count();
    std::vector<double> load(K, 0.0);
    for (std::size_t c = 0; c < C; c++)
      if (m.classes()[c].kind == vorn::ClassKind::Open)
        for (std::size_t k = 0; k < K; k++) load[k] += m.demand(k, c);
    double worst = 0;
    for (std::size_t k = 0; k < K; k++) {
      const vorn::Station &s = m.stations()[k];
      double capacity = s.kind == vorn::StationKind::MultiServer     ? s.servers
                        : s.kind == vorn::StationKind::LoadDependent ? s.rates.back()
                                                                     : 1;
      if (s.kind != vorn::StationKind::Delay) worst = std::max(worst, load[k] / capacity);
    }
    const double scale = worst > 0 ? uniform(0.2, 0.85) / worst : 1;
    for (std::size_t c = 0; c < C; c++)
      if (m.classes()[c].kind == vorn::ClassKind::Open) m.set_arrival_rate(c, scale);
  }

  std::mt19937 rng_;
};

}  // namespace random_models

#endif  // VORN_TESTS_ENGINE_RANDOM_MODELS_H
