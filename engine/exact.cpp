// exact.cpp - exact mean-value analysis of closed classes over the
// population lattice.  The lattice is walked in mixed-radix order with the
// largest class outermost; a vector's predecessors (one job fewer of one
// class) lie at most one outer stride behind it, so only a ring of that
// many vectors' figures is kept.  Multi-server and load-dependent stations
// carry the marginal probabilities of the total number present (Reiser and
// Lavenberg), in the form that keeps P(0) from the utilization law.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "solvers.h"

namespace vorn::detail {

namespace {

// A station whose rate multipliers r(1..L-1) differ from the last, r(L),
// which holds from L jobs on.  The recursion keeps P(0..L-2) for it.
struct VaryingStation {
  std::size_t k = 0;
  std::size_t q = 0;  // offset of its queue length in a vector's figures; P(i) at q + 1 + i
  long L = 1;
  double last = 1;                // r(L)
  std::vector<double> rate;       // r(1..L-1), index j-1
  std::vector<double> weight;     // (i+1) (1/r(i+1) - 1/r(L)), i = 0..L-2
};

// A station of constant rate r: a queue, or a multi-server or
// load-dependent station whose rate does not vary below the population.
struct ConstantStation {
  std::size_t k = 0;
  std::size_t q = 0;
  double rate = 1;
};

struct Plan {
  std::vector<std::size_t> cls;  // classes with jobs, innermost first
  std::vector<long> N;           // [a]
  std::vector<long> stride;      // [a]
  double vectors = 1;
  double ring = 1;               // ring size: outer stride + 1
  std::size_t slots = 1;         // the same, once known to fit
  std::size_t width = 0;         // figures kept per vector
  std::vector<ConstantStation> constant;
  std::vector<VaryingStation> varying;
};

long total_population(const Dense &m) {
  double t = 0;
  for (std::size_t c = 0; c < m.C; c++)
    if (m.closed[c]) t += m.population[c];
  return static_cast<long>(std::min(t, 1e15));
}

// Number of rate multipliers that matter below `population` jobs: trailing
// repeats of the last value and values beyond the population do not.
long varying_length(const Dense &m, std::size_t k, long population) {
  long L = 1;
  if (m.kind[k] == StationKind::MultiServer) L = m.servers[k];
  if (m.kind[k] == StationKind::LoadDependent) {
    const std::vector<double> &r = m.rates[k];
    L = static_cast<long>(r.size());
    while (L > 1 && r[L - 2] == r[L - 1]) L--;
  }
  return std::max(1L, std::min(L, population));
}

VaryingStation varying_station(const Dense &m, std::size_t k, long L, std::size_t q) {
  VaryingStation s;
  s.k = k;
  s.q = q;
  s.L = L;
  s.last = m.rate(k, L);
  for (long j = 1; j < L; j++) {
    s.rate.push_back(m.rate(k, j));
    s.weight.push_back(j * (1 / m.rate(k, j) - 1 / s.last));
  }
  return s;
}

// Figures kept per vector: the constant stations' queue lengths first,
// contiguous, then each varying station's Q and P(0..L-2).
void plan_stations(const Dense &m, Plan &p) {
  long population = total_population(m);
  std::vector<std::pair<std::size_t, long>> varying;
  for (std::size_t k = 0; k < m.K; k++) {
    if (m.kind[k] == StationKind::Delay) continue;
    long L = varying_length(m, k, population);
    if (L == 1) {
      p.constant.push_back({k, p.width, m.rate(k, 1)});
      p.width += 1;
    } else {
      varying.emplace_back(k, L);
    }
  }
  for (auto [k, L] : varying) {
    p.varying.push_back(varying_station(m, k, L, p.width));
    p.width += static_cast<std::size_t>(L);  // Q and P(0..L-2)
  }
}

void plan_lattice(const Dense &m, Plan &p) {
  for (std::size_t c = 0; c < m.C; c++)
    if (m.closed[c] && m.population[c] > 0) p.cls.push_back(c);
  std::stable_sort(p.cls.begin(), p.cls.end(),
                   [&](std::size_t a, std::size_t b) { return m.population[a] < m.population[b]; });
  double stride = 1;
  for (std::size_t a = 0; a < p.cls.size(); a++) {
    double N = m.population[p.cls[a]];
    p.N.push_back(static_cast<long>(std::min(N, 1e15)));
    p.stride.push_back(static_cast<long>(std::min(stride, 1e15)));
    p.vectors *= N + 1;
    if (a + 1 < p.cls.size()) stride *= N + 1;
  }
  // One class: the vector before.  More: whole rows, one outer stride
  // back and the current row.
  p.ring = p.cls.size() < 2 ? 2 : stride + (p.N.empty() ? 0 : static_cast<double>(p.N[0]) + 1);
  p.slots = static_cast<std::size_t>(std::min(p.ring, 1e15));
}

Plan make_plan(const Dense &m) {
  Plan p;
  plan_lattice(m, p);
  plan_stations(m, p);
  return p;
}

double plan_bytes(const Plan &p) {
  return p.ring * static_cast<double>(std::max<std::size_t>(p.width, 1)) * 8;
}

std::string count(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, v < 1e15 ? "%.0f" : "%.3g", v);
  return buf;
}

void check_whole_populations(const Dense &m) {
  for (std::size_t c = 0; c < m.C; c++) {
    if (!m.closed[c] || m.population[c] == std::floor(m.population[c])) continue;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", m.population[c]);
    throw Error("class '" + m.class_names[c] + "': population " + buf +
                " is not a whole number, which the exact method needs (use APPROX or LINEARIZER)");
  }
}

void check_budget(const Plan &p, const Options &options) {
  double bytes = plan_bytes(p);
  // Past 2^53 a double no longer counts the vectors one by one.
  if (p.vectors > 9007199254740992.0 || bytes > static_cast<double>(options.memory_budget))
    throw Error("the exact solution needs " + count(p.vectors) + " population vectors and " +
                count(bytes) + " bytes, more than the memory budget of " +
                count(static_cast<double>(options.memory_budget)) + " bytes");
}

// The recursion's state: the ring of kept figures and the current
// vector's throughputs and residence times.  The lattice is walked row by
// row (a row: the innermost class's count from 0 to its population, the
// others fixed).  With more than one class the ring holds whole rows, so
// a row and the rows it reads lie contiguous; with one class it holds the
// current vector and the one before.  Per class a, the demands of the
// constant stations (over their rates) and of the varying ones are laid
// out contiguously, as are the residence times.
class Lattice {
 public:
  Lattice(const Dense &m, const Plan &p)
      : p_(p), A_(p.cls.size()), nc_(p.constant.size()), nv_(p.varying.size()),
        W_(std::max<std::size_t>(p.width, 1)) {
    ring_.assign(p.slots * W_, 0.0);
    n_.assign(A_, 0);
    pred_.assign(A_, nullptr);
    X_.assign(A_, 0.0);
    fixed_.assign(A_, 0.0);
    Dc_.assign(A_ * nc_, 0.0);
    Rc_.assign(A_ * nc_, 0.0);
    Dv_.assign(A_ * nv_, 0.0);
    Rv_.assign(A_ * nv_, 0.0);
    for (std::size_t a = 0; a < A_; a++) {
      const std::size_t c = p.cls[a];
      fixed_[a] = m.think[c];
      for (std::size_t k = 0; k < m.K; k++)
        if (m.kind[k] == StationKind::Delay) fixed_[a] += m.D(k, c);
      for (std::size_t i = 0; i < nc_; i++)
        Dc_[a * nc_ + i] = m.D(p.constant[i].k, c) / p.constant[i].rate;
      for (std::size_t v = 0; v < nv_; v++) Dv_[a * nv_ + v] = m.D(p.varying[v].k, c);
    }
    for (const VaryingStation &s : p.varying) ring_[s.q + 1] = 1;  // P(0) = 1 with no jobs
  }

