// priority_mva.cpp - Chandy and Lakshmi's priority MVA ("CL"): the exact
// MVA recursion over the closed classes' population lattice, with the
// residence time at a priority station taken from the jobs an arriving
// job finds there (the arrival theorem's network with one job of its class
// fewer) and the overtaking by the levels above it.  For class r at a
// priority station, with S service times per visit, Q the queue lengths and
// U the utilizations at n - e_r, H the levels above r's and L its own:
//   preemptive-resume: R_r = V_r (S_r + sum over H and L of S_s Q_s) / (1 - U_H)
//   head-of-line:      R_r = D_r + V_r (sum over H and L of S_s Q_s
//                                       + sum over the levels below of U_l S_l) / (1 - U_H)
// Both are exact for open Poisson classes (the M/G/1 priority formulas
// with exponential service follow from them by Little's law).  Open classes
// in a mixed model add their utilization and their own M/G/1 queue lengths
// to these sums, and stretch the closed classes at a queue by
// 1 / (1 - open load) as in any mixed model.  See docs/accuracy.md.
#include <algorithm>
#include <cmath>
#include <string>

#include "messages.h"
#include "solvers.h"
#include "stations.h"

namespace vorn::detail {

namespace {

void check_stations(const Dense &m) {
  for (std::size_t k = 0; k < m.K; k++) {
    const StationKind kind = m.kind[k];
    if (kind == StationKind::Queue || kind == StationKind::Delay || serves_by_priority(kind))
      continue;
    throw Error("station '" + m.station_names[k] + "': CL does not solve a " + kind_word(kind) +
                " station; use SCA");
  }
}

void check_populations(const Dense &m) {
  for (std::size_t c = 0; c < m.C; c++) {
    if (!m.closed[c] || m.population[c] == std::floor(m.population[c])) continue;
    throw Error("class '" + m.class_names[c] + "': population " + number(m.population[c]) +
                " is not a whole number, which CL needs (use SCA)");
  }
}

// What the open classes put at each station, fixed before the recursion:
// their load, and at a priority station per open class its M/G/1 queue
// length among the open classes alone.
struct OpenPart {
  std::vector<double> load;  // [k]
  Table queue;               // open classes × stations (0 for closed classes)
};

OpenPart open_part(const Dense &m) {
  OpenPart open;
  open.load = open_loads(m);
  open.queue = Table(m.C, m.K);
  for (std::size_t k = 0; k < m.K; k++) {
    if (!serves_by_priority(m.kind[k])) continue;
    for (std::size_t c = 0; c < m.C; c++)
      if (!m.closed[c] && m.D(k, c) > 0)
        open.queue(c, k) = m.arrival[c] * m_g_1_residence(m, k, c, std::vector<double>(m.C, 0.0));
  }
  return open;
}

// The lattice of the closed classes' populations, each vector holding X
// per closed class and Q per station and closed class.
struct Lattice {
  std::vector<std::size_t> cls;     // the closed classes
  std::vector<long> population;     // [a]
  std::vector<std::size_t> stride;  // [a]
  std::size_t vectors = 1, width = 0;
  std::vector<double> figures;      // [vector * width]: X[a], then Q[k * A + a]
};

Lattice make_lattice(const Dense &m, const Options &options) {
  Lattice lat;
  double vectors = 1;
  for (std::size_t c = 0; c < m.C; c++) {
    if (!m.closed[c]) continue;
    lat.cls.push_back(c);
    lat.population.push_back(static_cast<long>(m.population[c]));
    vectors *= m.population[c] + 1;
  }
  const std::size_t A = lat.cls.size();
  lat.width = A + m.K * A;
  const double bytes = vectors * static_cast<double>(lat.width) * sizeof(double);
  if (vectors > 9007199254740992.0 || bytes > static_cast<double>(options.memory_budget))
    throw Error("CL needs " + count(vectors) + " population vectors and " + count(bytes) +
                " bytes, more than the memory budget of " +
                count(static_cast<double>(options.memory_budget)) + " bytes");
  std::size_t stride = 1;
  for (std::size_t a = 0; a < A; a++) {
    lat.stride.push_back(stride);
    stride *= static_cast<std::size_t>(lat.population[a] + 1);
  }
  lat.vectors = stride;
  lat.figures.assign(lat.vectors * lat.width, 0.0);
  return lat;
}

// Figures at one population vector, read from the lattice.
struct View {
  const double *f;
  std::size_t A;
  double X(std::size_t a) const { return f[a]; }
  double Q(std::size_t k, std::size_t a) const { return f[A + k * A + a]; }
};

// Class a's residence time at station k, the network at n - e_a in `less`.
double residence(const Dense &m, const Lattice &lat, const OpenPart &open,
                 const std::vector<double> &stretch, std::size_t k, std::size_t a,
                 const View &less) {
  const std::size_t r = lat.cls[a], A = lat.cls.size();
  const double D = m.D(k, r);
  if (D <= 0) return 0;
  const StationKind kind = m.kind[k];
  if (kind == StationKind::Delay) return D;
  if (kind == StationKind::Queue) {
    double found = 0;
    for (std::size_t b = 0; b < A; b++) found += less.Q(k, b);
    return D * stretch[k] * (1 + found);
  }
  double ahead = D / m.V(k, r), above = 0, below = 0;
  auto add = [&](std::size_t s, double queue, double busy) {
    const double S = m.D(k, s) / m.V(k, s);
    if (m.priority[s] >= m.priority[r]) ahead += S * queue;
    if (m.priority[s] > m.priority[r]) above += busy;
    if (m.priority[s] < m.priority[r]) below += busy * S;
  };
  for (std::size_t b = 0; b < A; b++)
    if (m.D(k, lat.cls[b]) > 0) add(lat.cls[b], less.Q(k, b), less.X(b) * m.D(k, lat.cls[b]));
  for (std::size_t s = 0; s < m.C; s++)
    if (!m.closed[s] && m.D(k, s) > 0) add(s, open.queue(s, k), m.arrival[s] * m.D(k, s));
  if (above >= 1)
    throw Error("station '" + m.station_names[k] + "', class '" + m.class_names[r] +
                "': CL estimates the classes of higher priority there at utilization " +
                number(above, figure_digits) + ", leaving it no service; use SCA");
  if (kind == StationKind::PreemptiveResume) return m.V(k, r) * ahead / (1 - above);
  return D + m.V(k, r) * (ahead - D / m.V(k, r) + below) / (1 - above);
}

void run(const Dense &m, const OpenPart &open, const std::vector<double> &stretch,
         Lattice &lat) {
  const std::size_t A = lat.cls.size();
  std::vector<long> n(A, 0);
  std::vector<double> R(m.K);
  for (std::size_t v = 1; v < lat.vectors; v++) {
    for (std::size_t a = 0; a < A; a++) {  // the next vector, in index order
      if (++n[a] <= lat.population[a]) break;
      n[a] = 0;
    }
    double *here = &lat.figures[v * lat.width];
    for (std::size_t a = 0; a < A; a++) {
      if (n[a] == 0) continue;
      const View less{&lat.figures[(v - lat.stride[a]) * lat.width], A};
      double total = m.think[lat.cls[a]];
      for (std::size_t k = 0; k < m.K; k++) total += R[k] = residence(m, lat, open, stretch, k, a, less);
      const double X = total > 0 ? static_cast<double>(n[a]) / total : 0;
      here[a] = X;
      for (std::size_t k = 0; k < m.K; k++) here[A + k * A + a] = X * R[k];
    }
  }
}

}  // namespace

Result solve_priority_mva(const Dense &m, const Options &options) {
  check_stations(m);
  check_populations(m);
  const OpenPart open = open_part(m);
  const std::vector<double> stretch = closed_inflation(m, open.load);
  Lattice lat = make_lattice(m, options);
  run(m, open, stretch, lat);

  const std::size_t A = lat.cls.size();
  const View full{&lat.figures[(lat.vectors - 1) * lat.width], A};
  std::vector<double> X(m.C, 0.0), closed_jobs(m.K, 0.0);
  Table Q(m.C, m.K), U(m.C, m.K), R(m.C, m.K);
  for (std::size_t a = 0; a < A; a++) {
    const std::size_t c = lat.cls[a];
    X[c] = full.X(a);
    for (std::size_t k = 0; k < m.K; k++) {
      Q(c, k) = full.Q(k, a);
      U(c, k) = X[c] * m.D(k, c);
      if (m.population[c] > 0 && lat.population[a] > 0) {
        const View less{&lat.figures[(lat.vectors - 1 - lat.stride[a]) * lat.width], A};
        R(c, k) = residence(m, lat, open, stretch, k, a, less);
      }
      if (m.kind[k] == StationKind::Queue) closed_jobs[k] += Q(c, k);
    }
  }
  const OpenStations open_at = open_stations(m, open.load, closed_jobs);
  for (std::size_t c = 0; c < m.C; c++) {
    if (m.closed[c]) continue;
    X[c] = m.arrival[c];
    fill_open_class(m, open_at, c, Q, U, R);
  }
  fill_open_at_priority_stations(m, X, Q, U, R);
  return assemble(m, X, Q, U, R, Method::ChandyLakshmi, 0, 0);
}

}  // namespace vorn::detail
