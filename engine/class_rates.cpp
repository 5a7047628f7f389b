// class_rates.cpp - load-dependent stations whose classes have rate
// multipliers of their own: no product form.  The exact method refuses
// them; MARKOV solves them exactly (markov.cpp); the other methods solve
// the network with each such station's rates mixed into one profile,
// r(n) = sum over its classes of w_c r_c(n), w_c the class's share of the
// station's work in the solution, until the shares settle.  See
// docs/accuracy.md.
#include <algorithm>
#include <cmath>
#include <string>

#include "vorn_text.h"
#include "solvers.h"
#include "stations.h"

namespace vorn::inline v2::detail {

namespace {

// Two classes that visit station k with different lists.
std::pair<std::size_t, std::size_t> differing_classes(const Dense &m, std::size_t k) {
  std::size_t first = m.C;
  for (std::size_t c = 0; c < m.C; c++) {
    if (m.D(k, c) <= 0) continue;
    if (first == m.C)
      first = c;
    else if (m.class_rates[k][c] != m.class_rates[k][first])
      return {first, c};
  }
  return {first, first};
}

// Shares of station k's work by class, from throughputs (the first pass:
// from the populations, or the open rates, as if all were served alike).
std::vector<double> work_shares(const Dense &m, std::size_t k, const std::vector<double> &X) {
  std::vector<double> w(m.C, 0.0);
  double total = 0;
  for (std::size_t c = 0; c < m.C; c++) total += w[c] = X[c] * m.D(k, c);
  for (double &v : w) v = total > 0 ? v / total : 0;
  return w;
}

std::vector<double> mixed_profile(const Dense &m, std::size_t k, const std::vector<double> &w) {
  std::size_t longest = 1;
  for (std::size_t c = 0; c < m.C; c++)
    if (w[c] > 0) longest = std::max(longest, m.class_rates[k][c].size());
  std::vector<double> r(longest, 0.0);
  for (std::size_t n = 0; n < longest; n++)
    for (std::size_t c = 0; c < m.C; c++) {
      if (w[c] <= 0) continue;
      const std::vector<double> &own = m.class_rates[k][c];
      r[n] += w[c] * own[std::min(n, own.size() - 1)];
    }
  return r;
}

}  // namespace

void refuse_exact_class_rates(const Dense &m, std::size_t k) {
  const auto [a, b] = differing_classes(m, k);
  throw Error("station " + quoted_name(m.station_names[k]) + ": classes " +
              quoted_name(m.class_names[a]) + " and " + quoted_name(m.class_names[b]) +
              " have rate multipliers of their own there, which has no product form and no "
              "exact mean-value solution; use MARKOV or AUTO");
}

Result solve_mixing_rates(const Dense &m, const Options &options,
                          const std::function<Result(const Dense &)> &solve) {
  std::vector<double> X(m.C);
  for (std::size_t c = 0; c < m.C; c++) X[c] = m.closed[c] ? m.population[c] : m.arrival[c];
  std::vector<std::vector<double>> shares(m.K);
  for (std::size_t k = 0; k < m.K; k++)
    if (has_class_rates(m, k)) shares[k] = work_shares(m, k, X);
  for (long pass = 1;; pass++) {
    Dense mixed = m;
    for (std::size_t k = 0; k < m.K; k++)
      if (has_class_rates(m, k)) mixed.rates[k] = mixed_profile(m, k, shares[k]);
    mixed.class_rates.assign(m.K, {});
    Result r = solve(mixed);
    const std::vector<double> now = throughputs(r);
    double change = 0;
    for (std::size_t k = 0; k < m.K; k++) {
      if (!has_class_rates(m, k)) continue;
      const std::vector<double> w = work_shares(m, k, now);
      for (std::size_t c = 0; c < m.C; c++) change = std::max(change, std::fabs(w[c] - shares[k][c]));
      shares[k] = w;
    }
    if (change <= options.tolerance) {
      for (std::size_t k = 0; k < m.K; k++)
        if (has_class_rates(m, k))
          r.approximations.push_back("station " + quoted_name(m.station_names[k]) +
                                     ": its classes' own rates mixed into one profile by their "
                                     "shares of its work");
      return r;
    }
    if (pass >= options.max_passes)
      throw Error("mixing the classes' own rates reached its cap of " +
                  std::to_string(options.max_passes) + " passes: the shares of the work still " +
                  "changed by " + message_number(change, kReadableDigits) + " (tolerance " +
                  message_number(options.tolerance, kReadableDigits) + ")");
  }
}

}  // namespace vorn::v2::detail
