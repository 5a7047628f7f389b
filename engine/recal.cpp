// recal.cpp - exact solution of closed classes by RECAL (Conway and
// Georganas, 1986), whose cost grows with the total population and the
// number of stations where jobs queue, not with the product of the
// classes' populations: many classes at a few stations.
//
// The jobs join the network one at a time.  With m a vector of extra jobs
// held at the queueing stations, H(J, m) sums over the placements of the
// jobs J the product over those stations of
//   (n_k + m_k)! / (m_k! r_k(m_k + 1) ... r_k(n_k + m_k))
// times the jobs' demands, a job's think time and the delay stations it
// visits counting as one demand Z_j apart.  One more job j gives
//   H(J + j, m) = Z_j H(J, m)
//                 + sum_k (m_k + 1) / r_k(m_k + 1) D_kj H(J, m + e_k)
// from H(no jobs, m) = 1; H(J, 0) is the normalizing constant.  With all
// jobs but one of class c, H(N - e_c, 0) gives its throughput and
// H(N - e_c, e_k) its queue lengths; those states come from the last job
// of each class added in halves.  Starting instead from [m_k >= 1] sums
// the placements with a job at station k, its probability of being busy;
// that differs from H only where m_k = 0, so only that slice is kept.
//
// Every term is positive, so nothing cancels: each figure is as exact as
// the arithmetic.  Each level |m| keeps its own power of two, and every
// value is checked to stay clear of the ends of a double's range; where
// one would not, the whole is taken again in long double, whose exponent
// reaches much further.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "interruption.h"
#include "solvers.h"
#include "stations.h"

namespace vorn::inline v2::detail {

namespace {

// C(s + d, d): the vectors of d whole numbers of sum at most s (none
// for s < 0).
double count_within(std::size_t d, long s) {
  if (s < 0) return 0;
  double c = 1;
  for (std::size_t i = 1; i <= d; i++)
    c = c * static_cast<double>(s + static_cast<long>(i)) / static_cast<double>(i);
  return c;
}

// ---- The network as the recursion takes it

struct Network {
  std::vector<std::size_t> cls;  // [a]: the classes with jobs
  std::vector<long> N;           // [a]
  long total = 0;
  // Each class's demands scaled by a power of two, exactly, to about 1.
  std::vector<double> alpha;  // [a]
  std::vector<double> Z;      // [a]: think time and delay stations, scaled
  std::vector<std::size_t> station;  // [d]: the stations where jobs queue
  std::vector<double> D;             // [a * M + d], scaled
  // [d][t] = (t + 1) / r(t + 1), t = 0 .. total - 1.
  std::vector<std::vector<double>> weight;
  std::vector<bool> delay;  // [k]
  // The dimensions whose probability of being busy is wanted.
  std::vector<std::size_t> busy;
  std::size_t dims() const { return station.size(); }
};

// Whether station k's utilization is its busy probability shared out and
// that probability differs from the load (a rate that varies below N).
bool wants_busy(const Dense &m, std::size_t k, long N) {
  return utilization_is_busy_share(m, k) && varying_length(m, k, N) > 1;
}

// Which classes and stations take part, without the tables the
// recursion reads (whose length is the population).
Network network_shape(const Dense &m) {
  Network net;
  for (std::size_t c = 0; c < m.C; c++)
    if (m.closed[c] && m.population[c] > 0) {
      net.cls.push_back(c);
      net.N.push_back(static_cast<long>(std::min(m.population[c], 1e15)));
      net.total += net.N.back();
    }
  const double population = static_cast<double>(net.total);
  net.delay.assign(m.K, false);
  for (std::size_t k = 0; k < m.K; k++) {
    net.delay[k] = acts_as_delay(m, k, population);
    if (net.delay[k]) continue;
    bool visited = false;
    for (std::size_t c : net.cls) visited = visited || m.D(k, c) > 0;
    if (!visited) continue;
    if (wants_busy(m, k, net.total)) net.busy.push_back(net.station.size());
    net.station.push_back(k);
  }
  return net;
}

Network make_network(const Dense &m) {
  Network net = network_shape(m);
  const std::size_t A = net.cls.size(), M = net.dims();
  net.alpha.assign(A, 1.0);
  net.Z.assign(A, 0.0);
  net.D.assign(A * M, 0.0);
  for (std::size_t a = 0; a < A; a++) {
    const std::size_t c = net.cls[a];
    double Z = m.think[c];
    for (std::size_t k = 0; k < m.K; k++)
      if (net.delay[k]) Z += m.D(k, c);
    double largest = Z;
    for (std::size_t k : net.station) largest = std::max(largest, m.D(k, c));
    if (largest > 0) net.alpha[a] = std::ldexp(1.0, -std::ilogb(largest));
    net.Z[a] = Z * net.alpha[a];
    for (std::size_t d = 0; d < M; d++)
      net.D[a * M + d] = m.D(net.station[d], c) * net.alpha[a];
  }
  const long weights = std::max(net.total, 1L);
  for (std::size_t k : net.station) {
    std::vector<double> w(static_cast<std::size_t>(weights));
    for (long t = 0; t < weights; t++)
      w[static_cast<std::size_t>(t)] = static_cast<double>(t + 1) / rate_with(m, k, t + 1);
    net.weight.push_back(std::move(w));
  }
  return net;
}

// ---- The vectors m

// C(n, i) for i <= `width`, as whole counts: the ranks of the layout's rows.
class Binomials {
 public:
  Binomials(long n, std::size_t width) : width_(width + 1) {
    table_.assign(static_cast<std::size_t>(n + 1) * width_, 0);
    for (long r = 0; r <= n; r++) {
      at(r, 0) = 1;
      for (std::size_t i = 1; i < width_ && i <= static_cast<std::size_t>(r); i++)
        at(r, i) = at(r - 1, i - 1) + (i < static_cast<std::size_t>(r) ? at(r - 1, i) : 0);
    }
  }
  std::size_t operator()(long n, std::size_t i) const {
    return n < 0 ? 0 : table_[static_cast<std::size_t>(n) * width_ + i];
  }

