// open.cpp - open classes: each station's load, the refusal of a
// saturated one, the inflation of closed demands by that load in a mixed
// model, and the factor by which each station stretches an open job's
// demand into its residence time (its formula per kind is in
// stations.cpp), with the class mix at a load-dependent one.
#include <string>

#include "solvers.h"
#include "stations.h"
#include "vorn_text.h"

namespace vorn::inline v2::detail {

namespace {

[[noreturn]] void refuse_saturated(const Dense &m, std::size_t k, double utilization,
                                   const char *per) {
  throw Error("station " + quoted_name(m.station_names[k]) +
              " is saturated by the open classes: utilization " +
              message_number(utilization, kReadableDigits) + per + " (it must stay below 1)");
}

}  // namespace

std::vector<double> open_loads(const Dense &m) {
  std::vector<double> load(m.K, 0.0);
  for (std::size_t k = 0; k < m.K; k++)
    for (std::size_t c = 0; c < m.C; c++)
      if (!m.closed[c]) load[k] += m.arrival[c] * m.D(k, c);
  return load;
}

// Refuses a station the open classes saturate; a delay never saturates.
void check_open_saturation(const Dense &m, const std::vector<double> &load) {
  for (std::size_t k = 0; k < m.K; k++) {
    if (!can_saturate(m, k)) continue;
    const double utilization = load[k] / open_capacity(m, k);
    if (utilization >= 1) refuse_saturated(m, k, utilization, capacity_words(m, k));
  }
}

std::vector<double> closed_inflation(const Dense &m, const std::vector<double> &load) {
  std::vector<double> inflation(m.K, 1.0);
  for (std::size_t k = 0; k < m.K; k++)
    if (slowed_by_open_load(m, k)) inflation[k] = 1 / (1 - load[k]);
  return inflation;
}

OpenStations open_stations(const Dense &m, const std::vector<double> &loads,
                           const std::vector<double> &closed_jobs) {
  OpenStations s;
  s.load = loads;
  s.stretch.assign(m.K, 1.0);
  s.busy.assign(m.K, 0.0);
  for (std::size_t k = 0; k < m.K; k++) {
    const OpenStretch found = open_stretch(m, k, s.load[k], closed_jobs[k]);
    s.stretch[k] = found.stretch;
    s.busy[k] = found.busy;
  }
  return s;
}

void fill_open_class(const Dense &m, const OpenStations &s, std::size_t c, Table &Q, Table &U,
                     Table &R) {
  const double rate = m.arrival[c];
  for (std::size_t k = 0; k < m.K; k++) {
    const double D = m.D(k, c);
    R(c, k) = D * s.stretch[k];
    Q(c, k) = rate * R(c, k);
    if (utilization_is_busy_share(m, k))
      U(c, k) = s.load[k] > 0 ? s.busy[k] * rate * D / s.load[k] : 0;
    else
      U(c, k) = per_server(m, k, rate * D);
  }
}

Result solve_open(const Dense &m) {
  const std::vector<double> load = open_loads(m);
  check_open_saturation(m, load);
  OpenStations s = open_stations(m, load, std::vector<double>(m.K, 0.0));
  Table Q(m.C, m.K), U(m.C, m.K), R(m.C, m.K);
  for (std::size_t c = 0; c < m.C; c++) fill_open_class(m, s, c, Q, U, R);
  return assemble(m, m.arrival, Q, U, R, Method::Exact, 0, 0);
}

}  // namespace vorn::v2::detail