  void run() {
    if (A_ == 0) return;
    if (A_ == 1) return run_single();
    const long row = p_.N[0] + 1;
    const double rows = p_.vectors / static_cast<double>(row);
    std::size_t start = 0;  // ring slot of the row's first vector
    for (double r = 0; r < rows; r++) {
      if (r > 0) next_row();
      for (std::size_t a = 1; a < A_; a++)
        pred_row_[a] = n_[a] > 0 ? &ring_[ring_slot(start, p_.stride[a]) * W_] : nullptr;
      double *base = &ring_[start * W_];
      for (long t = r > 0 ? 0 : 1; t < row; t++) {
        n_[0] = t;
        for (std::size_t a = 1; a < A_; a++) pred_[a] = pred_row_[a] ? pred_row_[a] + t * W_ : nullptr;
        pred_[0] = t > 0 ? base + (t - 1) * W_ : nullptr;
        step(base + t * W_);
      }
      last_ = start + static_cast<std::size_t>(row - 1);
      start += static_cast<std::size_t>(row);
      if (start == p_.slots) start = 0;
    }
  }

  double X(std::size_t a) const { return X_[a]; }
  double constant_R(std::size_t a, std::size_t i) const { return Rc_[a * nc_ + i]; }
  double varying_R(std::size_t a, std::size_t v) const { return Rv_[a * nv_ + v]; }
  // P(0) of a varying station at the full population.
  double idle(const VaryingStation &s) const { return ring_[last_ * W_ + s.q + 1]; }

