// open.cpp - open classes: each station's load, the refusal of a
// saturated one, the inflation of closed demands by that load in a mixed
// model, and the factor by which a station stretches an open job's demand
// into its residence time: M/M/1 at a queue (with the closed jobs present
// in a mixed model), none at a delay, Erlang's C formula at a multi-server
// station, and the birth-death solution with the class mix at a
// load-dependent one.
#include <cmath>
#include <string>

#include "messages.h"
#include "solvers.h"

namespace vorn::detail {

namespace {

[[noreturn]] void refuse_saturated(const Dense &m, std::size_t k, double utilization,
                                   const char *per) {
  throw Error("station '" + m.station_names[k] +
              "' is saturated by the open classes: utilization " +
              number(utilization, figure_digits) + per + " (it must stay below 1)");
}

// Erlang's C formula, the probability that an arrival waits at m servers
// offered `load` (in servers), from the Erlang B recursion, which stays
// finite for any m.
double erlang_c(int servers, double load) {
  double b = 1;
  // Past the load B falls faster than geometrically; once it underflows
  // the remaining servers change nothing.
  for (int j = 1; j <= servers && b > 0; j++) b = load * b / (j + load * b);
  double u = load / servers;
  return b / (1 - u * (1 - b));
}

// Mean number present and probability of none at a load-dependent station
// offered `load` (demand units per time unit), rates r(n) beyond the list
// holding at the last value; the terms are rescaled as they grow.
struct BirthDeath {
  double mean = 0, idle = 1;
};

BirthDeath birth_death(const Dense &m, std::size_t k, double load) {
  const std::vector<double> &r = m.rates[k];
  const long L = static_cast<long>(r.size());
  const double a = load / r.back();
  double w = 1, total = 1, mean = 0, first = 1;
  for (long n = 1; n <= L; n++) {
    w *= load / r[n - 1];
    if (n < L) {
      total += w;
      mean += n * w;
    }
    if (w > 1e250) {
      w *= 1e-250, total *= 1e-250, mean *= 1e-250, first *= 1e-250;
    }
  }
  // n >= L: w(L) a^(n-L).
  total += w / (1 - a);
  mean += w * (L / (1 - a) + a / ((1 - a) * (1 - a)));
  return {mean / total, first / total};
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
    switch (m.kind[k]) {
      case StationKind::Delay:
        break;
      case StationKind::Queue:
        if (load[k] >= 1) refuse_saturated(m, k, load[k], "");
        break;
      case StationKind::MultiServer:
        if (load[k] / m.servers[k] >= 1)
          refuse_saturated(m, k, load[k] / m.servers[k], " per server");
        break;
      case StationKind::LoadDependent:
        if (load[k] / m.rates[k].back() >= 1)
          refuse_saturated(m, k, load[k] / m.rates[k].back(), " of its highest rate");
        break;
    }
  }
}

std::vector<double> closed_inflation(const Dense &m, const std::vector<double> &load) {
  std::vector<double> inflation(m.K, 1.0);
  for (std::size_t k = 0; k < m.K; k++)
    if (m.kind[k] == StationKind::Queue) inflation[k] = 1 / (1 - load[k]);
  return inflation;
}

OpenStations open_stations(const Dense &m, const std::vector<double> &loads,
                           const std::vector<double> &closed_jobs) {
  OpenStations s;
  s.load = loads;
  s.stretch.assign(m.K, 1.0);
  s.busy.assign(m.K, 0.0);
  for (std::size_t k = 0; k < m.K; k++) {
    const double load = s.load[k];
    switch (m.kind[k]) {
      case StationKind::Delay:
        break;
      case StationKind::Queue:
        s.stretch[k] = (1 + closed_jobs[k]) / (1 - load);
        break;
      case StationKind::MultiServer: {
        const int servers = m.servers[k];
        s.stretch[k] = 1 + erlang_c(servers, load) / (servers - load);
        break;
      }
      case StationKind::LoadDependent: {
        BirthDeath bd = birth_death(m, k, load);
        // Per unit of demand: Q / load, tending to 1/r(1) with no load.
        s.stretch[k] = load > 0 ? bd.mean / load : 1 / m.rates[k][0];
        s.busy[k] = 1 - bd.idle;
        break;
      }
    }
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
    if (m.kind[k] == StationKind::LoadDependent)
      U(c, k) = s.load[k] > 0 ? s.busy[k] * rate * D / s.load[k] : 0;
    else
      U(c, k) = rate * D / m.servers[k];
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

}  // namespace vorn::detail
