// linearizer.cpp - Chandy and Neuse's Linearizer for closed classes.
// It solves the approximate-MVA core at the full population N and at
// N - e_c for every class c, and corrects Bard–Schweitzer's estimate of
// the queue a job finds on arrival with the fraction changes
//   F_jkc = Q_jk(N - e_c) / (N_j - [j = c]) - Q_jk(N) / N_j,
// taken to be the same at N and at N - e_c.  Where the published method
// makes three rounds, the rounds here go on until the queue lengths at N
// change by no more than the tolerance from one round to the next; the
// passes reported and capped are those of every core solve.  Stations are
// treated as by Bard–Schweitzer (see approximate.h).
#include <algorithm>
#include <string>

#include "approximate.h"
#include "messages.h"

namespace vorn::detail {

namespace {

// F[(c * K + k) * C + j]: the fraction change of class j at station k
// when one class-c job leaves.
using FractionChanges = std::vector<double>;

// What a class-c job arriving at station k finds beyond
// Q_k - Q_ck / n_c at populations n:  sum over j of (n_j - [j = c]) F_jkc.
void arrival_corrections(const CoreNetwork &net, const FractionChanges &F,
                         const std::vector<double> &n, std::vector<double> &extra) {
  const std::size_t K = net.K, C = net.C;
  for (std::size_t c = 0; c < C; c++)
    for (std::size_t k = 0; k < K; k++) {
      const double *f = &F[(c * K + k) * C];
      double sum = 0;
      for (std::size_t j = 0; j < C; j++) sum += std::max(n[j] - (j == c), 0.0) * f[j];
      extra[k * C + c] = sum;
    }
}

double share(double q, double n) { return n > 0 ? q / n : 0.0; }

void update_fraction_changes(const CoreNetwork &net, const CoreState &full,
                             const std::vector<CoreState> &reduced, FractionChanges &F) {
  const std::size_t K = net.K, C = net.C;
  for (std::size_t c = 0; c < C; c++) {
    if (reduced[c].n.empty()) continue;
    for (std::size_t k = 0; k < K; k++)
      for (std::size_t j = 0; j < C; j++)
        F[(c * K + k) * C + j] = share(reduced[c].Q[k * C + j], reduced[c].n[j]) -
                                 share(full.Q[k * C + j], full.n[j]);
  }
}

// The states at N - e_c; empty for a class with fewer than one job, or
// with so many that one less is the same number, whose fraction changes
// stay zero (Bard–Schweitzer's estimate).
std::vector<CoreState> reduced_states(const CoreNetwork &net, const std::vector<double> &N) {
  std::vector<CoreState> reduced(net.C);
  for (std::size_t c = 0; c < net.C; c++) {
    if (N[c] < 1 || N[c] - 1 == N[c]) continue;
    std::vector<double> n = N;
    n[c] -= 1;
    reduced[c] = initial_state(net, n);
  }
  return reduced;
}

// The fraction changes and the states at N - e_c take some 3 C^2 K
// doubles: refused over the memory budget, which Bard–Schweitzer's 2 C K
// would rarely reach.
void check_memory(const CoreNetwork &net, const Options &options) {
  const double C = static_cast<double>(net.C), K = static_cast<double>(net.K);
  const double bytes = 8 * (3 * C + 5) * C * K;
  if (bytes <= static_cast<double>(options.memory_budget)) return;
  throw Error("Linearizer needs " + count(bytes) + " bytes for " + std::to_string(net.C) +
              " classes at " + std::to_string(net.K) +
              " stations, more than the memory budget of " +
              count(static_cast<double>(options.memory_budget)) + " bytes (use APPROX)");
}

}  // namespace

Result solve_linearizer(const Dense &m, const Options &options) {
  CoreNetwork net = core_network(m, "Linearizer");
  PassBudget budget = pass_budget(net, options);
  check_memory(net, options);
  CoreState full = initial_state(net, m.population);
  std::vector<CoreState> reduced = reduced_states(net, m.population);
  FractionChanges F(net.C * net.K * net.C, 0.0);
  std::vector<double> extra(net.K * net.C);
  for (bool first = true;; first = false) {
    CoreState before = full;
    arrival_corrections(net, F, full.n, extra);
    double core = iterate_core(net, &extra, full, budget);
    Change round = largest_change(net, full, before);
    if (!first && round.change <= budget.tolerance)
      return finish(net, full, Method::Linearizer, budget.made, std::max(core, round.change));
    budget.moving = round;
    for (CoreState &state : reduced) {
      if (state.n.empty()) continue;
      arrival_corrections(net, F, state.n, extra);
      iterate_core(net, &extra, state, budget);
    }
    update_fraction_changes(net, full, reduced, F);
  }
}

}  // namespace vorn::detail
