// approximate.h - what Bard–Schweitzer and Linearizer share: the closed
// model as they read it, the approximate-MVA core that both iterate, the
// pass budget with its refusal, and the assembly of their Result.  Not
// installed.
#ifndef VORN_ENGINE_APPROXIMATE_H
#define VORN_ENGINE_APPROXIMATE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "interruption.h"
#include "solvers.h"

namespace vorn::inline v2::detail {

// The closed classes as the approximate solvers read them.  A delay
// station is all delay.  A station whose speed varies with the jobs
// present, r(1), r(2), ... times its nominal speed up to r(L) beyond (m
// servers: r(n) = min(n, m)), queues at D / r(L) per job after a
// correction for the jobs it serves faster than that (see iterate_core);
// one of m servers that its classes' jobs can never fill (no more of them
// than servers) is a delay.  Q and the demands are [k * C + c].
struct CoreNetwork {
  const Dense *model = nullptr;
  const char *method = "";           // "Bard-Schweitzer" or "Linearizer", for messages
  std::size_t K = 0, C = 0;
  std::vector<double> queue_demand;  // [k*C+c]: D at a queue, D / r(L) where the speed varies
  std::vector<double> delay_demand;  // [k*C+c]: D where nobody waits
  std::vector<double> fixed_time;    // [c]: think time plus the delay demands
  std::vector<std::vector<double>> rates;  // [k]: r(1) ... r(L) where the speed varies, else empty
  std::vector<std::size_t> varying;  // the stations with rates
};

// Refuses station k for class c where its rate falls as jobs join, which
// makes the passes oscillate; `method` names the method in the message.
void refuse_falling_rate(const Dense &m, std::size_t k, std::size_t c, const char *method);

// The network of a closed model; refuses an open class, naming it.
CoreNetwork core_network(const Dense &m, const char *method);

// The largest relative change of a pass, and where it was: the queue
// length of class c at station k, or with k == K the throughput of c.
struct Change {
  double change = 0;
  std::size_t k = 0, c = 0;

  // Records |now - before| relative to the larger of the two when it
  // beats the largest so far; the division is made only then.
  void note(double now, double before, std::size_t station, std::size_t cls) {
    const double gap = std::fabs(now - before);
    const double scale = std::max(std::fabs(now), std::fabs(before));
    if (gap > change * scale) {
      change = gap / scale;
      k = station;
      c = cls;
    }
  }
};

// Passes made so far by every core solve of one model, against the cap,
// the last change over the tolerance, which a refusal reports, and the
// check asked between passes.
struct PassBudget {
  long made = 0;
  long cap = 0;
  double tolerance = 0;
  Change moving;
  Interruption stop;
};

// A budget of options.max_passes passes (refused below 1) at the
// options' tolerance, asking options.interrupted.
PassBudget pass_budget(const CoreNetwork &net, const Options &options);

// The state of one core solve at populations n.
struct CoreState {
  std::vector<double> n;       // [c] populations
  std::vector<double> X;       // [c]
  std::vector<double> Q;       // [k*C+c] queue lengths where jobs wait (delays apart)
  std::vector<double> R;       // [k*C+c] their residence times in the last pass
  std::vector<double> Qtotal;  // [k]
};

// Queue lengths spread evenly over the stations where a class may wait.
CoreState initial_state(const CoreNetwork &net, const std::vector<double> &n);

// Iterates the approximate-MVA core at state.n until the largest relative
// change of any queue length and of any throughput (which carries the
// delays) is within the budget's tolerance, and returns that change.  A
// class-c job arriving at station k finds A = Q_k - Q_ck / n_c jobs there
// (Q_k - Q_ck when n_c < 1), plus `extra`[k*C+c] when given (Linearizer's
// correction; none for Bard–Schweitzer), and stays D (1 + A) at a queue.
// Where the speed varies it stays (D / r(L)) (1 + A + I), the exact MVA
// formula, with I = sum over j < L - 1 of p(j) (j + 1) (r(L) / r(j + 1) - 1)
// (at m servers: the servers it leaves idle) and the probabilities p(j)
// of j jobs present estimated from the load of the jobs it finds.
// Refuses a figure that is not finite, and a pass needed when the budget
// is spent (reporting budget.moving); throws Interrupted when the
// budget's check says so.
double iterate_core(const CoreNetwork &net, const std::vector<double> *extra, CoreState &state,
                    PassBudget &budget);
// The same, stopping at `tolerance` instead of the budget's (Linearizer's
// early rounds, whose corrections are still moving, need no more).
double iterate_core(const CoreNetwork &net, const std::vector<double> *extra, CoreState &state,
                    PassBudget &budget, double tolerance);

// What a class-c job arriving at a station finds there beside itself in
// the core (see iterate_core): the queue Qk less its class's share Qc
// times inverse_n (1 / n_c, or 1 below one job), plus Linearizer's
// correction `extra`, never below zero.
inline double queue_found(double Qk, double Qc, double inverse_n, double extra) {
  return std::max(Qk - Qc * inverse_n + extra, 0.0);
}

// The inverse_n of each class at state.n, as queue_found takes it.
void own_shares(const CoreState &state, std::vector<double> &inverse_n);

// The rate corrections I (see iterate_core) that each class finds at
// station k, one whose speed varies, from state's throughputs as the next
// pass takes them: found[c] for class c.
void rate_corrections_at(const CoreNetwork &net, const CoreState &state,
                         const std::vector<double> &inverse_n, std::size_t k,
                         std::vector<double> &found);

// Largest relative change of any queue length or throughput from
// `before` to `now` (states at the same populations).
Change largest_change(const CoreNetwork &net, const CoreState &now, const CoreState &before);

// The Result of a converged solve at the full populations.
Result finish(const CoreNetwork &net, const CoreState &state, Method method, long passes,
              double tolerance_reached);

// The first figure of an approximate solution of m that is past a bound
// holding for any solution (a station that can saturate busier than 1 per
// server, a closed class above min(N / (D + Z), 1 / Dmax)), by more than
// ten times its last pass's change, in one line; empty when none is.
std::string past_bounds(const Dense &m, const Result &r);
// Throws Error with that line and "(use `instead`)" when there is one.
void refuse_past_bounds(const Dense &m, const Result &r, const char *instead);

}  // namespace vorn::v2::detail

#endif  // VORN_ENGINE_APPROXIMATE_H
