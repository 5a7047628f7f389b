// open_load.cpp - the open jobs at a multi-server or load-dependent
// station that closed classes visit too, summed out of its product-form
// factor.  With rho the open load there, r(j) its rate multiplier with j
// jobs, constant r(L) from L on, and a = rho / r(L) < 1, the factor of n
// closed jobs is
//   f(n) = sum_{m>=0} C(n+m, m) rho^m / prod_{j<=n+m} r(j),
// and the closed classes see the rates f(n-1) / f(n).  The sums are kept
// as g(n) = f(n) prod_{j<=n} r(j) (1-a)^{n+1}, which is 1 from n = L-1
// on; below, the terms of n + m >= L jobs form a binomial tail,
//   sum_{m>=M} C(n+m, n) a^m = (1-a)^{-(n+1)} P(Bin(n+M, a) >= M),
// so every sum is finite, of positive terms, and none cancels however
// near the open load brings the station to saturation.
#include "open_load.h"

#include <algorithm>
#include <cmath>

#include "stations.h"

namespace vorn::detail {

namespace {

// P(Bin(n, a) >= M), summed upward from its first term.
double binomial_tail(long n, double a, long M) {
  if (M <= 0) return 1;
  if (M > n) return 0;
  double term = std::pow(a, static_cast<double>(M)) * std::pow(1 - a, static_cast<double>(n - M));
  for (long j = 0; j < M; j++) term *= static_cast<double>(n - j) / static_cast<double>(j + 1);
  double sum = 0;
  for (long j = M; j <= n; j++) {
    sum += term;
    term *= static_cast<double>(n - j) / static_cast<double>(j + 1) * (a / (1 - a));
  }
  return sum;
}

// g(n) as above, its share with at least one open job, and the open jobs'
// mean times g(n).
struct Sums {
  double g = 1, open = 0, mean = 0;
};

struct Station {
  double rho = 0, a = 0, last = 1;
  long L = 1;
  std::vector<double> r;  // r(1..L)
};

Sums sums_at(const Station &s, long n) {
  const double a = s.a;
  Sums out;
  if (n >= s.L - 1) {
    out.g = 1;
    out.open = -std::expm1(static_cast<double>(n + 1) * std::log1p(-a));
    out.mean = static_cast<double>(n + 1) * a / (1 - a);
    return out;
  }
  // Below L - 1: the terms of m < M jobs one by one, then the tail.
  const long M = s.L - 1 - n;
  double term = 1, head = 0, mean = 0;
  for (long m = 1; m < M; m++) {
    term *= static_cast<double>(n + m) / static_cast<double>(m) * s.rho /
            s.r[static_cast<std::size_t>(n + m - 1)];
    head += term;
    mean += static_cast<double>(m) * term;
  }
  // r(L)^M / prod_{j=n+1}^{L-1} r(j)
  double ratio = 1;
  for (long j = n + 1; j <= s.L - 1; j++) ratio *= s.last / s.r[static_cast<std::size_t>(j - 1)];
  const double scale = std::pow(1 - a, static_cast<double>(n + 1));
  const double tail = ratio * binomial_tail(n + M, a, M);
  out.open = scale * head + tail;
  out.g = scale + out.open;
  out.mean = scale * mean +
             ratio * static_cast<double>(n + 1) * a / (1 - a) * binomial_tail(n + M, a, M - 1);
  return out;
}

}  // namespace

AbsorbedLoad absorb_open_load(const Dense &m, std::size_t k, double load, long closed) {
  Station s;
  s.rho = load;
  // Open jobs are not bounded by the closed population: the station's
  // whole profile.
  s.L = varying_length(m, k, 1L << 40);
  for (long j = 1; j <= s.L; j++) s.r.push_back(rate_with(m, k, j));
  s.last = s.r.back();
  s.a = load / s.last;
  AbsorbedLoad out;
  std::vector<Sums> sums;
  for (long n = 0; n <= std::max(closed, 1L); n++) sums.push_back(sums_at(s, n));
  for (long n = 1; n <= std::max(closed, 1L); n++)
    out.rates.push_back(rate_with(m, k, n) * (1 - s.a) * sums[n - 1].g / sums[n].g);
  for (long n = 0; n <= closed; n++) out.open_mean.push_back(sums[n].mean / sums[n].g);
  out.open_if_no_closed = sums[0].open / sums[0].g;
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

}  // namespace vorn::detail
