// priority_mva.cpp - Chandy and Lakshmi's priority MVA ("CL") as
// published (K. M. Chandy and M. S. Lakshmi, "An approximation technique
// for queueing networks with preemptive priority queues", 1983; figures
// tabulated by Bondi and Chuang, Performance Evaluation 8(3), 1988): exact
// MVA's recursion over the closed classes' population lattice, at each
// population n the classes taken from the highest priority down.  For
// class r at a priority station, per visit, with Q and U of n - e_r and
// U'_H the overtaking load of the levels above r's:
//   preemptive-resume: (S_r + sum over r's level and above of S_s Q_s) / (1 - U'_H)
//   head-of-line:      S_r + (sum over r's level and above of S_s Q_s
//                             + sum over the levels below of S_l U_l) / (1 - U'_H)
// U'_H sums, over each higher class h, h's utilization at the population
// with Q_h(n) fewer jobs of h (interpolated between whole populations): a
// waiting job is overtaken only by the higher jobs not already there.
// Open classes in a mixed model add their utilization and their own M/G/1
// queue lengths to these sums, and stretch the closed classes at a queue
// by 1 / (1 - open load) as in any mixed model.  See docs/accuracy.md.
#include <algorithm>
#include <cmath>
#include <string>

#include "interruption.h"
#include "solvers.h"
#include "stations.h"
#include "vorn_text.h"

