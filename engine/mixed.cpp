// mixed.cpp - networks of open and closed classes, solved exactly after
// Lazowska et al. (Quantitative System Performance, ch. 7): the open
// classes' utilizations first; then the closed classes alone, with their
// demands at queueing stations inflated by 1 / (1 - open utilization);
// then the open classes' residence times from the closed queue lengths.
// A multi-server or load-dependent station visited by both has its open
// jobs summed out of its product-form factor instead (open_load.cpp): the
// closed classes see it as a load-dependent station whose rates absorb
// the open load, and the open jobs' mean there follows from the closed
// jobs' distribution (exact) or their mean (approximate methods).
#include <algorithm>
#include <string>

#include "approximate.h"
#include "convolution.h"
#include "open_load.h"
#include "solvers.h"
#include "stations.h"
#include "vorn_text.h"

namespace vorn::inline v2::detail {

namespace {

// A station whose rate varies, visited by open and closed classes.
struct Shared {
  std::size_t k = 0;
  AbsorbedLoad absorbed;
};

// Turns each shared varying station of `closed` (m's closed part, or m
// itself) into the load-dependent station the closed classes see.
std::vector<Shared> absorb_open_loads(const Dense &m, const std::vector<double> &load,
                                      Dense &closed) {
  std::vector<Shared> shared;
  const long N = closed_population(closed);
  for (std::size_t k = 0; k < m.K; k++) {
    if (shared_by_open_and_closed(m, k) || !visited(m, k, true) || !visited(m, k, false))
      continue;
    shared.push_back({k, absorb_open_load(m, k, load[k], N)});
    closed.kind[k] = StationKind::LoadDependent;
    closed.servers[k] = 1;
    closed.rates[k] = shared.back().absorbed.rates;
  }
  return shared;
}

// The approximate methods leave a station whose rate falls as jobs join
// to the exact method: said of the station's own rates, before the open
// load is absorbed into them.
void refuse_falling_shared_rates(const Dense &m, const std::vector<Shared> &shared,
                                 Method method) {
  if (method != Method::Schweitzer && method != Method::Linearizer) return;
  for (const Shared &s : shared)
    for (std::size_t c = 0; c < m.C; c++)
      if (m.closed[c] && m.D(s.k, c) > 0)
        refuse_falling_rate(m, s.k, c,
                            method == Method::Schweitzer ? "Bard-Schweitzer" : "Linearizer");
}

// RECAL keeps no station's distribution of jobs, which a shared station's
// open figures need.
void refuse_recal_at_shared(const Dense &m, const std::vector<Shared> &shared, Method method) {
  if (method != Method::Recal || shared.empty()) return;
  const std::size_t k = shared.front().k;
  throw Error("station " + quoted_name(m.station_names[k]) + ": RECAL does not solve a " +
              kind_word(m.kind[k]) +
              " station that open and closed classes share; use EXACT or AUTO");
}

// The distribution of the number of closed jobs at each shared station,
// from the normalizing constants of the closed part.
std::vector<std::vector<double>> closed_marginals(const Dense &closed,
                                                  const std::vector<Shared> &shared,
                                                  const Options &options) {
  std::vector<std::size_t> stations;
  for (const Shared &s : shared) stations.push_back(s.k);
  const ExactCost e = convolution_estimate(closed);
  if (!within_budgets(e, options)) refuse_exact_budget(e, options);
  return convolution_marginals(closed, stations, options);
}

// The open classes' figures at shared station s and every class's
// utilization there: the open jobs' mean split by load, the station busy
// when either kind of job is there.
void shared_station_figures(const Dense &m, const Shared &s, double open_jobs, double closed_busy,
                            const std::vector<double> &X, Table &Q, Table &U, Table &R) {
  const std::size_t k = s.k;
  double open_load = 0, total_load = 0;
  for (std::size_t c = 0; c < m.C; c++) {
    const double load = (m.closed[c] ? X[c] : m.arrival[c]) * m.D(k, c);
    total_load += load;
    if (!m.closed[c]) open_load += load;
  }
  const double busy = closed_busy + (1 - closed_busy) * s.absorbed.open_if_no_closed;
  for (std::size_t c = 0; c < m.C; c++) {
    const double rate = m.closed[c] ? X[c] : m.arrival[c];
    const double load = rate * m.D(k, c);
    if (!m.closed[c]) {
      Q(c, k) = open_load > 0 ? open_jobs * load / open_load : 0;
      R(c, k) = rate > 0 ? Q(c, k) / rate : 0;
    }
    if (utilization_is_busy_share(m, k))
      U(c, k) = total_load > 0 ? busy * load / total_load : 0;
    else
      U(c, k) = per_server(m, k, load);
  }
}

// Every shared station's figures, from the closed solution: the open
// jobs' mean weighed by the closed jobs' distribution there (exact), or
// read at their mean queue (approximate methods).
void shared_stations_figures(const Dense &m, const Dense &closed_model,
                             const std::vector<Shared> &shared, const Result &closed,
                             const std::vector<double> &closed_jobs, const Options &options,
                             const std::vector<double> &X, Table &Q, Table &U, Table &R) {
  const bool exact = closed.method == Method::Exact;
  std::vector<std::vector<double>> marginal;
  if (exact) marginal = closed_marginals(closed_model, shared, options);
  for (std::size_t i = 0; i < shared.size(); i++) {
    const Shared &s = shared[i];
    double open_jobs = 0, closed_busy = 0;
    if (exact) {
      for (std::size_t n = 0; n < marginal[i].size(); n++)
        open_jobs += marginal[i][n] * s.absorbed.open_mean[n];
      // 1 - P(0) as the sum of the rest, which keeps its digits when small.
      for (std::size_t n = 1; n < marginal[i].size(); n++) closed_busy += marginal[i][n];
    } else {
      for (std::size_t j = 0; j < closed_model.C; j++) closed_busy += closed.utilization(j, s.k);
      open_jobs = open_mean_near(s.absorbed, closed_jobs[s.k]);
    }
    shared_station_figures(m, s, open_jobs, closed_busy, X, Q, U, R);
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
  d.linearizer_drops_uncut = m.linearizer_drops_uncut;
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

bool any_shared_varying(const Dense &m) {
  for (std::size_t k = 0; k < m.K; k++)
    if (!shared_by_open_and_closed(m, k) && visited(m, k, true) && visited(m, k, false))
      return true;
  return false;
}

bool saturated(const Dense &m, const std::vector<double> &load) {
  for (std::size_t k = 0; k < m.K; k++)
    if (can_saturate(m, k) && load[k] >= open_capacity(m, k)) return true;
  return false;
}

}  // namespace

Dense with_open_load_absorbed(const Dense &m, const std::vector<double> &load) {
  Dense d = m;
  absorb_open_loads(m, load, d);
  return d;
}

ExactCost mixed_exact_estimate(const Dense &m, const Options &options) {
  const std::vector<double> load = open_loads(m);
  if (!any_shared_varying(m) || saturated(m, load)) return exact_closed_estimate(m, options);
  std::vector<std::size_t> index;
  Dense closed = closed_part(m, closed_inflation(m, load), index);
  absorb_open_loads(m, load, closed);
  // The closed part solved, then its marginals from the convolution.
  const ExactCost walk = exact_closed_estimate(closed, options);
  const ExactCost marginals = convolution_estimate(closed);
  return {walk.vectors, std::max(walk.bytes, marginals.bytes), walk.steps + marginals.steps};
}

bool mixed_recal_estimate(const Dense &m, ExactCost &cost) {
  if (any_shared_varying(m) && !saturated(m, open_loads(m))) return false;
  // The closed classes' counts, which the open load does not change.
  cost = recal_estimate(m);
  return true;
}

Result solve_mixed(const Dense &m, const Options &options) {
  std::vector<double> load = open_loads(m);
  check_open_saturation(m, load);
  std::vector<std::size_t> index;
  Dense closed_model = closed_part(m, closed_inflation(m, load), index);
  const std::vector<Shared> shared = absorb_open_loads(m, load, closed_model);
  refuse_falling_shared_rates(m, shared, options.method);
  refuse_recal_at_shared(m, shared, options.method);
  Result closed = solve_closed(closed_model, options);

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
  if (!shared.empty())
    shared_stations_figures(m, closed_model, shared, closed, closed_jobs, options, X, Q, U, R);
  Result r = assemble(m, X, Q, U, R, closed.method, closed.passes, closed.tolerance_reached);
  r.outer_iterations = closed.outer_iterations;
  return r;
}

}  // namespace vorn::v2::detail