 private:
  // One class: the ring holds the vector before and the current one.
  void run_single() {
    for (long t = 1; t <= p_.N[0]; t++) {
      n_[0] = t;
      pred_[0] = &ring_[static_cast<std::size_t>((t - 1) & 1) * W_];
      step(&ring_[static_cast<std::size_t>(t & 1) * W_]);
    }
    last_ = static_cast<std::size_t>(p_.N[0] & 1);
  }

  std::size_t ring_slot(std::size_t start, long back) const {
    long slot = static_cast<long>(start) - back;
    return static_cast<std::size_t>(slot < 0 ? slot + static_cast<long>(p_.slots) : slot);
  }

  // The outer classes' counts of the next row, in mixed radix.
  void next_row() {
    for (std::size_t a = 1; a < A_; a++) {
      if (++n_[a] <= p_.N[a]) return;
      n_[a] = 0;
    }
  }

  void step(double *cur) {
    // The innermost class last: the others do not wait for the previous vector.
    for (std::size_t a = A_; a-- > 0;) {
      if (!pred_[a]) {
        X_[a] = 0;
        continue;
      }
      const double sum = constant_residence(a, pred_[a]) + varying_residence(a, pred_[a]);
      X_[a] = static_cast<double>(n_[a]) / (fixed_[a] + sum);
    }
    constant_queue_lengths(cur);
    for (std::size_t v = 0; v < nv_; v++) update_varying(v, cur);
  }

  // Residence times of class a with one of its jobs fewer (figures at
  // `prev`), summed; two running sums halve the chain of dependent
  // additions.
  double constant_residence(std::size_t a, const double *__restrict prev) {
    const double *__restrict D = &Dc_[a * nc_];
    double *__restrict R = &Rc_[a * nc_];
    double even = 0, odd = 0;
    std::size_t i = 0;
    for (; i + 1 < nc_; i += 2) {
      R[i] = D[i] * (1 + prev[i]);
      R[i + 1] = D[i + 1] * (1 + prev[i + 1]);
      even += R[i];
      odd += R[i + 1];
    }
    if (i < nc_) {
      R[i] = D[i] * (1 + prev[i]);
      even += R[i];
    }
    return even + odd;
  }

  double varying_residence(std::size_t a, const double *prev) {
    double sum = 0;
    for (std::size_t v = 0; v < nv_; v++) {
      const VaryingStation &s = p_.varying[v];
      double t = (1 + prev[s.q]) / s.last;
      for (long i = 0; i + 1 < s.L; i++) t += s.weight[i] * prev[s.q + 1 + i];
      Rv_[a * nv_ + v] = Dv_[a * nv_ + v] * t;
      sum += Rv_[a * nv_ + v];
    }
    return sum;
  }

  // A class without jobs has X = 0, so its stale residence times add 0.
  // The innermost class, whose throughput the next vector waits for, is
  // added last.
  void constant_queue_lengths(double *__restrict cur) const {
    const double *__restrict X = X_.data();
    const double *__restrict R = &Rc_[(A_ - 1) * nc_];
    for (std::size_t i = 0; i < nc_; i++) cur[i] = X[A_ - 1] * R[i];
    for (std::size_t a = A_ - 1; a-- > 0;) {
      const double x = X[a];
      R = &Rc_[a * nc_];
      for (std::size_t i = 0; i < nc_; i++) cur[i] += x * R[i];
    }
  }