namespace vorn::inline v2::detail {

namespace {

void check_stations(const Dense &m, const char *method) {
  for (std::size_t k = 0; k < m.K; k++) {
    const StationKind kind = m.kind[k];
    if (kind == StationKind::Queue || kind == StationKind::Delay || serves_by_priority(kind))
      continue;
    throw Error("station " + quoted_name(m.station_names[k]) + ": " + method +
                " does not solve a " + kind_word(kind) + " station; use SCA");
  }
}

void check_populations(const Dense &m, const char *method) {
  for (std::size_t c = 0; c < m.C; c++) {
    if (!m.closed[c] || m.population[c] == std::floor(m.population[c])) continue;
    throw Error("class " + quoted_name(m.class_names[c]) + ": population " +
                message_number(m.population[c]) + " is not a whole number, which " + method +
                " needs (use SCA)");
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

Lattice make_lattice(const Dense &m, const Options &options, const char *method) {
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
  if (!within_budgets(cost, options)) refuse_exact_budget(cost, options, method);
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
// and the open classes' fixed part of each sum (ahead starting at S).
// A class that does not visit the station stays as a delay of no demand.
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
      t.D = m.D(k, r);
      if (t.D <= 0) continue;
      t.V = m.V(k, r);
      t.S = t.D / t.V;
      t.stretch = stretch[k];
      t.kind = m.kind[k];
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
                                                               std::size_t c, double above,
                                                               bool published) {
  throw Error("station " + quoted_name(m.station_names[k]) + ", class " +
              quoted_name(m.class_names[c]) + ": " +
              method_name(published ? Method::ChandyLakshmi : Method::PriorityArrival) +
              " estimates the classes of higher priority there at utilization " +
              message_number(above, kReadableDigits) + ", leaving it no service; use SCA");
}

// Class b's utilization at priority station k (demand D) as a job of a
// lower class waiting there feels it at vector v, whose figures of b are
// already known: b's utilization at the population with Q_b fewer jobs of
// b, read linearly between the two whole populations around it (with no
// job of b it is 0, as the lattice holds there).
double overtaking(const Lattice &lat, std::size_t v, std::size_t b, long jobs, std::size_t k,
                  double D) {
  const View here{&lat.figures[v * lat.width], &lat};
  const double left = std::clamp(static_cast<double>(jobs) - here.Q(k, b), 0.0,
                                 static_cast<double>(jobs));
  const long below = static_cast<long>(std::floor(left));
  const double share = left - static_cast<double>(below);
  auto utilization = [&](long at) {
    const std::size_t u = v - static_cast<std::size_t>(jobs - at) * lat.stride[b];
    return lat.figures[u * lat.width + b] * D;
  };
  const double low = utilization(below);
  return share > 0 ? low + share * (utilization(below + 1) - low) : low;
}

// Class a's residence time at station k at vector v (population n, its
// higher classes' figures there already set when `published`), from the
// network at n - e_a in `less`.
double residence(const Dense &m, const Lattice &lat, const Term &t, std::size_t k,
                 std::size_t a, std::size_t v, const std::vector<long> &n, const View &less,
                 bool published) {
  if (t.kind == StationKind::Queue) return t.D * t.stretch * (1 + less.total(k));
  if (t.kind == StationKind::Delay) return t.D;
  double ahead = t.ahead, above = t.above, below = t.below;
  for (const Other &o : t.others) {
    if (o.role < 2) ahead += o.S * less.Q(k, o.b);
    if (o.role == 1 && published)
      above += n[o.b] > 0 ? overtaking(lat, v, o.b, n[o.b], k, o.D) : 0;
    else if (o.role == 1)
      above += less.X(o.b) * o.D;
    if (o.role == 2) below += less.X(o.b) * o.D * o.S;
  }
  if (above >= 1) refuse_no_service(m, k, lat.cls[a], above, published);
  if (t.kind == StationKind::PreemptiveResume) return t.V * ahead / (1 - above);
  return t.D + t.V * (ahead - t.S + below) / (1 - above);
}

// The closed classes from the highest priority down when `published`, so
// that each class at a vector finds the figures of those above it there;
// else in class order.
std::vector<std::size_t> class_order(const Dense &m, const Lattice &lat, bool published) {
  std::vector<std::size_t> order(lat.cls.size());
  for (std::size_t a = 0; a < order.size(); a++) order[a] = a;
  if (published)
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return m.priority[lat.cls[x]] > m.priority[lat.cls[y]];
  });
  return order;
}

// Walks the lattice, leaving in `last` the residence times (classes ×
// stations) at the full populations.  The check is asked after every
// stretch of vectors.
void run(const Dense &m, const std::vector<Term> &terms, Lattice &lat, Interruption &stop,
         bool published, Table &last) {
  const std::size_t A = lat.cls.size(), K = m.K;
  const std::vector<std::size_t> order = class_order(m, lat, published);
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
    for (std::size_t a : order) {
      if (n[a] == 0) continue;
      const View less{&lat.figures[(v - lat.stride[a]) * lat.width], &lat};
      const double *found = less.f + A;  // total queue lengths at n - e_a
      double total = m.think[lat.cls[a]];
      for (std::size_t k = 0; k < K; k++) {
        const Term &t = terms[k * A + a];
        // Queues and delays inline: they are most of the stations.
        R[k] = t.kind == StationKind::Queue   ? t.D * t.stretch * (1 + found[k])
               : t.kind == StationKind::Delay ? t.D
                                              : residence(m, lat, t, k, a, v, n, less, published);
        total += R[k];
      }
      const double X = total > 0 ? static_cast<double>(n[a]) / total : 0;
      here[a] = X;
      for (std::size_t k = 0; k < K; k++) {
        here[A + k] += X * R[k];
        if (lat.slot[k]) here[lat.slot[k] + a] = X * R[k];
      }
      if (v + 1 == lat.vectors)
        for (std::size_t k = 0; k < K; k++) last(lat.cls[a], k) = R[k];
    }
  }
}

}  // namespace

Result solve_priority_mva(const Dense &m, const Options &options) {
  const bool published = options.method != Method::PriorityArrival;
  const Method method = published ? Method::ChandyLakshmi : Method::PriorityArrival;
  check_stations(m, method_name(method));
  check_populations(m, method_name(method));
  const OpenPart open = open_part(m);
  const std::vector<double> stretch = closed_inflation(m, open.load);
  Lattice lat = make_lattice(m, options, method_name(method));
  const std::vector<Term> terms = make_terms(m, lat, open, stretch);
  Interruption stop(options);
  Table Q(m.C, m.K), U(m.C, m.K), R(m.C, m.K);
  run(m, terms, lat, stop, published, R);

  const std::size_t A = lat.cls.size();
  const View full{&lat.figures[(lat.vectors - 1) * lat.width], &lat};
  std::vector<double> X(m.C, 0.0), closed_jobs(m.K, 0.0);
  for (std::size_t a = 0; a < A; a++) {
    const std::size_t c = lat.cls[a];
    X[c] = full.X(a);
    for (std::size_t k = 0; k < m.K; k++) {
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
  return assemble(m, X, Q, U, R, method, 0, 0);
}

}  // namespace vorn::v2::detail
