// convolution.cpp - exact solution of closed classes by normalizing
// constants, for any number of multi-server and load-dependent stations.
// The product form's constant G(n) over the population lattice is built
// by convolving the stations' factors one at a time; every term is
// positive, so nothing cancels.  Each level |n| of an array keeps its own
// power of two, which holds the values within range at any population.
// A station whose rate is constant from L jobs on is convolved in time
// linear in the lattice: with T(n) the terms of at least L jobs there,
//   T(n) = (1/r(L)) sum_c D_c T(n - e_c) + sum_{|m| = L} F(m) G(n - m).
// A station's figures come from the constant of the network without it,
// and those networks are built by halving the set of stations, so that
// S stations cost about S log2 S convolutions.
#include "convolution.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "interruption.h"
#include "stations.h"

namespace vorn::inline v2::detail {

namespace {

// The exponent of a level that holds no positive value.
constexpr int none = INT_MIN / 4;

// 2^d for d <= 0, without a call: 0 once the factor underflows.
double pow2(int d) {
  if (d < -1020) return 0.0;
  // memcpy rather than std::bit_cast, which the WebAssembly build's library lacks.
  const std::uint64_t bits = static_cast<std::uint64_t>(d + 1023) << 52;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The population lattice of the classes with jobs, in mixed radix with
// the first class innermost, and its vectors listed level by level.
struct Grid {
  std::vector<std::size_t> cls;  // [a]
  std::vector<long> N, stride;   // [a]
  std::size_t V = 1;
  long total = 0;
  std::vector<std::size_t> order;  // vectors by level
  std::vector<std::size_t> start;  // [t]: first of level t in `order`, t = 0..total+1

  void coords(std::size_t i, long *n) const {
    for (std::size_t a = cls.size(); a-- > 0;) {
      n[a] = static_cast<long>(i / static_cast<std::size_t>(stride[a]));
      i %= static_cast<std::size_t>(stride[a]);
    }
  }
};

struct Shape {
  double vectors = 1;
  long total = 0;
  std::size_t classes = 0;
};

Shape lattice_shape(const Dense &m) {
  Shape s;
  for (std::size_t c = 0; c < m.C; c++)
    if (m.closed[c] && m.population[c] > 0) {
      s.vectors *= m.population[c] + 1;
      s.total += static_cast<long>(std::min(m.population[c], 1e15));
      s.classes++;
    }
  return s;
}

// The vectors of at most L jobs in all over `classes` classes, C(L + A, A),
// and no more than the lattice holds.
double support_size(const Shape &s, long L) {
  double count = 1;
  for (std::size_t a = 1; a <= s.classes; a++)
    count = count * static_cast<double>(L + static_cast<long>(a)) / static_cast<double>(a);
  return std::min(count, s.vectors);
}

Grid make_grid(const Dense &m) {
  Grid g;
  double stride = 1;
  for (std::size_t c = 0; c < m.C; c++)
    if (m.closed[c] && m.population[c] > 0) {
      g.cls.push_back(c);
      g.N.push_back(static_cast<long>(m.population[c]));
      g.stride.push_back(static_cast<long>(stride));
      stride *= m.population[c] + 1;
      g.total += g.N.back();
    }
  g.V = static_cast<std::size_t>(stride);
  std::vector<std::size_t> count(static_cast<std::size_t>(g.total) + 2, 0);
  std::vector<long> n(g.cls.size(), 0);
  std::vector<std::uint32_t> level(g.V);
  for (std::size_t i = 0; i < g.V; i++) {
    long t = 0;
    for (long x : n) t += x;
    level[i] = static_cast<std::uint32_t>(t);
    count[static_cast<std::size_t>(t) + 1]++;
    for (std::size_t a = 0; a < n.size() && ++n[a] > g.N[a]; a++) n[a] = 0;
  }
  for (std::size_t t = 1; t < count.size(); t++) count[t] += count[t - 1];
  g.start = count;
  g.order.resize(g.V);
  for (std::size_t i = 0; i < g.V; i++) g.order[count[level[i]]++] = i;
  return g;
}

// Values over the lattice, the true one v[i] 2^e[|i|].
struct Scaled {
  std::vector<double> v;
  std::vector<int> e;
};

Scaled zeros(const Grid &g) {
  return {std::vector<double>(g.V, 0.0),
          std::vector<int>(static_cast<std::size_t>(g.total) + 1, none)};
}

// Brings level t's largest value into [0.5, 1), its exponent from `ref`.
void normalize_level(const Grid &g, Scaled &s, long t, int ref) {
  double largest = 0;
  for (std::size_t j = g.start[t]; j < g.start[t + 1]; j++)
    largest = std::max(largest, s.v[g.order[j]]);
  if (!(largest > 0) || ref == none) {
    s.e[t] = none;
    return;
  }
  int shift = 0;
  std::frexp(largest, &shift);
  const double factor = std::ldexp(1.0, -shift);
  for (std::size_t j = g.start[t]; j < g.start[t + 1]; j++) s.v[g.order[j]] *= factor;
  s.e[t] = ref + shift;
}

// A station as the convolution takes it: rates r(1..L), r(L) from L on,
// and the classes' demands there (scaled, by lattice class).
struct Factor {
  std::size_t k = 0;
  long L = 1;
  std::vector<double> r;  // [j-1]
  std::vector<double> D;  // [a]
};

// The product-form factor of one station up to level `upto`:
// F(m) = (1 / r(|m|)) sum_c D_c F(m - e_c).
Scaled station_factor(const Grid &g, const Factor &f, long upto) {
  Scaled F = zeros(g);
  F.v[0] = 1;
  F.e[0] = 0;
  std::vector<long> n(g.cls.size());
  for (long t = 1; t <= upto; t++) {
    const double r = f.r[static_cast<std::size_t>(std::min(t, f.L) - 1)];
    for (std::size_t j = g.start[t]; j < g.start[t + 1]; j++) {
      const std::size_t i = g.order[j];
      g.coords(i, n.data());
      double x = 0;
      for (std::size_t a = 0; a < n.size(); a++)
        if (n[a] > 0) x += f.D[a] * F.v[i - static_cast<std::size_t>(g.stride[a])];
      F.v[i] = x / r;
    }
    normalize_level(g, F, t, F.e[t - 1]);
  }
  return F;
}

// The think times and the stations where nobody waits, as one factor:
// prod_c Z_c^{n_c} / n_c!.
Scaled delay_factor(const Grid &g, const std::vector<double> &Z) {
  Scaled G = zeros(g);
  const std::size_t A = g.cls.size();
  // Per class, Z^j / j! as a mantissa and a power of two.
  std::vector<std::vector<double>> mant(A);
  std::vector<std::vector<int>> expo(A);
  for (std::size_t a = 0; a < A; a++) {
    double x = 1;
    int e = 0;
    for (long j = 0; j <= g.N[a]; j++) {
      if (j > 0) {
        int s = 0;
        x = std::frexp(x * Z[a] / static_cast<double>(j), &s);
        e += s;
      }
      mant[a].push_back(x);
      expo[a].push_back(x > 0 ? e : none);
    }
  }
  std::vector<long> n(A);
  std::vector<int> ex(g.V, none);
  for (long t = 0; t <= g.total; t++) {
    int ref = none;
    for (std::size_t j = g.start[t]; j < g.start[t + 1]; j++) {
      const std::size_t i = g.order[j];
      g.coords(i, n.data());
      double x = 1;
      int e = 0;
      for (std::size_t a = 0; a < A; a++) {
        x *= mant[a][static_cast<std::size_t>(n[a])];
        e = expo[a][static_cast<std::size_t>(n[a])] == none
                ? none
                : e + expo[a][static_cast<std::size_t>(n[a])];
        if (e == none) break;
      }
      G.v[i] = e == none ? 0 : x;
      ex[i] = e == none ? none : e;
      ref = std::max(ref, ex[i]);
    }
    for (std::size_t j = g.start[t]; j < g.start[t + 1]; j++) {
      const std::size_t i = g.order[j];
      G.v[i] = ex[i] == none ? 0 : G.v[i] * pow2(ex[i] - ref);
    }
    normalize_level(g, G, t, ref);
  }
  return G;
}

// The vectors m with |m| = j <= L, with their coordinates, for the sums
// over m <= n.
struct Support {
  std::vector<std::vector<std::size_t>> index;  // [j]
  std::vector<std::vector<long>> coords;        // [j]: A per vector
};

Support support(const Grid &g, long L) {
  Support s;
  const std::size_t A = g.cls.size();
  std::vector<long> n(A);
  for (long j = 0; j <= std::min(L, g.total); j++) {
    s.index.emplace_back();
    s.coords.emplace_back();
    for (std::size_t x = g.start[j]; x < g.start[j + 1]; x++) {
      g.coords(g.order[x], n.data());
      s.index.back().push_back(g.order[x]);
      s.coords.back().insert(s.coords.back().end(), n.begin(), n.end());
    }
  }
  return s;
}

bool within(const long *m, const long *n, std::size_t A) {
  for (std::size_t a = 0; a < A; a++)
    if (m[a] > n[a]) return false;
  return true;
}

// sum over |m| = j, m <= n, of F(m) G(n - m), unscaled.
double level_sum(const Support &s, const Scaled &F, const Scaled &G, long j, std::size_t i,
                 const long *n, std::size_t A) {
  const std::vector<std::size_t> &idx = s.index[static_cast<std::size_t>(j)];
  const long *mc = s.coords[static_cast<std::size_t>(j)].data();
  double x = 0;
  for (std::size_t q = 0; q < idx.size(); q++, mc += A)
    if (within(mc, n, A)) x += F.v[idx[q]] * G.v[i - idx[q]];
  return x;
}

// G convolved with station f's factor, the check asked between levels.
Scaled convolve(const Grid &g, const Scaled &G, const Factor &f, Scaled &T, Interruption &stop) {
  const std::size_t A = g.cls.size();
  const long L = std::min(f.L, std::max(g.total, 1L));
  const Scaled F = station_factor(g, f, L);
  const Support s = support(g, L);
  const double last = f.r[static_cast<std::size_t>(L - 1)];
  Scaled out = zeros(g);
  std::fill(T.e.begin(), T.e.end(), none);
  std::vector<long> n(A);
  std::vector<double> scale(static_cast<std::size_t>(L) + 1);
  for (long t = 0; t <= g.total; t++) {
    const std::size_t from = g.start[t], to = g.start[t + 1];
    stop.after(static_cast<double>(to - from) * static_cast<double>(L + 1));
    int refT = none;
    if (t >= L) {
      const int eT = t > L ? T.e[t - 1] : none,
                eFG = F.e[L] == none || G.e[t - L] == none ? none : F.e[L] + G.e[t - L];
      refT = std::max(eT, eFG);
      const double sT = eT == none ? 0 : pow2(eT - refT) / last;
      const double sFG = eFG == none ? 0 : pow2(eFG - refT);
      for (std::size_t j = from; j < to; j++) {
        const std::size_t i = g.order[j];
        g.coords(i, n.data());
        double x = 0;
        if (t > L)
          for (std::size_t a = 0; a < A; a++)
            if (n[a] > 0) x += f.D[a] * T.v[i - static_cast<std::size_t>(g.stride[a])];
        T.v[i] = x * sT + (sFG > 0 ? level_sum(s, F, G, L, i, n.data(), A) * sFG : 0);
      }
      normalize_level(g, T, t, refT);
    }
    const long top = std::min(L - 1, t);
    int ref = t >= L ? T.e[t] : none;
    for (long j = 0; j <= top; j++)
      if (F.e[j] != none && G.e[t - j] != none) ref = std::max(ref, F.e[j] + G.e[t - j]);
    if (ref == none) continue;
    for (long j = 0; j <= top; j++)
      scale[static_cast<std::size_t>(j)] =
          F.e[j] == none || G.e[t - j] == none ? 0 : pow2(F.e[j] + G.e[t - j] - ref);
    const double sT = t >= L && T.e[t] != none ? pow2(T.e[t] - ref) : 0;
    for (std::size_t x = from; x < to; x++) {
      const std::size_t i = g.order[x];
      g.coords(i, n.data());
      double y = sT > 0 ? T.v[i] * sT : 0;
      for (long j = 0; j <= top; j++)
        if (scale[static_cast<std::size_t>(j)] > 0)
          y += level_sum(s, F, G, j, i, n.data(), A) * scale[static_cast<std::size_t>(j)];
      out.v[i] = y;
    }
    normalize_level(g, out, t, ref);
  }
  return out;
}

// What a station's figures at the full population N need: the sums over
// m <= N of F(m) G-(N - m), with G- the network without the station,
// weighted by 1, by m_c, and by |m| = j for the marginal.
struct Sums {
  double G = 0;                  // G(N), in units of 2^ref
  std::vector<double> Q;         // [a]
  std::vector<double> marginal;  // [j]
  double busy = 0;               // m != 0
};

Sums full_population_sums(const Grid &g, const Scaled &F, const Scaled &Gm) {
  const std::size_t A = g.cls.size(), last = g.V - 1;
  int ref = none;
  for (long j = 0; j <= g.total; j++)
    if (F.e[j] != none && Gm.e[g.total - j] != none)
      ref = std::max(ref, F.e[j] + Gm.e[g.total - j]);
  Sums s;
  s.Q.assign(A, 0.0);
  s.marginal.assign(static_cast<std::size_t>(g.total) + 1, 0.0);
  std::vector<long> n(A);
  for (long j = 0; j <= g.total; j++) {
    if (F.e[j] == none || Gm.e[g.total - j] == none) continue;
    const double scale = pow2(F.e[j] + Gm.e[g.total - j] - ref);
    if (scale == 0) continue;
    double level = 0;
    for (std::size_t x = g.start[j]; x < g.start[j + 1]; x++) {
      const std::size_t i = g.order[x];
      const double term = F.v[i] * Gm.v[last - i] * scale;
      if (term == 0) continue;
      g.coords(i, n.data());
      level += term;
      for (std::size_t a = 0; a < A; a++) s.Q[a] += static_cast<double>(n[a]) * term;
    }
    s.marginal[static_cast<std::size_t>(j)] = level;
    if (j > 0) s.busy += level;
  }
  for (double x : s.marginal) s.G += x;
  return s;
}

// G(N - e_a) / G(N) for each lattice class, from the network without one
// station: the sums over m <= N - e_a.
std::vector<double> throughput_ratios(const Grid &g, const Scaled &F, const Scaled &Gm) {
  const std::size_t A = g.cls.size(), last = g.V - 1;
  std::vector<double> ratio(A, 0.0);
  std::vector<long> n(A), top(g.N);
  auto sum_at = [&](std::size_t end, long level, const std::vector<long> &bound, int ref) {
    double y = 0;
    for (long j = 0; j <= level; j++) {
      if (F.e[j] == none || Gm.e[level - j] == none) continue;
      const double scale = pow2(F.e[j] + Gm.e[level - j] - ref);
      if (scale == 0) continue;
      for (std::size_t x = g.start[j]; x < g.start[j + 1]; x++) {
        const std::size_t i = g.order[x];
        g.coords(i, n.data());
        if (!within(n.data(), bound.data(), A)) continue;
        y += F.v[i] * Gm.v[end - i] * scale;
      }
    }
    return y;
  };
  auto ref_at = [&](long level) {
    int ref = none;
    for (long j = 0; j <= level; j++)
      if (F.e[j] != none && Gm.e[level - j] != none) ref = std::max(ref, F.e[j] + Gm.e[level - j]);
    return ref;
  };
  const int refN = ref_at(g.total), refM = ref_at(g.total - 1);
  const double GN = sum_at(last, g.total, top, refN);
  for (std::size_t a = 0; a < A; a++) {
    std::vector<long> bound = top;
    bound[a]--;
    const double Gm1 =
        sum_at(last - static_cast<std::size_t>(g.stride[a]), g.total - 1, bound, refM);
    ratio[a] = std::ldexp(Gm1 / GN, refM - refN);
  }
  return ratio;
}

struct Network {
  Grid grid;
  std::vector<Factor> stations;
  std::vector<bool> delay;    // [k]
  std::vector<double> alpha;  // [a]: the power of two each class's demands are scaled by
  Scaled base;                // think times and delays
};

Network make_network(const Dense &m) {
  Network net;
  net.grid = make_grid(m);
  const Grid &g = net.grid;
  const std::size_t A = g.cls.size();
  const double population = static_cast<double>(g.total);
  net.delay.assign(m.K, false);
  std::vector<double> Z(A, 0.0), largest(A, 0.0);
  for (std::size_t a = 0; a < A; a++) {
    const std::size_t c = g.cls[a];
    Z[a] = m.think[c];
    for (std::size_t k = 0; k < m.K; k++)
      if (acts_as_delay(m, k, population)) Z[a] += m.D(k, c);
    largest[a] = Z[a];
    for (std::size_t k = 0; k < m.K; k++) largest[a] = std::max(largest[a], m.D(k, c));
  }
  // Each class's demands scaled by a power of two, exactly, to about 1.
  net.alpha.assign(A, 1.0);
  for (std::size_t a = 0; a < A; a++)
    if (largest[a] > 0) net.alpha[a] = std::ldexp(1.0, -std::ilogb(largest[a]));
  for (std::size_t a = 0; a < A; a++) Z[a] *= net.alpha[a];
  for (std::size_t k = 0; k < m.K; k++) {
    net.delay[k] = acts_as_delay(m, k, population);
    if (net.delay[k]) continue;
    Factor f;
    f.k = k;
    f.L = varying_length(m, k, std::max(g.total, 1L));
    for (long j = 1; j <= f.L; j++) f.r.push_back(rate_with(m, k, j));
    for (std::size_t a = 0; a < A; a++) f.D.push_back(m.D(k, g.cls[a]) * net.alpha[a]);
    net.stations.push_back(std::move(f));
  }
  net.base = delay_factor(g, Z);
  return net;
}

// Calls leaf(s, G-) for each station s with the constant of the network
// without it; `base` holds the stations outside [lo, hi).
template <class Leaf>
void without_each(const Network &net, const Scaled &base, std::size_t lo, std::size_t hi, Scaled &T,
                  Interruption &stop, Leaf &&leaf) {
  if (hi - lo == 1) return leaf(lo, base);
  const std::size_t mid = lo + (hi - lo) / 2;
  Scaled part = base;
  for (std::size_t s = mid; s < hi; s++) part = convolve(net.grid, part, net.stations[s], T, stop);
  without_each(net, part, lo, mid, T, stop, leaf);
  part = base;
  for (std::size_t s = lo; s < mid; s++) part = convolve(net.grid, part, net.stations[s], T, stop);
  without_each(net, part, mid, hi, T, stop, leaf);
}

// Arrays alive at once: the base, one per halving, T, F, a convolution's
// result and its support; and the lattice's order.
double depth(std::size_t stations) {
  double d = 0;
  for (std::size_t s = 1; s < stations; s *= 2) d++;
  return d;
}

}  // namespace

// Work: per vector, each convolution sums over the vectors of at most L
// jobs of its station, and each station's own figures take a few steps.
ExactCost convolution_estimate(const Dense &m) {
  const Shape s = lattice_shape(m);
  std::size_t stations = 0;
  double sums = 0;
  for (std::size_t k = 0; k < m.K; k++) {
    if (acts_as_delay(m, k, static_cast<double>(s.total))) continue;
    stations++;
    sums += support_size(s, varying_length(m, k, std::max(s.total, 1L))) + 1;
  }
  const double per_station = static_cast<double>(s.classes) + 2;
  ExactCost e;
  e.vectors = s.vectors;
  e.bytes = s.vectors * (8 * (5 + depth(stations)) + 8 + 4);
  e.steps =
      s.vectors * ((depth(stations) + 1) * sums + static_cast<double>(stations) * per_station);
  return e;
}

std::vector<std::vector<double>> convolution_marginals(const Dense &m,
                                                       const std::vector<std::size_t> &stations,
                                                       const Options &options) {
  Interruption stop(options);
  const Network net = make_network(m);
  const Grid &g = net.grid;
  std::vector<std::vector<double>> out;
  Scaled T = zeros(g);
  for (std::size_t k : stations) {
    const auto s = std::find_if(net.stations.begin(), net.stations.end(),
                                [&](const Factor &f) { return f.k == k; });
    if (g.cls.empty() || s == net.stations.end()) {
      // No closed jobs, or never more jobs than servers: see the delays.
      out.push_back({1.0});
      continue;
    }
    Scaled Gm = net.base;
    for (const Factor &f : net.stations)
      if (f.k != k) Gm = convolve(g, Gm, f, T, stop);
    const Sums sums = full_population_sums(g, station_factor(g, *s, g.total), Gm);
    std::vector<double> marginal;
    for (double x : sums.marginal) marginal.push_back(x / sums.G);
    out.push_back(std::move(marginal));
  }
  return out;
}

ClosedByConvolution convolution_solve(const Dense &m, const Options &options) {
  Interruption stop(options);
  Network net = make_network(m);
  const Grid &g = net.grid;
  const std::size_t A = g.cls.size();
  ClosedByConvolution out;
  out.X.assign(m.C, 0.0);
  out.Q = Table(m.C, m.K);
  out.busy.assign(m.K, 0.0);
  if (A == 0) return out;
  if (net.stations.empty()) {
    // Only delays: each class at its own pace.
    for (std::size_t a = 0; a < A; a++) {
      const std::size_t c = g.cls[a];
      double Z = m.think[c];
      for (std::size_t k = 0; k < m.K; k++) Z += m.D(k, c);
      out.X[c] = static_cast<double>(g.N[a]) / Z;
    }
  } else {
    Scaled T = zeros(g);
    bool first = true;
    const std::size_t S = net.stations.size();
    without_each(net, net.base, 0, S, T, stop, [&](std::size_t s, const Scaled &Gm) {
      const Factor &f = net.stations[s];
      stop.after(static_cast<double>(g.V) * static_cast<double>(A + 2));
      const Scaled F = station_factor(g, f, g.total);
      if (first) {
        std::vector<double> ratio = throughput_ratios(g, F, Gm);
        for (std::size_t a = 0; a < A; a++) out.X[g.cls[a]] = ratio[a] * net.alpha[a];
        first = false;
      }
      const Sums sums = full_population_sums(g, F, Gm);
      for (std::size_t a = 0; a < A; a++) out.Q(g.cls[a], f.k) = sums.Q[a] / sums.G;
      out.busy[f.k] = sums.busy / sums.G;
    });
  }
  for (std::size_t a = 0; a < A; a++) {
    const std::size_t c = g.cls[a];
    for (std::size_t k = 0; k < m.K; k++)
      if (net.delay[k]) out.Q(c, k) = out.X[c] * m.D(k, c);
  }
  return out;
}

Result solve_by_convolution(const Dense &m, const Options &options) {
  ClosedByConvolution s = convolution_solve(m, options);
  Table U(m.C, m.K), R(m.C, m.K);
  for (std::size_t k = 0; k < m.K; k++) {
    double load = 0;
    for (std::size_t c = 0; c < m.C; c++) load += s.X[c] * m.D(k, c);
    for (std::size_t c = 0; c < m.C; c++) {
      if (utilization_is_busy_share(m, k))
        U(c, k) = load > 0 ? s.busy[k] * s.X[c] * m.D(k, c) / load : 0;
      else
        U(c, k) = per_server(m, k, s.X[c] * m.D(k, c));
      R(c, k) = s.X[c] > 0 ? s.Q(c, k) / s.X[c] : 0;
    }
  }
  return assemble(m, s.X, s.Q, U, R, Method::Exact, 0, 0);
}

}  // namespace vorn::v2::detail
