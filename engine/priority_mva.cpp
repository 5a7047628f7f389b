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

#include "interruption.h"
#include "solvers.h"
#include "stations.h"
#include "vorn_text.h"

namespace vorn::inline v2::detail {

namespace {

void check_stations(const Dense &m) {
  for (std::size_t k = 0; k < m.K; k++) {
    const StationKind kind = m.kind[k];
    if (kind == StationKind::Queue || kind == StationKind::Delay || serves_by_priority(kind))
      continue;
    throw Error("station " + quoted_name(m.station_names[k]) + ": CL does not solve a " +
                kind_word(kind) + " station; use SCA");
  }
}

void check_populations(const Dense &m) {
  for (std::size_t c = 0; c < m.C; c++) {
    if (!m.closed[c] || m.population[c] == std::floor(m.population[c])) continue;
    throw Error("class " + quoted_name(m.class_names[c]) + ": population " +
                message_number(m.population[c]) +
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
// per closed class, the total Q per station, and Q per class at the
// priority stations only (the walk reads the vectors one job fewer far
// apart in memory, so each holds no more than it must).
struct Lattice {
  std::vector<std::size_t> cls;     // the closed classes
  std::vector<long> population;     // [a]
  std::vector<std::size_t> stride;  // [a]
  std::vector<std::size_t> slot;    // [k] where a priority station's per-class Q start
  std::size_t vectors = 1, width = 0;
  std::vector<double> figures;      // [vector * width]: X[a], Q[k], then per-class Q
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
  lat.width = A + m.K;
  lat.slot.assign(m.K, 0);
  for (std::size_t k = 0; k < m.K; k++)
    if (serves_by_priority(m.kind[k])) lat.slot[k] = lat.width, lat.width += A;
  // Steps: at every vector, each class's residence time at every station.
  const ExactCost cost{vectors, vectors * static_cast<double>(lat.width) * sizeof(double),
                       vectors * static_cast<double>(A * m.K)};
  if (!within_budgets(cost, options)) refuse_exact_budget(cost, options, "CL");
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
  const Lattice *lat;
  double X(std::size_t a) const { return f[a]; }
  double total(std::size_t k) const { return f[lat->cls.size() + k]; }
  double Q(std::size_t k, std::size_t a) const { return f[lat->slot[k] + a]; }  // priority stations
};

// A closed class b as class a finds it at a priority station.
struct Other {
  std::size_t b;
  double S, D;
  int role;  // 0 its level or above (queue ahead), plus 1 above (overtakes), 2 below
};

// What class a's residence time at station k needs, set before the walk:
// the kind, D and V, at a priority station the closed classes that matter
// and the open classes' fixed part of each sum (ahead starting at S).  A
// class that does not visit the station stays as a delay of no demand.
struct Term {
  StationKind kind = StationKind::Delay;
  double D = 0, V = 0, S = 0, stretch = 1;
  double ahead = 0, above = 0, below = 0;
  std::vector<Other> others;
};

std::vector<Term> make_terms(const Dense &m, const Lattice &lat, const OpenPart &open,
                             const std::vector<double> &stretch) {
  const std::size_t A = lat.cls.size();
  std::vector<Term> terms(m.K * A);
  for (std::size_t k = 0; k < m.K; k++)
    for (std::size_t a = 0; a < A; a++) {
      const std::size_t r = lat.cls[a];
      Term &t = terms[k * A + a];
      if (m.D(k, r) <= 0) continue;
      t.kind = m.kind[k];
      t.D = m.D(k, r);
      t.V = m.V(k, r);
      t.S = t.D / t.V;
      t.stretch = stretch[k];
      if (!serves_by_priority(t.kind)) continue;
      t.ahead = t.S;
      for (std::size_t s = 0; s < m.C; s++) {
        const double D = m.D(k, s);
        if (D <= 0) continue;
        const double S = D / m.V(k, s);
        const int role = m.priority[s] > m.priority[r] ? 1 : m.priority[s] == m.priority[r] ? 0 : 2;
        if (m.closed[s]) {
          const std::size_t b = static_cast<std::size_t>(
              std::find(lat.cls.begin(), lat.cls.end(), s) - lat.cls.begin());
          t.others.push_back({b, S, D, role});
          continue;
        }
        const double busy = m.arrival[s] * D;
        if (role < 2) t.ahead += S * open.queue(s, k);
        if (role == 1) t.above += busy;
        if (role == 2) t.below += busy * S;
      }
    }
  return terms;
}

[[noreturn, gnu::cold, gnu::noinline]] void refuse_no_service(const Dense &m, std::size_t k,
                                                               std::size_t c, double above) {
  throw Error("station " + quoted_name(m.station_names[k]) + ", class " +
              quoted_name(m.class_names[c]) +
              ": CL estimates the classes of higher priority there at utilization " +
              message_number(above, kReadableDigits) + ", leaving it no service; use SCA");
}

// Class a's residence time at station k, the network at n - e_a in `less`.
double residence(const Dense &m, const Lattice &lat, const Term &t, std::size_t k,
                 std::size_t a, const View &less) {
  if (t.kind == StationKind::Queue) return t.D * t.stretch * (1 + less.total(k));
  if (t.kind == StationKind::Delay) return t.D;
  double ahead = t.ahead, above = t.above, below = t.below;
  for (const Other &o : t.others) {
    if (o.role < 2) ahead += o.S * less.Q(k, o.b);
    if (o.role == 1) above += less.X(o.b) * o.D;
    if (o.role == 2) below += less.X(o.b) * o.D * o.S;
  }
  if (above >= 1) refuse_no_service(m, k, lat.cls[a], above);
  if (t.kind == StationKind::PreemptiveResume) return t.V * ahead / (1 - above);
  return t.D + t.V * (ahead - t.S + below) / (1 - above);
}

// The check is asked after every stretch of vectors.
void run(const Dense &m, const std::vector<Term> &terms, Lattice &lat, Interruption &stop) {
  const std::size_t A = lat.cls.size(), K = m.K;
  constexpr std::size_t stretch = 4096;
  const double stretch_steps = static_cast<double>(stretch * A * K);
  std::vector<long> n(A, 0);
  std::vector<double> R(K);
  for (std::size_t v = 1; v < lat.vectors; v++) {
    if (v % stretch == 0) stop.after(stretch_steps);
    for (std::size_t a = 0; a < A; a++) {  // the next vector, in index order
      if (++n[a] <= lat.population[a]) break;
      n[a] = 0;
    }
    double *here = &lat.figures[v * lat.width];
    for (std::size_t a = 0; a < A; a++) {
      if (n[a] == 0) continue;
      const View less{&lat.figures[(v - lat.stride[a]) * lat.width], &lat};
      const double *found = less.f + A;  // total queue lengths at n - e_a
      double total = m.think[lat.cls[a]];
      for (std::size_t k = 0; k < K; k++) {
        const Term &t = terms[k * A + a];
        // Queues and delays inline: they are most of the stations.
        R[k] = t.kind == StationKind::Queue   ? t.D * t.stretch * (1 + found[k])
               : t.kind == StationKind::Delay ? t.D
                                              : residence(m, lat, t, k, a, less);
        total += R[k];
      }
      const double X = total > 0 ? static_cast<double>(n[a]) / total : 0;
      here[a] = X;
      for (std::size_t k = 0; k < K; k++) {
        here[A + k] += X * R[k];
        if (lat.slot[k]) here[lat.slot[k] + a] = X * R[k];
      }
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
  const std::vector<Term> terms = make_terms(m, lat, open, stretch);
  Interruption stop(options);
  run(m, terms, lat, stop);

  const std::size_t A = lat.cls.size();
  // At the full populations, each class's residence times again from its
  // vector one job fewer, and its queue lengths by Little's law.
  const View full{&lat.figures[(lat.vectors - 1) * lat.width], &lat};
  std::vector<double> X(m.C, 0.0), closed_jobs(m.K, 0.0);
  Table Q(m.C, m.K), U(m.C, m.K), R(m.C, m.K);
  for (std::size_t a = 0; a < A; a++) {
    const std::size_t c = lat.cls[a];
    X[c] = full.X(a);
    for (std::size_t k = 0; k < m.K; k++) {
      if (lat.population[a] > 0) {
        const View less{&lat.figures[(lat.vectors - 1 - lat.stride[a]) * lat.width], &lat};
        R(c, k) = residence(m, lat, terms[k * A + a], k, a, less);
      }
      Q(c, k) = X[c] * R(c, k);
      U(c, k) = X[c] * m.D(k, c);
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

}  // namespace vorn::v2::detail
