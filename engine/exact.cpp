// exact.cpp - exact mean-value analysis of closed classes over the
// population lattice.  The lattice is walked row by row in mixed-radix
// order with the largest class outermost; a vector's predecessors (one job
// fewer of one class) lie at most one outer stride behind it, so only a
// ring of that many vectors' figures is kept.  Multi-server and
// load-dependent stations carry the marginal probabilities of the total
// number present (Reiser and Lavenberg).  Their probability of being empty
// comes from the throughputs of the network without them,
// P(0 | n) = P(0 | n - e_c) X_c(n) / X_c^-(n), since taking it as one
// minus the rest loses all precision once the station is busy: so the
// networks without each subset of those stations are walked alongside.
// Past 16 such stations, or past the memory or work budget, the
// normalizing constants of convolution.cpp solve the model instead.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "convolution.h"
#include "interruption.h"
#include "solvers.h"
#include "stations.h"
#include "vorn_text.h"

namespace vorn::inline v2::detail {

namespace {

// The AVX2 form exists on x86 only; elsewhere (WebAssembly) the walk has
// its portable form alone.
#if defined(__x86_64__) || defined(__i386__)
#define VORN_AVX2_FORM __attribute__((target("avx2")))
bool cpu_has_avx2() { return __builtin_cpu_supports("avx2"); }
#else
#define VORN_AVX2_FORM
bool cpu_has_avx2() { return false; }
#endif

// The walk's helpers are forced inline, so that each compiled form of the
// walk holds its own copy of them.
#define VORN_INLINE inline __attribute__((always_inline))

// Two figures side by side, in one vector register.
typedef double Twin __attribute__((vector_size(16)));

VORN_INLINE Twin load_twin(const double *p) {
  Twin v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

VORN_INLINE void store_twin(double *p, Twin v) { std::memcpy(p, &v, sizeof v); }

VORN_INLINE std::ptrdiff_t offset_of(long slot, std::size_t width) {
  return static_cast<std::ptrdiff_t>(slot) * static_cast<std::ptrdiff_t>(width);
}

// A station whose rate multipliers r(1..L-1) differ from the last, r(L),
// which holds from L jobs on.  The recursion keeps Q and P(0..L-2) for it.
struct VaryingStation {
  std::size_t k = 0;
  long L = 1;
  double last = 1;             // r(L)
  std::vector<double> rate;    // r(1..L-1), index j-1
  std::vector<double> weight;  // (i+1) (1/r(i+1) - 1/r(L)), i = 0..L-2
};

// A station of constant rate r: a queue, or a multi-server or
// load-dependent station whose rate does not vary below the population.
struct ConstantStation {
  std::size_t k = 0;
  std::size_t q = 0;
  double rate = 1;
};

// The network with a subset of the varying stations (bit v of `mask` for
// varying station v): figures kept per vector are the constant stations'
// queue lengths, then each present varying station's Q and P(0..L-2) from
// offset q[v].
struct Layout {
  unsigned long mask = 0;
  std::size_t width = 0;
  std::vector<std::size_t> q;  // [v]
};

struct Plan {
  std::vector<std::size_t> cls;  // classes with jobs, innermost first
  std::vector<long> N;           // [a]
  std::vector<long> stride;      // [a]
  double vectors = 1;
  double ring = 1;        // vectors the ring holds
  std::size_t slots = 1;  // the same, once known to fit
  std::vector<ConstantStation> constant;
  std::vector<VaryingStation> varying;
  std::vector<Layout> networks;  // by mask; the whole network last
  std::vector<bool> delay;       // [k]: no queue with this population (a delay, or m >= N servers)
};

VaryingStation varying_station(const Dense &m, std::size_t k, long L) {
  VaryingStation s;
  s.k = k;
  s.L = L;
  s.last = rate_with(m, k, L);
  for (long j = 1; j < L; j++) {
    s.rate.push_back(rate_with(m, k, j));
    s.weight.push_back(j * (1 / rate_with(m, k, j) - 1 / s.last));
  }
  return s;
}

void plan_stations(const Dense &m, Plan &p) {
  long population = closed_population(m);
  p.delay.assign(m.K, false);
  for (std::size_t k = 0; k < m.K; k++) {
    p.delay[k] = acts_as_delay(m, k, static_cast<double>(population));
    if (p.delay[k]) continue;
    long L = varying_length(m, k, population);
    if (L == 1)
      p.constant.push_back({k, p.constant.size(), rate_with(m, k, 1)});
    else
      p.varying.push_back(varying_station(m, k, L));
  }
}

// Each subset of the varying stations has its network walked: past this
// many of them the count of networks alone (65,536) is the limit.
constexpr std::size_t most_varying = 16;

void plan_networks(Plan &p) {
  if (p.varying.size() > most_varying) return;
  const unsigned long count = 1ul << p.varying.size();
  for (unsigned long mask = 0; mask < count; mask++) {
    Layout net;
    net.mask = mask;
    net.width = p.constant.size();
    net.q.assign(p.varying.size(), 0);
    for (std::size_t v = 0; v < p.varying.size(); v++) {
      if (!(mask >> v & 1)) continue;
      net.q[v] = net.width;
      net.width += static_cast<std::size_t>(p.varying[v].L);
    }
    net.width = std::max<std::size_t>(net.width, 1);
    p.networks.push_back(std::move(net));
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
  plan_networks(p);
  return p;
}

// Figures kept per vector over every network walked.
double total_width(const Plan &p) {
  double width = 0;
  for (const Layout &net : p.networks) width += static_cast<double>(net.width);
  return width;
}

// The rings of every network walked (too many to list: a lower bound).
double plan_bytes(const Plan &p) {
  if (p.networks.empty())
    return std::ldexp(p.ring * 8 * static_cast<double>(p.constant.size() + 1),
                      static_cast<int>(p.varying.size()));
  return p.ring * total_width(p) * 8;
}

bool within_memory(const ExactCost &cost, const Options &options) {
  return cost.bytes <= static_cast<double>(options.memory_budget);
}

// Steps: at every vector, each class's residence times and throughput in
// every network walked, one step a figure kept.
ExactCost walk_cost(const Plan &p) {
  return {p.vectors, plan_bytes(p), p.vectors * static_cast<double>(p.cls.size()) * total_width(p)};
}

// Whether the walk over subsets of the varying stations fits the budgets.
bool walk_within_budgets(const Plan &p, const Options &options) {
  return !p.networks.empty() && within_budgets(walk_cost(p), options);
}

// Whether the normalizing constants fit the budgets and take far fewer
// steps than the walk.  With many varying stations the walk's subsets
// multiply (18 stations, 15 of them varying, two classes of 5 jobs: 1.7e8
// steps and 220 MB, where the constants take 1.3e5 steps); a step of
// either costs a few nanoseconds where rates vary (bench/README.md), so
// the walk is kept unless it takes four times the steps.
bool constants_cheaper(const Dense &m, const Plan &p, const Options &options) {
  const ExactCost c = convolution_estimate(m);
  return within_budgets(c, options) && 4 * c.steps < walk_cost(p).steps;
}

// Whether the walk takes the model: it fits, and is not far dearer.
bool walk_fits(const Dense &m, const Plan &p, const Options &options) {
  return walk_within_budgets(p, options) && !constants_cheaper(m, p, options);
}

// Of the walk and the convolution, the one a refusal names: the one
// within the memory budget, else the smaller; the one of fewer steps
// where both are within it.
const ExactCost &nearer(const ExactCost &walk, const ExactCost &convolution,
                        const Options &options) {
  const bool walk_in = within_memory(walk, options);
  const bool convolution_in = within_memory(convolution, options);
  if (walk_in != convolution_in) return walk_in ? walk : convolution;
  if (walk_in) return convolution.steps < walk.steps ? convolution : walk;
  return convolution.bytes < walk.bytes ? convolution : walk;
}

// The walk where it fits, else the convolution where that fits.
void check_budget(const Dense &m, const Plan &p, const Options &options) {
  if (walk_fits(m, p, options)) return;
  const ExactCost c = convolution_estimate(m);
  if (within_budgets(c, options)) return;
  refuse_exact_budget(p.networks.empty() ? c : nearer(walk_cost(p), c, options), options);
}

// The figures of one network walked (the whole, or the whole without
// some varying stations): its ring, and at the current vector the
// classes' throughputs and residence times (per class a, contiguous).
struct NetworkFigures {
  const Layout *layout = nullptr;
  std::vector<double> ring;
  std::vector<const double *> pred;  // [a]: figures at n - e_a, null when n_a = 0
  std::vector<double> X, Rc, Rv;     // [a], [a*nc+i], [a*nv+v]
  std::vector<std::size_t> without;  // [v]: index of the network without varying station v
  // [a]: the class spends no time in this network (no think time, no
  // demand at its stations), so its throughput is infinite and it holds
  // no queue; only networks without some varying stations have such.
  std::vector<bool> vanishing;
  bool any_vanishing = false;
};

// The recursion's state: the networks' rings and figures.  The lattice is
// walked row by row (a row: the innermost class's count from 0 to its
// population, the others fixed).  With more than one class the rings
// hold whole rows, so a row and the rows it reads lie contiguous; with
// one class they hold the current vector and the one before.  The
// networks are stepped at each vector in order of their number of varying
// stations, so that the network without one of them is always ahead.
class Lattice {
 public:
  Lattice(const Dense &m, const Plan &p, const Options &options)
      : p_(p), A_(p.cls.size()), nc_(p.constant.size()), nv_(p.varying.size()), stop_(options) {
    fixed_.assign(A_, 0.0);
    X2_.assign(A_, 0.0);
    Rc2_.assign(A_ * nc_, 0.0);
    Dc_.assign(A_ * nc_, 0.0);
    Dv_.assign(A_ * nv_, 0.0);
    for (std::size_t a = 0; a < A_; a++) {
      const std::size_t c = p.cls[a];
      fixed_[a] = m.think[c];
      for (std::size_t k = 0; k < m.K; k++)
        if (p.delay[k]) fixed_[a] += m.D(k, c);
      for (std::size_t i = 0; i < nc_; i++)
        Dc_[a * nc_ + i] = m.D(p.constant[i].k, c) / p.constant[i].rate;
      for (std::size_t v = 0; v < nv_; v++) Dv_[a * nv_ + v] = m.D(p.varying[v].k, c);
    }
    for (const Layout &layout : p.networks) nets_.push_back(initial_figures(layout));
    side_by_side_ = nets_.size() == 1 && !nets_[0].any_vanishing;
    for (std::size_t i = 0; i < nets_.size(); i++) order_.push_back(i);
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t x, std::size_t y) {
      return __builtin_popcountl(p.networks[x].mask) < __builtin_popcountl(p.networks[y].mask);
    });
  }

  // The walk is compiled for each small number of constant stations, so
  // that their loops have a known length.
  void run(WalkForm form) {
    const bool avx2 = form == WalkForm::Best && cpu_has_avx2();
    switch (nc_) {
#define VORN_WALK(n) \
  case n:            \
    return avx2 ? walk_avx2<n>() : walk_portable<n>();
      VORN_WALK(1) VORN_WALK(2) VORN_WALK(3) VORN_WALK(4) VORN_WALK(5) VORN_WALK(6)
      VORN_WALK(7) VORN_WALK(8) VORN_WALK(9) VORN_WALK(10) VORN_WALK(11) VORN_WALK(12)
      VORN_WALK(13) VORN_WALK(14) VORN_WALK(15) VORN_WALK(16)
#undef VORN_WALK
      default:
        return avx2 ? walk_avx2<0>() : walk_portable<0>();
    }
  }

  const NetworkFigures &whole() const { return nets_.back(); }
  double X(std::size_t a) const { return whole().X[a]; }
  double constant_R(std::size_t a, std::size_t i) const { return whole().Rc[a * nc_ + i]; }
  double varying_R(std::size_t a, std::size_t v) const { return whole().Rv[a * nv_ + v]; }
  // P(0) of varying station v at the full population.
  double idle(std::size_t v) const {
    const NetworkFigures &w = whole();
    return w.ring[last_ * w.layout->width + w.layout->q[v] + 1];
  }

 private:
  // The walk compiled twice, for any x86-64 and for processors with AVX2.
  // Both take the same operations in the same order (no fused
  // multiply-add), so their figures are the same.
  template <std::size_t NC>
  VORN_AVX2_FORM void walk_avx2() {
    walk<NC>();
  }
  template <std::size_t NC>
  void walk_portable() {
    walk<NC>();
  }

  // A row of the lattice being walked: the classes' counts (n[0] that of
  // the vector at hand), the ring slot of its first vector, and per class
  // the slot of the vector with one job fewer of that class at the row's
  // start (-1 when the class has none).
  struct Row {
    std::vector<long> n, from, slot;
    long start = 0;
  };

  // NC: the number of constant stations, or 0 for any.  Rows are walked in
  // pairs, the second one vector behind the first: its vector t needs the
  // first row's vector t and its own t - 1, so the two chains of dependent
  // steps run side by side.  The second row writes over the ring's oldest
  // row only at vectors the first row has already read.
  template <std::size_t NC>
  VORN_INLINE void walk() {
    if (A_ == 0) return;
    if (A_ == 1) return run_single<NC>();
    const long row = p_.N[0] + 1;
    const double rows = p_.vectors / static_cast<double>(row);
    const double pair_steps = 2 * static_cast<double>(row) * vector_steps();
    Row a, b;
    a.n.assign(A_, 0);
    for (double r = 0; r < rows; r += 2) {
      if (r > 0) {
        stop_.after(pair_steps);
        next_row(a, b);
      }
      place(a);
      const bool pair = r + 1 < rows;
      if (pair) {
        next_row(b, a);
        place(b);
      }
      long t = r > 0 ? 0 : 1;
      if (t == 0) step_row<NC>(a, t++);
      if (pair && side_by_side_)
        pair_walk<NC>(a, b, t, row);
      else
        for (; t < row; t++) {
          if (pair)
            step_rows<NC>(a, t, b, t - 1);
          else
            step_row<NC>(a, t);
        }
      if (pair) step_row<NC>(b, row - 1);
      const Row &last = pair ? b : a;
      last_ = static_cast<std::size_t>(last.start + row - 1);
    }
  }

  // The row after `before`: the outer classes' counts in mixed radix.
  void next_row(Row &r, const Row &before) const {
    r.n = before.n;
    r.start = before.start + p_.N[0] + 1;
    if (r.start == static_cast<long>(p_.slots)) r.start = 0;
    for (std::size_t a = 1; a < A_; a++) {
      if (++r.n[a] <= p_.N[a]) return;
      r.n[a] = 0;
    }
  }

  void place(Row &r) const {
    r.from.assign(A_, -1);
    r.slot.assign(A_, -1);
    for (std::size_t a = 1; a < A_; a++)
      if (r.n[a] > 0) r.from[a] = back(r.start, p_.stride[a]);
  }

  static void to_vector(Row &r, long t) {
    r.n[0] = t;
    for (std::size_t a = 1; a < r.n.size(); a++) r.slot[a] = r.from[a] < 0 ? -1 : r.from[a] + t;
    r.slot[0] = t > 0 ? r.start + t - 1 : -1;
  }

  template <std::size_t NC>
  void step_row(Row &r, long t) {
    to_vector(r, t);
    step<NC>(r, r.start + t);
  }

  // Vector t of row r and vector u of row q, one after the other.
  template <std::size_t NC>
  void step_rows(Row &r, long t, Row &q, long u) {
    to_vector(r, t);
    to_vector(q, u);
    step<NC>(r, r.start + t);
    step<NC>(q, q.start + u);
  }

  // A lane of the pair walk: per class the offset in the ring of the
  // figures at one job fewer (-1 when the class has none), which moves one
  // vector on at each step, and the class's count as a double.
  struct Lane {
    std::vector<std::ptrdiff_t> from;
    std::vector<double> n;
    std::ptrdiff_t at = 0;  // offset of the vector's own figures
  };

  void start_lane(Lane &lane, const Row &r, long t, std::size_t W) const {
    const auto offset = [&](long slot) {
      return slot < 0 ? std::ptrdiff_t{-1} : offset_of(slot, W);
    };
    lane.from.resize(A_);
    lane.n.resize(A_);
    for (std::size_t a = 1; a < A_; a++) {
      lane.from[a] = offset(r.from[a] < 0 ? -1 : r.from[a] + t);
      lane.n[a] = static_cast<double>(r.n[a]);
    }
    lane.from[0] = offset(t > 0 ? r.start + t - 1 : -1);
    lane.n[0] = static_cast<double>(t);
    lane.at = offset(r.start + t);
  }

  VORN_INLINE static void advance(Lane &lane, std::size_t A, std::ptrdiff_t W) {
    for (std::size_t a = 0; a < A; a++)
      if (lane.from[a] >= 0) lane.from[a] += W;
    lane.from[0] = lane.at;
    lane.n[0] += 1;
    lane.at += W;
  }

  // Throughputs X and residence times R of the lane's vector.
  template <std::size_t NC>
  VORN_INLINE void lane_throughputs(const double *ring, const Lane &lane, double *__restrict X,
                                    double *__restrict R) const {
    const std::size_t nc = NC ? NC : nc_;
    for (std::size_t a = A_; a-- > 0;) {
      if (lane.from[a] < 0) {
        X[a] = 0;
        continue;
      }
      const double sum = constant_residence<NC>(a, ring + lane.from[a], R + a * nc);
      X[a] = lane.n[a] / (fixed_[a] + sum);
    }
  }

  // Vectors t of row r and t - 1 of row q for t = first .. row - 1, in a
  // network of constant stations alone: the two side by side.  The second
  // lane's throughputs and residence times go to X2_ and Rc2_; the walk's
  // last step is always a single one, so the figures it leaves in the
  // network are the full population's.
  // Compiled once, for any x86-64: with the count of classes unknown, the
  // AVX2 form's wider vectors took the two running sums apart lane by
  // lane and ran slower.
  template <std::size_t NC>
  __attribute__((noinline)) void step_pairs(NetworkFigures &net, const Row &r, const Row &q, long first,
                              long row) {
    const std::size_t W = net.layout->width;
    Lane &one = lanes_[0], &two = lanes_[1];
    start_lane(one, r, first, W);
    start_lane(two, q, first - 1, W);
    double *ring = net.ring.data();
    double *X0 = net.X.data(), *R0 = net.Rc.data(), *X1 = X2_.data(), *R1 = Rc2_.data();
    for (long t = first; t < row; t++) {
      lane_throughputs<NC>(ring, one, X0, R0);
      lane_throughputs<NC>(ring, two, X1, R1);
      constant_queue_lengths<NC>(X0, R0, ring + one.at);
      constant_queue_lengths<NC>(X1, R1, ring + two.at);
      advance(one, A_, static_cast<std::ptrdiff_t>(W));
      advance(two, A_, static_cast<std::ptrdiff_t>(W));
    }
  }

  // The pair walk with the count of classes known to the compiler too,
  // for the usual few; more classes take the loops of step_pairs.
  template <std::size_t NC>
  VORN_INLINE void pair_walk(const Row &r, const Row &q, long first, long row) {
    if constexpr (NC > 0) {
      switch (A_) {
        case 2:
          return pair_rows<NC, 2>(nets_[0], r, q, first, row);
        case 3:
          return pair_rows<NC, 3>(nets_[0], r, q, first, row);
        case 4:
          return pair_rows<NC, 4>(nets_[0], r, q, first, row);
        default:
          break;
      }
    }
    step_pairs<NC>(nets_[0], r, q, first, row);
  }

  // A lane of pair_rows: per class its residence times and throughput at
  // the lane's vector and the ring offset of its figures at one job fewer
  // (-1 for none); the innermost class's come from the lane's own last
  // vector, kept in `before` as well as in the ring.  Figures go by twos,
  // a station of an odd count apart (the `tail`s).
  template <std::size_t NC, std::size_t A>
  struct Pane {
    static constexpr std::size_t H = NC / 2, T = NC % 2;
    Twin R[A][H ? H : 1];
    double Rtail[A];
    double X[A], n[A];
    std::ptrdiff_t from[A];
    Twin before[H ? H : 1];
    double before_tail = 0;
    bool has_before = false;
    std::ptrdiff_t at = 0;
  };

  template <std::size_t NC, std::size_t A>
  VORN_INLINE void open_pane(Pane<NC, A> &pane, const Row &r, long t, const double *ring,
                             const double *X, const double *R) const {
    using P = Pane<NC, A>;
    for (std::size_t a = 0; a < A; a++) {
      pane.X[a] = X[a];
      for (std::size_t h = 0; h < P::H; h++) pane.R[a][h] = load_twin(R + a * NC + 2 * h);
      if (P::T) pane.Rtail[a] = R[a * NC + NC - 1];
      pane.n[a] = static_cast<double>(a == 0 ? t : r.n[a]);
      pane.from[a] = a == 0 || r.from[a] < 0 ? -1 : offset_of(r.from[a] + t, NC);
    }
    pane.has_before = t > 0;
    if (pane.has_before) {
      const double *q = ring + offset_of(r.start + t - 1, NC);
      for (std::size_t h = 0; h < P::H; h++) pane.before[h] = load_twin(q + 2 * h);
      if (P::T) pane.before_tail = q[NC - 1];
    }
    pane.at = offset_of(r.start + t, NC);
  }

  template <std::size_t NC, std::size_t A>
  VORN_INLINE static void close_pane(const Pane<NC, A> &pane, double *X, double *R) {
    using P = Pane<NC, A>;
    for (std::size_t a = 0; a < A; a++) {
      X[a] = pane.X[a];
      for (std::size_t h = 0; h < P::H; h++) store_twin(R + a * NC + 2 * h, pane.R[a][h]);
      if (P::T) R[a * NC + NC - 1] = pane.Rtail[a];
    }
  }

  // Class a's residence times from its figures at one job fewer (`prev`
  // by twos and `tail`), summed as constant_residence sums them: the even
  // stations and the odd ones apart, then the two.
  template <std::size_t NC, std::size_t A>
  VORN_INLINE double pane_residence(Pane<NC, A> &pane, std::size_t a, const Twin *prev,
                                    double tail) const {
    using P = Pane<NC, A>;
    const double *D = Dc_.data() + a * NC;
    Twin sum = {0, 0};
#pragma GCC unroll 8
    for (std::size_t h = 0; h < P::H; h++) {
      const Twin one = {1, 1};
      pane.R[a][h] = load_twin(D + 2 * h) * (one + prev[h]);
      sum += pane.R[a][h];
    }
    double even = sum[0];
    if constexpr (P::T != 0) {
      pane.Rtail[a] = D[NC - 1] * (1 + tail);
      even += pane.Rtail[a];
    }
    return even + sum[1];
  }

  // The outer classes of a pane's vector: they do not wait for the
  // lane's last vector.
  template <std::size_t NC, std::size_t A>
  VORN_INLINE void outer_classes(Pane<NC, A> &pane, const double *ring) const {
    using P = Pane<NC, A>;
    for (std::size_t a = A - 1; a > 0; a--) {
      if (pane.from[a] < 0) {
        pane.X[a] = 0;
        continue;
      }
      const double *q = ring + pane.from[a];
      Twin prev[P::H ? P::H : 1];
      for (std::size_t h = 0; h < P::H; h++) prev[h] = load_twin(q + 2 * h);
      const double sum = pane_residence(pane, a, prev, P::T ? q[NC - 1] : 0.0);
      pane.X[a] = pane.n[a] / (fixed_[a] + sum);
      pane.from[a] += std::ptrdiff_t(NC);
    }
  }

  // The innermost class and the queue lengths, which go to the ring and
  // stay in the pane for the next vector.
  template <std::size_t NC, std::size_t A>
  VORN_INLINE void inner_class(Pane<NC, A> &pane, double *ring) const {
    using P = Pane<NC, A>;
    if (pane.has_before) {
      const double sum = pane_residence(pane, 0, pane.before, pane.before_tail);
      pane.X[0] = pane.n[0] / (fixed_[0] + sum);
    } else {
      pane.X[0] = 0;
    }
    double *cur = ring + pane.at;
#pragma GCC unroll 8
    for (std::size_t h = 0; h < P::H; h++) {
      const Twin x = {pane.X[A - 1], pane.X[A - 1]};
      Twin q = x * pane.R[A - 1][h];
      for (std::size_t a = A - 1; a-- > 0;) {
        const Twin y = {pane.X[a], pane.X[a]};
        q += y * pane.R[a][h];
      }
      store_twin(cur + 2 * h, q);
      pane.before[h] = q;
    }
    if constexpr (P::T != 0) {
      double q = pane.X[A - 1] * pane.Rtail[A - 1];
      for (std::size_t a = A - 1; a-- > 0;) q += pane.X[a] * pane.Rtail[a];
      cur[NC - 1] = q;
      pane.before_tail = q;
    }
    pane.has_before = true;
    pane.n[0] += 1;
    pane.at += std::ptrdiff_t(NC);
  }

  template <std::size_t NC, std::size_t A>
  VORN_INLINE void pair_rows(NetworkFigures &net, const Row &r, const Row &q, long first,
                             long row) {
    double *ring = net.ring.data();
    Pane<NC, A> one, two;
    open_pane(one, r, first, ring, net.X.data(), net.Rc.data());
    open_pane(two, q, first - 1, ring, X2_.data(), Rc2_.data());
    for (long t = first; t < row; t++) {
      outer_classes(one, ring);
      outer_classes(two, ring);
      inner_class(one, ring);
      inner_class(two, ring);
    }
    close_pane(one, net.X.data(), net.Rc.data());
    close_pane(two, X2_.data(), Rc2_.data());
  }

  NetworkFigures initial_figures(const Layout &layout) const {
    NetworkFigures net;
    net.layout = &layout;
    net.ring.assign(p_.slots * layout.width, 0.0);
    net.pred.assign(A_, nullptr);
    net.X.assign(A_, 0.0);
    net.Rc.assign(A_ * nc_, 0.0);
    net.Rv.assign(A_ * nv_, 0.0);
    net.without.assign(nv_, 0);
    net.vanishing.assign(A_, false);
    for (std::size_t a = 0; a < A_; a++) {
      double time = fixed_[a];
      for (std::size_t i = 0; i < nc_; i++) time += Dc_[a * nc_ + i];
      for (std::size_t v = 0; v < nv_; v++)
        if (layout.mask >> v & 1) time += Dv_[a * nv_ + v];
      net.vanishing[a] = time == 0;
      net.any_vanishing = net.any_vanishing || time == 0;
    }
    for (std::size_t v = 0; v < nv_; v++) {
      if (!(layout.mask >> v & 1)) continue;
      net.without[v] = layout.mask & ~(1ul << v);  // networks are listed by mask
      net.ring[layout.q[v] + 1] = 1;               // P(0) = 1 with no jobs
    }
    return net;
  }

  // Steps of one vector, as walk_cost counts them.
  double vector_steps() const { return static_cast<double>(A_) * total_width(p_); }

  // One class: the rings hold the vector before and the current one.  Its
  // single row is taken in stretches, between which the check is asked.
  template <std::size_t NC>
  void run_single() {
    constexpr long stretch = 4096;
    const double stretch_steps = static_cast<double>(stretch) * vector_steps();
    Row r;
    r.n.assign(1, 0);
    r.slot.assign(1, -1);
    for (long from = 1; from <= p_.N[0]; from += stretch) {
      if (from > 1) stop_.after(stretch_steps);
      const long to = std::min(p_.N[0], from + stretch - 1);
      for (long t = from; t <= to; t++) {
        r.n[0] = t;
        r.slot[0] = (t - 1) & 1;
        step<NC>(r, t & 1);
      }
    }
    last_ = static_cast<std::size_t>(p_.N[0] & 1);
  }

  long back(long start, long stride) const {
    long slot = start - stride;
    return slot < 0 ? slot + static_cast<long>(p_.slots) : slot;
  }

  template <std::size_t NC>
  void step(const Row &r, long pos) {
    for (std::size_t i : order_) step<NC>(nets_[i], r, pos);
  }

  template <std::size_t NC>
  void step(NetworkFigures &net, const Row &r, long pos) {
    const std::size_t W = net.layout->width;
    // The innermost class last: the others do not wait for the previous vector.
    for (std::size_t a = A_; a-- > 0;) {
      if (r.slot[a] < 0) {
        net.X[a] = 0;
        net.pred[a] = nullptr;
        continue;
      }
      const double *prev = net.ring.data() + static_cast<std::size_t>(r.slot[a]) * W;
      net.pred[a] = prev;
      const double sum =
          constant_residence<NC>(a, prev, net.Rc.data() + a * nc_) + varying_residence(net, a);
      net.X[a] = static_cast<double>(r.n[a]) / (fixed_[a] + sum);
    }
    if (net.any_vanishing) return step_vanishing(net, pos);
    double *cur = net.ring.data() + static_cast<std::size_t>(pos) * W;
    constant_queue_lengths<NC>(net.X.data(), net.Rc.data(), cur);
    for (std::size_t v = 0; v < nv_; v++)
      if (net.layout->mask >> v & 1) update_varying(net, v, cur);
  }

  // The queue lengths with the vanishing classes' infinite throughputs
  // left out (they hold no jobs here).
  void step_vanishing(NetworkFigures &net, long pos) {
    std::vector<double> X = net.X;
    for (std::size_t a = 0; a < A_; a++)
      if (net.vanishing[a]) net.X[a] = 0;
    double *cur = net.ring.data() + static_cast<std::size_t>(pos) * net.layout->width;
    constant_queue_lengths<0>(net.X.data(), net.Rc.data(), cur);
    for (std::size_t v = 0; v < nv_; v++)
      if (net.layout->mask >> v & 1) update_varying(net, v, cur);
    net.X = X;
  }

  // Residence times of class a with one of its jobs fewer (figures at
  // `prev`), summed; the products run in vector registers, and two running
  // sums halve the chain of dependent additions.
  template <std::size_t NC>
  VORN_INLINE double constant_residence(std::size_t a, const double *__restrict prev,
                            double *__restrict R) const {
    const std::size_t nc = NC ? NC : nc_;
    const double *__restrict D = Dc_.data() + a * nc;
    for (std::size_t i = 0; i < nc; i++) R[i] = D[i] * (1 + prev[i]);
    double even = 0, odd = 0;
    std::size_t i = 0;
    for (; i + 1 < nc; i += 2) {
      even += R[i];
      odd += R[i + 1];
    }
    if (i < nc) even += R[i];
    return even + odd;
  }

  double varying_residence(NetworkFigures &net, std::size_t a) const {
    double sum = 0;
    const double *prev = net.pred[a];
    for (std::size_t v = 0; v < nv_; v++) {
      if (!(net.layout->mask >> v & 1)) continue;
      const VaryingStation &s = p_.varying[v];
      const std::size_t q = net.layout->q[v];
      double t = (1 + prev[q]) / s.last;
      for (long i = 0; i + 1 < s.L; i++) t += s.weight[i] * prev[q + 1 + i];
      net.Rv[a * nv_ + v] = Dv_[a * nv_ + v] * t;
      sum += net.Rv[a * nv_ + v];
    }
    return sum;
  }

  // A class without jobs has X = 0, so its stale residence times add 0.
  // The innermost class, whose throughput the next vector waits for, is
  // added last.
  template <std::size_t NC>
  VORN_INLINE void constant_queue_lengths(const double *__restrict X, const double *__restrict Rc,
                              double *__restrict cur) const {
    const std::size_t nc = NC ? NC : nc_;
    const double *__restrict R = Rc + (A_ - 1) * nc;
    for (std::size_t i = 0; i < nc; i++) cur[i] = X[A_ - 1] * R[i];
    for (std::size_t a = A_ - 1; a-- > 0;) {
      const double x = X[a];
      R = Rc + a * nc;
      for (std::size_t i = 0; i < nc; i++) cur[i] += x * R[i];
    }
  }

  // Q; P(j) = (1/r(j)) sum_c D_c X_c P(j-1 | n - e_c) for j = 1..L-2; and
  // P(0 | n) = P(0 | n - e_c) X_c / X_c of the network without the station.
  void update_varying(const NetworkFigures &net, std::size_t v, double *cur) const {
    const VaryingStation &s = p_.varying[v];
    const std::size_t q = net.layout->q[v];
    double Q = 0;
    for (std::size_t a = 0; a < A_; a++) Q += net.X[a] * net.Rv[a * nv_ + v];
    cur[q] = Q;
    for (long j = 1; j <= s.L - 2; j++) {
      double pj = 0;
      for (std::size_t a = 0; a < A_; a++)
        if (net.pred[a]) pj += Dv_[a * nv_ + v] * net.X[a] * net.pred[a][q + j];
      cur[q + 1 + j] = pj / s.rate[j - 1];
    }
    // Any class present gives the same ratio; one that spends no time
    // without the station would divide by infinity.  With only such
    // classes every job is at the station.
    const NetworkFigures &without = nets_[net.without[v]];
    double idle = 0;
    for (std::size_t a = 0; a < A_; a++)
      if (net.pred[a] && !without.vanishing[a]) {
        idle = net.pred[a][q + 1] * (net.X[a] / without.X[a]);
        break;
      }
    cur[q + 1] = idle;
  }

  const Plan &p_;
  const std::size_t A_, nc_, nv_;
  Interruption stop_;
  std::vector<NetworkFigures> nets_;
  std::vector<std::size_t> order_;
  std::vector<double> fixed_, Dc_, Dv_, X2_, Rc2_;
  Lane lanes_[2];
  std::size_t last_ = 0;
  bool side_by_side_ = false;  // a single network, no class vanishing in it
};

// Utilization at the full population: per server at a multi-server
// station, the class's share of the busy probability at a varying one.
Table utilizations(const Dense &m, const Plan &p, const Lattice &lat,
                   const std::vector<double> &X) {
  Table U(m.C, m.K);
  for (std::size_t c = 0; c < m.C; c++)
    for (std::size_t k = 0; k < m.K; k++) U(c, k) = per_server(m, k, X[c] * m.D(k, c));
  for (const ConstantStation &s : p.constant)
    if (utilization_is_busy_share(m, s.k))
      for (std::size_t c = 0; c < m.C; c++) U(c, s.k) = X[c] * m.D(s.k, c) / s.rate;
  for (const VaryingStation &s : p.varying) {
    if (!utilization_is_busy_share(m, s.k)) continue;
    double load = 0;
    for (std::size_t c = 0; c < m.C; c++) load += X[c] * m.D(s.k, c);
    double busy = 1 - lat.idle(static_cast<std::size_t>(&s - p.varying.data()));
    for (std::size_t c = 0; c < m.C; c++)
      U(c, s.k) = load > 0 ? busy * X[c] * m.D(s.k, c) / load : 0;
  }
  return U;
}

}  // namespace

void check_whole_populations(const Dense &m) {
  for (std::size_t c = 0; c < m.C; c++) {
    if (!m.closed[c] || m.population[c] == std::floor(m.population[c])) continue;
    throw Error("class " + quoted_name(m.class_names[c]) + ": population " +
                message_number(m.population[c]) +
                " is not a whole number, which the exact method needs (use "
                "APPROX or LINEARIZER)");
  }
}

// Past 2^53 a double no longer counts the vectors one by one.
constexpr double countable = 9007199254740992.0;

bool within_budgets(const ExactCost &cost, const Options &options) {
  return cost.vectors <= countable && within_memory(cost, options) &&
         cost.steps <= static_cast<double>(options.work_budget);
}

void refuse_exact_budget(const ExactCost &cost, const Options &options, const char *what) {
  refuse_budget(cost, options, what, "population vectors");
}

void refuse_budget(const ExactCost &cost, const Options &options, const char *what,
                   const char *things) {
  const std::string needs =
      std::string(what) + " needs " + message_count(cost.vectors) + " " + things + " and ";
  if (within_memory(cost, options) && cost.steps > static_cast<double>(options.work_budget))
    throw Error(ErrorKind::Budget, needs + message_count(cost.steps) + " steps, more than the work budget of " +
                message_count(static_cast<double>(options.work_budget)) + " steps");
  throw Error(ErrorKind::Budget, needs + message_count(cost.bytes) + " bytes, more than the memory budget of " +
              message_count(static_cast<double>(options.memory_budget)) + " bytes");
}

ExactCost exact_closed_estimate(const Dense &m) {
  Plan p = make_plan(m);
  if (p.networks.empty() || constants_cheaper(m, p, Options{})) return convolution_estimate(m);
  return walk_cost(p);
}

ExactCost exact_closed_estimate(const Dense &m, const Options &options) {
  Plan p = make_plan(m);
  if (walk_fits(m, p, options)) return walk_cost(p);
  const ExactCost c = convolution_estimate(m);
  if (within_budgets(c, options) || p.networks.empty()) return c;
  return walk_cost(p);
}

Result solve_exact_closed(const Dense &m, const Options &options) {
  return solve_exact_closed(m, options, WalkForm::Best);
}

Result solve_exact_closed(const Dense &m, const Options &options, WalkForm form) {
  check_whole_populations(m);
  Plan p = make_plan(m);
  check_budget(m, p, options);
  if (!walk_fits(m, p, options)) return solve_by_convolution(m, options);
  Lattice lat(m, p, options);
  lat.run(form);
  std::vector<double> X(m.C, 0.0);
  Table Q(m.C, m.K), R(m.C, m.K);
  for (std::size_t a = 0; a < p.cls.size(); a++) {
    const std::size_t c = p.cls[a];
    X[c] = lat.X(a);
    for (std::size_t k = 0; k < m.K; k++)
      if (p.delay[k]) R(c, k) = m.D(k, c);
    for (std::size_t i = 0; i < p.constant.size(); i++)
      R(c, p.constant[i].k) = lat.constant_R(a, i);
    for (std::size_t v = 0; v < p.varying.size(); v++) R(c, p.varying[v].k) = lat.varying_R(a, v);
    for (std::size_t k = 0; k < m.K; k++) Q(c, k) = X[c] * R(c, k);
  }
  return assemble(m, X, Q, utilizations(m, p, lat, X), R, Method::Exact, 0, 0);
}

}  // namespace vorn::v2::detail