 private:
  std::size_t &at(long n, std::size_t i) {
    return table_[static_cast<std::size_t>(n) * width_ + i];
  }
  std::size_t width_;
  std::vector<std::size_t> table_;
};

// The vectors m of `dims` >= 1 whole numbers with |m| <= top, in
// lexicographic order with the last innermost: a row (the first dims - 1
// fixed) is contiguous, and m + e_k lies after m.
struct Layout {
  std::size_t dims = 1;
  long top = 0;
  std::size_t entries = 0;
  std::vector<std::size_t> start;    // [row]
  std::vector<long> sum;             // [row]: of its first dims - 1
  std::vector<std::uint32_t> coord;  // [row * (dims - 1) + k]
  // [row * (dims - 1) + k]: the start of the row with coordinate k one
  // more, where the row's sum is below top.
  std::vector<std::size_t> next;

  std::size_t rows() const { return start.size(); }
  std::size_t index(const long *m) const;
  std::size_t rank(const long *prefix) const;

 private:
  friend Layout make_layout(std::size_t dims, long top);
  std::shared_ptr<const Binomials> binomials_;
};

// Rows before `prefix` (dims - 1 coordinates): for each coordinate k, the
// rows whose first k agree and whose k-th is smaller, sum_v C(R - v + d, d)
// over v < p_k, in closed form.
std::size_t Layout::rank(const long *prefix) const {
  const std::size_t P = dims - 1;
  std::size_t r = 0;
  long left = top;
  for (std::size_t k = 0; k < P; k++) {
    const std::size_t d = P - 1 - k;
    const Binomials &C = *binomials_;
    r += C(left + static_cast<long>(d) + 1, d + 1) -
         C(left - prefix[k] + static_cast<long>(d) + 1, d + 1);
    left -= prefix[k];
  }
  return r;
}

std::size_t Layout::index(const long *m) const {
  return start[rank(m)] + static_cast<std::size_t>(m[dims - 1]);
}

// The next prefix in lexicographic order of sum at most top, the last
// coordinate innermost; false after the last.
bool advance(std::vector<long> &p, long &sum, long top) {
  for (std::size_t k = p.size(); k-- > 0;) {
    if (sum < top) {
      p[k]++;
      sum++;
      return true;
    }
    sum -= p[k];
    p[k] = 0;
  }
  return false;
}

Layout make_layout(std::size_t dims, long top) {
  Layout l;
  l.dims = dims;
  l.top = top;
  const std::size_t P = dims - 1;
  l.binomials_ = std::make_shared<const Binomials>(top + static_cast<long>(dims) + 1, dims);
  const std::size_t rows = static_cast<std::size_t>(count_within(P, top) + 0.5);
  l.start.reserve(rows);
  l.sum.reserve(rows);
  l.coord.reserve(rows * P);
  std::vector<long> p(P, 0);
  long s = 0;
  std::size_t at = 0;
  do {
    l.start.push_back(at);
    l.sum.push_back(s);
    for (long x : p) l.coord.push_back(static_cast<std::uint32_t>(x));
    at += static_cast<std::size_t>(top - s + 1);
  } while (advance(p, s, top));
  l.entries = at;
  l.next.assign(rows * P, 0);
  for (std::size_t row = 0; row < rows; row++) {
    if (l.sum[row] >= top) continue;
    for (std::size_t k = 0; k < P; k++) p[k] = l.coord[row * P + k];
    for (std::size_t k = 0; k < P; k++) {
      p[k]++;
      l.next[row * P + k] = l.start[l.rank(p.data())];
      p[k]--;
    }
  }
  return l;
}

// ---- The recursion's state

// H(J, m) over a layout: the true value value[i] 2^scale[j] at level j.
template <class Real>
struct Constants {
  std::shared_ptr<const Layout> layout;
  std::vector<Real> value;
  std::vector<long> scale;  // [j]
  std::vector<long> size;   // [j]: the exponent of level j's largest value
  long top = 0;             // the levels held: 0 .. top
};

// The slice m_i = 0 of the recursion started from [m_i >= 1], at the
// levels of the whole: over the other dimensions, or the one vector 0
// when there are none.
template <class Real>
struct BusySlice {
  std::size_t dim = 0;
  std::vector<std::size_t> other;        // [q]: the whole's dimension of the slice's q-th
  std::shared_ptr<const Layout> layout;  // null without other dimensions
  std::vector<Real> value;
  std::vector<std::size_t> whole;  // [y]: the index in the whole of y's vector with m_i = 1
  bool reached = false;            // a job with demand there has joined (zero before)
};

// Where the values must stay, in units of their level's power of two, for
// none to lose a digit: far enough above the least normal value that a
// product lost below it is nothing beside them, and below a bound such
// that a factor between levels rounded as a subnormal is wrong by less
// than their last digit.  Each step brings the largest value of a level
// to about 1 times the coefficients, so only extreme rates or demands
// come near either end.
template <class Real>
struct Range {
  static constexpr int digits = std::numeric_limits<Real>::digits;
  const Real least = std::ldexp(Real(1), std::numeric_limits<Real>::min_exponent + 2 * digits);
  const Real largest = std::ldexp(Real(1), 2 * digits);
};

// A value left the range: the solve is taken again in long double.
struct OutOfRange {};

template <class Real>
Constants<Real> initial_constants(std::size_t dims, long top) {
  Constants<Real> g;
  g.layout = std::make_shared<const Layout>(make_layout(dims, top));
  g.value.assign(g.layout->entries, Real(1));
  g.scale.assign(static_cast<std::size_t>(top) + 1, 0);
  g.size.assign(static_cast<std::size_t>(top) + 1, 0);
  g.top = top;
  return g;
}

// The values of levels 0 .. top alone, in the order of a layout of that
// top: the rows of `from` of sum at most top, each cut to its first
// top - sum + 1.
template <class Real>
std::vector<Real> values_within(const Layout &from, const std::vector<Real> &values, long top) {
  std::vector<Real> out;
  out.reserve(static_cast<std::size_t>(count_within(from.dims, top) + 0.5));
  for (std::size_t row = 0; row < from.rows(); row++) {
    if (from.sum[row] > top) continue;
    const auto first = values.begin() + static_cast<std::ptrdiff_t>(from.start[row]);
    out.insert(out.end(), first, first + (top - from.sum[row] + 1));
  }
  return out;
}

// The state in a layout of its own top, the values above it let go.
template <class Real>
Constants<Real> shrunk(const Constants<Real> &g) {
  Constants<Real> out;
  out.layout = std::make_shared<const Layout>(make_layout(g.layout->dims, g.top));
  out.value = values_within(*g.layout, g.value, g.top);
  out.scale.assign(g.scale.begin(), g.scale.begin() + g.top + 1);
  out.size.assign(g.size.begin(), g.size.begin() + g.top + 1);
  out.top = g.top;
  return out;
}

// Each slice entry's vector with m_i = 1 in the whole's layout.
template <class Real>
void link_slice(BusySlice<Real> &b, const Layout &whole, long top) {
  std::vector<long> m(whole.dims, 0);
  b.whole.clear();
  if (!b.layout) {
    m[b.dim] = 1;
    b.whole.push_back(whole.index(m.data()));
    return;
  }
  const Layout &l = *b.layout;
  const std::size_t P = l.dims - 1;
  b.whole.reserve(l.entries);
  for (std::size_t row = 0; row < l.rows(); row++) {
    for (std::size_t q = 0; q < P; q++) m[b.other[q]] = l.coord[row * P + q];
    m[b.dim] = 1;
    for (long t = 0; t <= l.top - l.sum[row]; t++) {
      m[b.other[P]] = t;
      // Past the whole's top the entry is never read.
      b.whole.push_back(l.sum[row] + t + 1 <= top ? whole.index(m.data()) : 0);
    }
  }
}

template <class Real>
BusySlice<Real> initial_slice(std::size_t dim, const Layout &whole) {
  BusySlice<Real> b;
  b.dim = dim;
  for (std::size_t d = 0; d < whole.dims; d++)
    if (d != dim) b.other.push_back(d);
  if (!b.other.empty())
    b.layout = std::make_shared<const Layout>(make_layout(b.other.size(), whole.top));
  b.value.assign(b.layout ? b.layout->entries : 1, Real(0));
  link_slice(b, whole, whole.top);
  return b;
}

// The slice in a layout of the whole's top, linked to the whole's new
// layout.
template <class Real>
BusySlice<Real> shrunk(const BusySlice<Real> &b, const Layout &whole, long top) {
  BusySlice<Real> out;
  out.dim = b.dim;
  out.other = b.other;
  out.reached = b.reached;
  if (b.layout) {
    out.layout = std::make_shared<const Layout>(make_layout(b.layout->dims, top));
    out.value = values_within(*b.layout, b.value, top);
  } else {
    out.value = b.value;
  }
  link_slice(out, whole, top);
  return out;
}

// ---- One job joining

// The multipliers of one step: per level j, that of H(J, m) at level j
// (Z scaled) and that of the level above, each bringing its level's
// power of two to the new one; per dimension d and m_d = t, D_d (t + 1) /
// r_d(t + 1).
template <class Real>
struct Step {
  std::vector<Real> same, above;
  std::vector<std::vector<Real>> d;  // [dim][t]
  std::vector<long> scale;           // [j]: the new level's power of two
  std::vector<Real> largest, least;  // [j]
};

template <class Real>
Real power_of_two(long e) {
  return std::ldexp(Real(1), static_cast<int>(e));
}

template <class Real>
void prepare(const Network &net, std::size_t a, const Constants<Real> &g, Step<Real> &s) {
  const long L = g.top;
  const std::size_t M = net.dims();
  s.d.resize(M);
  for (std::size_t dim = 0; dim < M; dim++) {
    s.d[dim].resize(static_cast<std::size_t>(L));
    const Real D = Real(net.D[a * M + dim]);
    for (long t = 0; t < L; t++) s.d[dim][t] = D * Real(net.weight[dim][t]);
  }
  s.same.resize(static_cast<std::size_t>(L));
  s.above.resize(static_cast<std::size_t>(L));
  s.scale.resize(static_cast<std::size_t>(L));
  s.largest.assign(static_cast<std::size_t>(L), Real(0));
  s.least.assign(static_cast<std::size_t>(L), std::numeric_limits<Real>::infinity());
  // Differences beyond this take the factor to zero or below the least
  // normal value alike.
  constexpr long far = -(std::numeric_limits<Real>::max_exponent * 4);
  constexpr long none = std::numeric_limits<long>::min() / 4;
  const Real Z = Real(net.Z[a]);
  // The largest coefficient of each dimension at a level j, where no
  // coordinate passes j; the new level's power of two is that of its
  // largest term, so that its values stay near 1 whatever the rates.
  std::vector<Real> largest_d(M, Real(0));
  for (long j = 0; j < L; j++) {
    Real coefficients = 0;
    for (std::size_t dim = 0; dim < M; dim++) {
      largest_d[dim] = std::max(largest_d[dim], s.d[dim][j]);
      coefficients += largest_d[dim];
    }
    const long here = Z > 0 ? g.scale[j] + g.size[j] + std::ilogb(Z) : none;
    const long up = coefficients > 0
                        ? g.scale[j + 1] + g.size[j + 1] + std::ilogb(coefficients)
                        : none;
    const long to = std::max(here, up);
    s.scale[j] = to;
    s.same[j] = Z * power_of_two<Real>(std::max(far, g.scale[j] - to));
    s.above[j] = power_of_two<Real>(std::max(far, g.scale[j + 1] - to));
  }
}

// One row of the state after the job, in place and forwards: each value
// reads the next one in its row and those of the rows after it (up[q],
// one more in coordinate q) before either is written, so the loop may
// run in vector registers.  P: the dimensions before the row's, or
// `any` for a count given at run time.
constexpr std::size_t any = ~std::size_t{0};

template <class Real, std::size_t P>
struct RowStep {
  Real *v;
  const Real *last, *same, *above;
  const Real *k;
  const Real *const *up;
  Real *largest, *least;
  std::size_t dims_before;

