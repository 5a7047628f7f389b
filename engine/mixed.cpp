// mixed.cpp - networks of open and closed classes, solved exactly after
// Lazowska et al. (Quantitative System Performance, ch. 7): the open
// classes' utilizations first; then the closed classes alone, with their
// demands at queueing stations inflated by 1 / (1 - open utilization);
// then the open classes' residence times from the closed queue lengths.
// A multi-server or load-dependent station visited by both open and
// closed classes has no such decomposition and is refused.
#include <string>

#include "solvers.h"
#include "stations.h"

namespace vorn::detail {

namespace {

bool visited(const Dense &m, std::size_t k, bool closed) {
  for (std::size_t c = 0; c < m.C; c++)
    if (m.closed[c] == closed && m.D(k, c) > 0) return true;
  return false;
}

void refuse_shared_varying_stations(const Dense &m) {
  for (std::size_t k = 0; k < m.K; k++) {
    if (shared_by_open_and_closed(m, k)) continue;
    if (visited(m, k, true) && visited(m, k, false))
      throw Error("station '" + m.station_names[k] + "': a " + kind_word(m.kind[k]) +
                  " station visited by both open and closed classes is not solved");
  }
}

// The closed classes alone, their demands inflated by the open load.
Dense closed_part(const Dense &m, const std::vector<double> &inflation,
                  std::vector<std::size_t> &index) {
  Dense d;
  d.K = m.K;
  d.model = m.model;
  d.station_names = m.station_names;
  d.kind = m.kind;
  d.servers = m.servers;
  d.rates = m.rates;
  for (std::size_t c = 0; c < m.C; c++) {
    if (!m.closed[c]) continue;
    index.push_back(c);
    d.class_names.push_back(m.class_names[c]);
    d.closed.push_back(true);
    d.population.push_back(m.population[c]);
    d.think.push_back(m.think[c]);
    d.arrival.push_back(0);
  }
  d.C = index.size();
  d.demand.resize(d.K * d.C);
  d.visits.resize(d.K * d.C);
  for (std::size_t k = 0; k < d.K; k++)
    for (std::size_t i = 0; i < d.C; i++) {
      d.demand[k * d.C + i] = m.D(k, index[i]) * inflation[k];
      d.visits[k * d.C + i] = m.V(k, index[i]);
    }
  return d;
}

}  // namespace

Result solve_mixed(const Dense &m, const Options &options) {
  refuse_shared_varying_stations(m);
  std::vector<double> load = open_loads(m);
  check_open_saturation(m, load);
  std::vector<std::size_t> index;
  Result closed = solve_closed(closed_part(m, closed_inflation(m, load), index), options);

  std::vector<double> X(m.C, 0.0), closed_jobs(m.K, 0.0);
  Table Q(m.C, m.K), U(m.C, m.K), R(m.C, m.K);
  for (std::size_t i = 0; i < index.size(); i++) {
    const std::size_t c = index[i];
    X[c] = closed.classes[i].throughput;
    for (std::size_t k = 0; k < m.K; k++) {
      Q(c, k) = closed.queue_length(i, k);
      R(c, k) = closed.residence_time(i, k);
      // The inflated demand is not the class's own: utilization from the true one.
      U(c, k) = slowed_by_open_load(m, k) ? X[c] * m.D(k, c) : closed.utilization(i, k);
      closed_jobs[k] += Q(c, k);
    }
  }
  OpenStations open = open_stations(m, load, closed_jobs);
  for (std::size_t c = 0; c < m.C; c++) {
    if (m.closed[c]) continue;
    X[c] = m.arrival[c];
    fill_open_class(m, open, c, Q, U, R);
  }
  return assemble(m, X, Q, U, R, closed.method, closed.passes, closed.tolerance_reached);
}

}  // namespace vorn::detail