  // Q, then P(j) = (1/r(j)) sum_c D_c X_c P(j-1 | n - e_c) for j >= 1, and
  // P(0) from the utilization law over the rates.
  void update_varying(std::size_t v, double *cur) const {
    const VaryingStation &s = p_.varying[v];
    double q = 0, load = 0;
    for (std::size_t a = 0; a < A_; a++) {
      q += X_[a] * Rv_[a * nv_ + v];
      load += X_[a] * Dv_[a * nv_ + v];
    }
    cur[s.q] = q;
    double gap = 0;
    for (long j = s.L - 1; j >= 1; j--) {
      double pj = 0;
      for (std::size_t a = 0; a < A_; a++)
        if (pred_[a]) pj += Dv_[a * nv_ + v] * X_[a] * pred_[a][s.q + j];
      pj /= s.rate[j - 1];
      gap += (s.last - s.rate[j - 1]) * pj;
      if (j <= s.L - 2) cur[s.q + 1 + j] = pj;
    }
    cur[s.q + 1] = 1 - (load + gap) / s.last;
  }

  const Plan &p_;
  const std::size_t A_, nc_, nv_, W_;
  std::vector<double> ring_;
  std::vector<long> n_;
  std::vector<const double *> pred_, pred_row_ = std::vector<const double *>(A_, nullptr);
  std::vector<double> X_, fixed_, Dc_, Rc_, Dv_, Rv_;
  std::size_t last_ = 0;
};

// Utilization at the full population: per server at a multi-server
// station, the class's share of the busy probability at a varying one.
Table utilizations(const Dense &m, const Plan &p, const Lattice &lat, const std::vector<double> &X) {
  Table U(m.C, m.K);
  for (std::size_t c = 0; c < m.C; c++)
    for (std::size_t k = 0; k < m.K; k++) U(c, k) = X[c] * m.D(k, c) / m.servers[k];
  for (const ConstantStation &s : p.constant)
    if (m.kind[s.k] == StationKind::LoadDependent)
      for (std::size_t c = 0; c < m.C; c++) U(c, s.k) = X[c] * m.D(s.k, c) / s.rate;
  for (const VaryingStation &s : p.varying) {
    if (m.kind[s.k] != StationKind::LoadDependent) continue;
    double load = 0;
    for (std::size_t c = 0; c < m.C; c++) load += X[c] * m.D(s.k, c);
    double busy = 1 - lat.idle(s);
    for (std::size_t c = 0; c < m.C; c++)
      U(c, s.k) = load > 0 ? busy * X[c] * m.D(s.k, c) / load : 0;
  }
  return U;
}

}  // namespace

ExactCost exact_closed_cost(const Dense &m) {
  Plan p = make_plan(m);
  return {p.vectors, plan_bytes(p)};
}

Result solve_exact_closed(const Dense &m, const Options &options) {
  check_whole_populations(m);
  Plan p = make_plan(m);
  check_budget(p, options);
  Lattice lat(m, p);
  lat.run();
  std::vector<double> X(m.C, 0.0);
  Table Q(m.C, m.K), R(m.C, m.K);
  for (std::size_t a = 0; a < p.cls.size(); a++) {
    const std::size_t c = p.cls[a];
    X[c] = lat.X(a);
    for (std::size_t k = 0; k < m.K; k++)
      if (m.kind[k] == StationKind::Delay) R(c, k) = m.D(k, c);
    for (std::size_t i = 0; i < p.constant.size(); i++) R(c, p.constant[i].k) = lat.constant_R(a, i);
    for (std::size_t v = 0; v < p.varying.size(); v++) R(c, p.varying[v].k) = lat.varying_R(a, v);
    for (std::size_t k = 0; k < m.K; k++) Q(c, k) = X[c] * R(c, k);
  }
  return assemble(m, X, Q, utilizations(m, p, lat, X), R, Method::Exact, 0, 0);
}

}  // namespace vorn::detail