  void run(long len) const {
    const std::size_t n = P == any ? dims_before : P;
    Real kq[P == any || P == 0 ? 1 : P];
    const Real *uq[P == any || P == 0 ? 1 : P];
    if constexpr (P != any)
      for (std::size_t q = 0; q < P; q++) {
        kq[q] = k[q];
        uq[q] = up[q];
      }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
    for (long t = 0; t < len; t++) {
      Real acc = last[t] * v[t + 1];
      if constexpr (P == any) {
        for (std::size_t q = 0; q < n; q++) acc += k[q] * up[q][t];
      } else {
        for (std::size_t q = 0; q < P; q++) acc += kq[q] * uq[q][t];
      }
      const Real x = same[t] * v[t] + above[t] * acc;
      v[t] = x;
      largest[t] = largest[t] < x ? x : largest[t];
      least[t] = x < least[t] ? x : least[t];
    }
  }
};

// Levels 0 .. top - 1 of the state after the job, row by row in order,
// so that m + e_k is read before it is written.  The largest and least
// value of each level go to s.largest and s.least.
template <class Real, std::size_t P>
void step_rows(Constants<Real> &g, Step<Real> &s, Interruption &stop) {
  const Layout &l = *g.layout;
  const std::size_t before = l.dims - 1;
  const long L = g.top;
  Real *value = g.value.data();
  std::vector<Real> k(before + 1);
  std::vector<const Real *> up(before + 1);
  RowStep<Real, P> row_step{nullptr, s.d[before].data(), nullptr, nullptr, k.data(), up.data(),
                            nullptr, nullptr, before};
  for (std::size_t row = 0; row < l.rows(); row++) {
    const long sum = l.sum[row];
    if (sum >= L) continue;
    for (std::size_t q = 0; q < before; q++) {
      k[q] = s.d[q][l.coord[row * before + q]];
      up[q] = value + l.next[row * before + q];
    }
    row_step.v = value + l.start[row];
    row_step.same = s.same.data() + sum;
    row_step.above = s.above.data() + sum;
    row_step.largest = s.largest.data() + sum;
    row_step.least = s.least.data() + sum;
    row_step.run(L - sum);
    stop.after(static_cast<double>(L - sum) * static_cast<double>(before + 2));
  }
}

// The rows compiled for each small number of dimensions, so that their
// loops have a known length.
template <class Real>
void step_whole(Constants<Real> &g, Step<Real> &s, Interruption &stop) {
  switch (g.layout->dims - 1) {
    case 0:
      return step_rows<Real, 0>(g, s, stop);
    case 1:
      return step_rows<Real, 1>(g, s, stop);
    case 2:
      return step_rows<Real, 2>(g, s, stop);
    case 3:
      return step_rows<Real, 3>(g, s, stop);
    case 4:
      return step_rows<Real, 4>(g, s, stop);
    case 5:
      return step_rows<Real, 5>(g, s, stop);
    case 6:
      return step_rows<Real, 6>(g, s, stop);
    case 7:
      return step_rows<Real, 7>(g, s, stop);
    default:
      return step_rows<Real, any>(g, s, stop);
  }
}

// The busy slice of dimension b.dim after the job, from the whole before
// it; the least value returned.
template <class Real>
Real step_slice(BusySlice<Real> &b, const Constants<Real> &g, const Step<Real> &s) {
  const long L = g.top;
  const Real into = s.d[b.dim][0];
  const Real *whole = g.value.data();
  if (!b.layout) {
    b.value[0] = s.same[0] * b.value[0] + s.above[0] * (into * whole[b.whole[0]]);
    return b.value[0];
  }
  const Layout &l = *b.layout;
  const std::size_t P = l.dims - 1;
  const Real *last = s.d[b.other[P]].data();
  Real *value = b.value.data();
  Real least = std::numeric_limits<Real>::infinity();
  std::vector<Real> k(P);
  std::vector<const Real *> up(P);
  for (std::size_t row = 0; row < l.rows(); row++) {
    const long sum = l.sum[row];
    if (sum >= L) continue;
    for (std::size_t q = 0; q < P; q++) {
      k[q] = s.d[b.other[q]][l.coord[row * P + q]];
      up[q] = value + l.next[row * P + q];
    }
    Real *v = value + l.start[row];
    const std::size_t *at = b.whole.data() + l.start[row];
    const Real *same = s.same.data() + sum, *above = s.above.data() + sum;
    for (long t = 0; t < L - sum; t++) {
      Real acc = last[t] * v[t + 1];
      for (std::size_t q = 0; q < P; q++) acc += k[q] * up[q][t];
      acc += into * whole[at[t]];
      v[t] = same[t] * v[t] + above[t] * acc;
      least = std::min(least, v[t]);
    }
  }
  return least;
}

// Class a's job joins the state and its busy slices.
template <class Real>
void add_job(const Network &net, std::size_t a, Constants<Real> &g,
             std::vector<BusySlice<Real>> &slices, Step<Real> &s, Interruption &stop) {
  const Range<Real> range;
  prepare(net, a, g, s);
  for (BusySlice<Real> &b : slices) {
    const Real least = step_slice(b, g, s);
    b.reached = b.reached || net.D[a * net.dims() + b.dim] > 0;
    if (b.reached && !(least >= range.least)) throw OutOfRange{};
  }
  step_whole(g, s, stop);
  g.top--;
  for (long j = 0; j <= g.top; j++) {
    if (!(s.largest[j] <= range.largest) || !(s.least[j] >= range.least)) throw OutOfRange{};
    g.scale[j] = s.scale[j];
    g.size[j] = std::ilogb(s.largest[j]);
  }
}

// ---- The last jobs, in halves

// Class a's constants with all jobs but one of its own: H(N - e_a, 0)
// and H(N - e_a, e_d), as values and powers of two.
template <class Real>
struct AllButOne {
  Real empty = 0;
  long empty_scale = 0;
  std::vector<Real> one;  // [d]
  long one_scale = 0;
};

template <class Real>
class Tail {
 public:
  Tail(const Network &net, Interruption &stop, std::vector<AllButOne<Real>> &out)
      : net_(net), stop_(stop), out_(out) {}

