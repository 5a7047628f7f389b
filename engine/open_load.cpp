// open_load.cpp - the open jobs at a multi-server or load-dependent
// station that closed classes visit too, summed out of its product-form
// factor.  With rho the open load there, r(j) its rate multiplier with j
// jobs, constant r(L) from L on, and a = rho / r(L) < 1, the factor of n
// closed jobs is f(n) / prod_{j<=n} r(j), with
//   f(n) = sum_{m>=0} C(n+m, m) rho^m / prod_{j=n+1}^{n+m} r(j),
// and the closed classes see the rates r(n) f(n-1) / f(n).  From n = L-1
// on, f(n) = (1-a)^{-(n+1)}; below, the terms of n + m >= L jobs form a
// binomial tail,
//   sum_{m>=M} C(n+m, n) a^m = (1-a)^{-(n+1)} P(Bin(n+M, a) >= M),
// so every sum is finite, of positive terms, and none cancels however
// near the open load brings the station to saturation.  The sums are
// kept as a mantissa and a power of two: at hundreds of servers their
// terms pass a double's range.
#include "open_load.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "stations.h"

namespace vorn::inline v2::detail {

namespace {

// A positive number m 2^e, m in [0.5, 1), or 0.
struct Wide {
  double m = 0;
  long e = 0;

  static Wide of(double x) {
    Wide w;
    int s = 0;
    w.m = std::frexp(x, &s);
    w.e = s;
    return w;
  }
  Wide times(double x) const {
    Wide w = of(m * x);
    w.e += e;
    return w;
  }
  Wide times(const Wide &o) const {
    Wide w = of(m * o.m);
    w.e += e + o.e;
    return w;
  }
  Wide plus(const Wide &o) const {
    if (m == 0) return o;
    if (o.m == 0) return *this;
    const Wide &big = e >= o.e ? *this : o, &small = e >= o.e ? o : *this;
    const long d = std::max(small.e - big.e, -2000L);
    Wide w = of(big.m + std::ldexp(small.m, static_cast<int>(d)));
    w.e += big.e;
    return w;
  }
  // This over o, as a double.
  double over(const Wide &o) const {
    return std::ldexp(m / o.m, static_cast<int>(std::clamp(e - o.e, -4000L, 4000L)));
  }
};

// P(Bin(n, a) >= M): the terms taken relative to the largest, at the
// mode, outward both ways, so that none leaves a double's range; the
// whole distribution sums to 1.
double binomial_tail(long n, double a, long M) {
  if (M <= 0) return 1;
  if (M > n) return 0;
  const long mode = std::clamp(static_cast<long>(std::floor(static_cast<double>(n + 1) * a)), 0L, n);
  const double odds = a / (1 - a);
  double below = 0, above = 0;
  auto add = [&](long j, double t) { (j >= M ? above : below) += t; };
  add(mode, 1);
  double t = 1;
  for (long j = mode; j < n && t > 0; j++) {
    t *= static_cast<double>(n - j) / static_cast<double>(j + 1) * odds;
    add(j + 1, t);
  }
  t = 1;
  for (long j = mode; j > 0 && t > 0; j--) {
    t *= static_cast<double>(j) / static_cast<double>(n - j + 1) / odds;
    add(j - 1, t);
  }
  return above / (above + below);
}

// f(n), its part with at least one open job, and the open jobs' mean
// times f(n).
struct Sums {
  Wide f, open, mean;
};

struct Station {
  double rho = 0, a = 0, last = 1;
  long L = 1;
  std::vector<double> r;  // r(1..L)
};

// `power` is (1-a)^{-(n+1)}.
Sums sums_at(const Station &s, long n, const Wide &power) {
  const double a = s.a;
  Sums out;
  const double open_mean = static_cast<double>(n + 1) * a / (1 - a);
  if (n >= s.L - 1) {
    out.f = power;
    out.open = power.times(-std::expm1(static_cast<double>(n + 1) * std::log1p(-a)));
    out.mean = power.times(open_mean);
    return out;
  }
  // Below L - 1: the terms of m < M jobs one by one, then the tail.
  const long M = s.L - 1 - n;
  Wide term = Wide::of(1), head, mean;
  for (long m = 1; m < M; m++) {
    term = term.times(static_cast<double>(n + m) / static_cast<double>(m) * s.rho /
                      s.r[static_cast<std::size_t>(n + m - 1)]);
    head = head.plus(term);
    mean = mean.plus(term.times(static_cast<double>(m)));
  }
  // r(L)^M / prod_{j=n+1}^{L-1} r(j), and the tail's own power of 1 / (1-a).
  Wide ratio = Wide::of(1);
  for (long j = n + 1; j <= s.L - 1; j++)
    ratio = ratio.times(s.last / s.r[static_cast<std::size_t>(j - 1)]);
  const Wide tail = ratio.times(power);
  out.open = head.plus(tail.times(binomial_tail(n + M, a, M)));
  out.f = out.open.plus(Wide::of(1));
  out.mean = mean.plus(tail.times(open_mean * binomial_tail(n + M, a, M - 1)));
  return out;
}

}  // namespace

AbsorbedLoad absorb_open_load(const Dense &m, std::size_t k, double load, long closed) {
  Station s;
  s.rho = load;
  // Open jobs are not bounded by the closed population: the station's
  // whole profile.
  s.L = varying_length(m, k, std::numeric_limits<long>::max());
  for (long j = 1; j <= s.L; j++) s.r.push_back(rate_with(m, k, j));
  s.last = s.r.back();
  s.a = load / s.last;
  AbsorbedLoad out;
  std::vector<Sums> sums;
  Wide power = Wide::of(1 / (1 - s.a));
  for (long n = 0; n <= std::max(closed, 1L); n++) {
    sums.push_back(sums_at(s, n, power));
    power = power.times(1 / (1 - s.a));
  }
  // From L on, r(L) (1 - a) exactly, so that the rates are seen to stop varying there.
  for (long n = 1; n <= std::max(closed, 1L); n++)
    out.rates.push_back(n >= s.L ? s.last * (1 - s.a)
                                 : rate_with(m, k, n) * sums[n - 1].f.over(sums[n].f));
  for (long n = 0; n <= closed; n++) out.open_mean.push_back(sums[n].mean.over(sums[n].f));
  out.open_if_no_closed = sums[0].open.over(sums[0].f);
  return out;
}

double open_mean_near(const AbsorbedLoad &a, double closed_jobs) {
  const double last = static_cast<double>(a.open_mean.size() - 1);
  const double x = std::clamp(closed_jobs, 0.0, last);
  const std::size_t below = static_cast<std::size_t>(std::floor(x));
  if (below + 1 >= a.open_mean.size()) return a.open_mean.back();
  const double w = x - static_cast<double>(below);
  return (1 - w) * a.open_mean[below] + w * a.open_mean[below + 1];
}

}  // namespace vorn::v2::detail