  // g holds every job but the last of each class in last[lo, hi).
  void run(Constants<Real> g, const std::vector<std::size_t> &last, std::size_t lo,
           std::size_t hi) {
    if (hi - lo == 1) return record(g, last[lo]);
    const std::size_t mid = lo + (hi - lo) / 2;
    Constants<Real> left = g;
    for (std::size_t i = mid; i < hi; i++) join(left, last[i]);
    run(shrunk(left), last, lo, mid);
    left = {};
    for (std::size_t i = lo; i < mid; i++) join(g, last[i]);
    run(shrunk(g), last, mid, hi);
  }

 private:
  void join(Constants<Real> &g, std::size_t a) { add_job(net_, a, g, none_, step_, stop_); }

  void record(const Constants<Real> &g, std::size_t a) {
    AllButOne<Real> &r = out_[a];
    const Layout &l = *g.layout;
    std::vector<long> m(l.dims, 0);
    r.empty = g.value[l.index(m.data())];
    r.empty_scale = g.scale[0];
    r.one.resize(l.dims);
    for (std::size_t d = 0; d < l.dims; d++) {
      m[d] = 1;
      r.one[d] = g.value[l.index(m.data())];
      m[d] = 0;
    }
    r.one_scale = g.scale[1];
  }

  const Network &net_;
  Interruption &stop_;
  std::vector<AllButOne<Real>> &out_;
  std::vector<BusySlice<Real>> none_;
  Step<Real> step_;
};

// What the figures need: the constant at N, each class's at N - e_c, and
// each busy slice's at N.
template <class Real>
struct AtFullPopulation {
  Real whole = 0;
  long scale = 0;
  std::vector<AllButOne<Real>> less;  // [a]
  std::vector<Real> busy;             // [i] of net.busy, in units of 2^scale
};

template <class Real>
AtFullPopulation<Real> recursion(const Network &net, const Options &options) {
  Interruption stop(options);
  const std::size_t A = net.cls.size(), M = net.dims();
  Constants<Real> g = initial_constants<Real>(M, net.total);
  std::vector<BusySlice<Real>> slices;
  for (std::size_t d : net.busy) slices.push_back(initial_slice<Real>(d, *g.layout));
  Step<Real> s;
  for (std::size_t a = 0; a < A; a++)
    for (long n = 1; n < net.N[a]; n++) add_job(net, a, g, slices, s, stop);
  // One job of each class left: the state and its slices shrunk to their
  // A levels, the big arrays let go.
  g = shrunk(g);
  for (BusySlice<Real> &b : slices) b = shrunk(b, *g.layout, g.top);
  AtFullPopulation<Real> out;
  out.less.resize(A);
  std::vector<std::size_t> last(A);
  for (std::size_t a = 0; a < A; a++) last[a] = a;
  Tail<Real>(net, stop, out.less).run(g, last, 0, A);
  for (std::size_t a = 0; a < A; a++) add_job(net, a, g, slices, s, stop);
  out.whole = g.value[0];
  out.scale = g.scale[0];
  for (const BusySlice<Real> &b : slices) out.busy.push_back(b.value[0]);
  return out;
}

// x 2^e as a double, x a ratio of two values within the range.
template <class Real>
double scaled(Real x, long e) {
  return static_cast<double>(x * power_of_two<Real>(e));
}

struct Figures {
  std::vector<double> X;             // [a]
  std::vector<std::vector<double>> Q;  // [a][d]
  std::vector<double> busy;          // [i] of net.busy
};

template <class Real>
Figures figures_in(const Network &net, const Options &options) {
  const AtFullPopulation<Real> at = recursion<Real>(net, options);
  const std::size_t A = net.cls.size(), M = net.dims();
  Figures f;
  for (std::size_t a = 0; a < A; a++) {
    const AllButOne<Real> &less = at.less[a];
    const double n = static_cast<double>(net.N[a]);
    f.X.push_back(n * net.alpha[a] * scaled(less.empty / at.whole, less.empty_scale - at.scale));
    std::vector<double> Q(M);
    for (std::size_t d = 0; d < M; d++)
      Q[d] = net.D[a * M + d] * net.weight[d][0] * n *
             scaled(less.one[d] / at.whole, less.one_scale - at.scale);
    f.Q.push_back(std::move(Q));
  }
  for (const Real &b : at.busy) f.busy.push_back(static_cast<double>(b / at.whole));
  return f;
}

// ---- The cost

struct Shape {
  std::size_t M = 0, A = 0, busy = 0;
  long N = 0;
};

Shape recal_shape(const Network &net) {
  return {net.dims(), net.cls.size(), net.busy.size(), net.total};
}

// Steps of `jobs` jobs joining a state of top `top`: per job, each value
// of the levels below the top takes one product per dimension and the
// think time's (those of the busy slices likewise).  Summed over the
// tops T from top - jobs + 1 to top, C(T - 1 + M, M) = C(top + M, M + 1)
// - C(top - jobs + M, M + 1).
double joining_steps(const Shape &s, long top, long jobs) {
  auto values = [&](std::size_t M) {
    return count_within(M + 1, top - 1) - count_within(M + 1, top - jobs - 1);
  };
  double steps = values(s.M);
  if (s.M > 1) steps += static_cast<double>(s.busy) * values(s.M - 1);
  return steps * static_cast<double>(s.M + 1);
}

// The halving of the last jobs, pending of them at a state of that top.
double tail_steps(const Shape &s, long pending) {
  if (pending <= 1) return 0;
  const long half = pending / 2;
  return joining_steps(s, pending, pending - half) + tail_steps(s, half) +
         joining_steps(s, pending, half) + tail_steps(s, pending - half);
}

// Bytes of a layout: its values (of `bytes` each) and its rows' starts,
// sums, coordinates and neighbours.
double layout_bytes(std::size_t dims, long top, double bytes) {
  const double rows = count_within(dims - 1, top);
  const double binomials = static_cast<double>(top + static_cast<long>(dims) + 2) *
                           static_cast<double>(dims + 1) * 8;
  return count_within(dims, top) * bytes + rows * (16 + 12 * static_cast<double>(dims - 1)) +
         binomials;
}

// The values held at once at the start (the busy slices with the index
// of each entry's vector in the whole), the copies the halving holds at
// the state of A levels, and every step; `value` bytes a value.
ExactCost cost_of(const Shape &s, double value) {
  ExactCost e;
  if (s.A == 0 || s.M == 0) return e;
  const long A = static_cast<long>(s.A);
  e.vectors = count_within(s.M, s.N);
  e.bytes = layout_bytes(s.M, s.N, value) + 3 * layout_bytes(s.M, A, value);
  if (s.M > 1) e.bytes += static_cast<double>(s.busy) * layout_bytes(s.M - 1, s.N, value + 8);
  e.steps = joining_steps(s, s.N, s.N - A) + tail_steps(s, A) + joining_steps(s, A, A);
  return e;
}

// In double, or where a value would leave its range in long double,
// whose values take more room.
Figures recal_figures(const Network &net, const Options &options, RecalPrecision precision) {
  try {
    if (precision == RecalPrecision::Best) return figures_in<double>(net, options);
  } catch (const OutOfRange &) {
  }
  const char *const beyond =
      "RECAL: the model's normalizing constants reach beyond the range of long double; use "
      "EXACT or AUTO";
  // Where long double is a double, as on some platforms, nothing is gained.
  if constexpr (std::numeric_limits<long double>::max_exponent <=
                std::numeric_limits<double>::max_exponent)
    throw Error(beyond);
  const ExactCost extended = cost_of(recal_shape(net), sizeof(long double));
  if (!within_budgets(extended, options))
    refuse_budget(extended, options, "RECAL in long double", "normalizing constants");
  try {
    return figures_in<long double>(net, options);
  } catch (const OutOfRange &) {
    throw Error(beyond);
  }
}

}  // namespace

ExactCost recal_estimate(const Dense &m) {
  return cost_of(recal_shape(network_shape(m)), sizeof(double));
}

Result solve_recal(const Dense &m, const Options &options) {
  return solve_recal(m, options, RecalPrecision::Best);
}

Result solve_recal(const Dense &m, const Options &options, RecalPrecision precision) {
  check_whole_populations(m);
  const ExactCost cost = recal_estimate(m);
  if (!within_budgets(cost, options))
    refuse_budget(cost, options, "RECAL", "normalizing constants");
  const Network net = make_network(m);
  const std::size_t A = net.cls.size(), M = net.dims();
  std::vector<double> X(m.C, 0.0);
  Table Q(m.C, m.K), U(m.C, m.K), R(m.C, m.K);
  Figures f;
  if (M == 0) {
    // Only delays: each class at its own pace.
    for (std::size_t a = 0; a < A; a++)
      f.X.push_back(static_cast<double>(net.N[a]) * net.alpha[a] / net.Z[a]);
  } else if (A > 0) {
    f = recal_figures(net, options, precision);
  }
  for (std::size_t a = 0; a < A; a++) {
    const std::size_t c = net.cls[a];
    X[c] = f.X[a];
    for (std::size_t k = 0; k < m.K; k++)
      if (net.delay[k]) {
        R(c, k) = m.D(k, c);
        Q(c, k) = X[c] * m.D(k, c);
      }
    for (std::size_t d = 0; d < M; d++) {
      const std::size_t k = net.station[d];
      Q(c, k) = f.Q[a][d];
      R(c, k) = Q(c, k) / X[c];
    }
  }
  for (std::size_t k = 0; k < m.K; k++)
    for (std::size_t c = 0; c < m.C; c++) U(c, k) = per_server(m, k, X[c] * m.D(k, c));
  for (std::size_t d = 0; d < M; d++) {
    const std::size_t k = net.station[d];
    if (!utilization_is_busy_share(m, k)) continue;
    const auto i = std::find(net.busy.begin(), net.busy.end(), d);
    if (i == net.busy.end()) {
      for (std::size_t c = 0; c < m.C; c++) U(c, k) = X[c] * m.D(k, c) / rate_with(m, k, 1);
      continue;
    }
    const double busy = f.busy[static_cast<std::size_t>(i - net.busy.begin())];
    double load = 0;
    for (std::size_t c = 0; c < m.C; c++) load += X[c] * m.D(k, c);
    for (std::size_t c = 0; c < m.C; c++)
      U(c, k) = load > 0 ? busy * X[c] * m.D(k, c) / load : 0;
  }
  return assemble(m, X, Q, U, R, Method::Recal, 0, 0);
}

}  // namespace vorn::v2::detail
