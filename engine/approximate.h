// approximate.h - what Bard–Schweitzer and Linearizer share: the closed
// model with every station split into a queueing part and a delay part,
// the approximate-MVA core that both iterate, the pass budget with its
// refusal, and the assembly of their Result.  Not installed.
#ifndef VORN_ENGINE_APPROXIMATE_H
#define VORN_ENGINE_APPROXIMATE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "solvers.h"

namespace vorn::detail {

// The closed classes as the approximate solvers read them.  A station of
// m servers is split after Seidmann into a single-server queue of demand
// D/m and a pure delay of demand D (m - 1)/m; a delay station is all
// delay.  Only the queueing parts have queues: Q and demand are
// [k * C + c] over the queueing parts.
struct SplitNetwork {
  const Dense *model = nullptr;
  const char *method = "";              // "Bard-Schweitzer" or "Linearizer", for messages
  std::size_t K = 0, C = 0;
  std::vector<double> queue_demand;     // [k*C+c]
  std::vector<double> delay_demand;     // [k*C+c]: the part spent without queueing
  std::vector<double> fixed_time;       // [c]: think time plus the delay parts
};

// Splits the stations of a closed model; refuses an open class and a
// load-dependent station, naming them.
SplitNetwork split_stations(const Dense &m, const char *method);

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
// and the last change over the tolerance, which a refusal reports.
struct PassBudget {
  long made = 0;
  long cap = 0;
  double tolerance = 0;
  Change moving;
};

// A budget of options.max_passes passes (refused below 1) at the
// options' tolerance.
PassBudget pass_budget(const SplitNetwork &net, const Options &options);

// The state of one core solve at populations n: throughputs, and the
// queue lengths and residence times of the queueing parts.
struct CoreState {
  std::vector<double> n;       // [c] populations
  std::vector<double> X;       // [c]
  std::vector<double> Q;       // [k*C+c]
  std::vector<double> R;       // [k*C+c] residence times of the last pass
  std::vector<double> Qtotal;  // [k]
};

// Queue lengths spread evenly over the queueing parts a class visits.
CoreState initial_state(const SplitNetwork &net, const std::vector<double> &n);

// Iterates the approximate-MVA core at state.n until the largest relative
// change of any queue length (and of any throughput, which carries the
// delay parts) is within the budget's tolerance, and returns that change.
// A pass needed when the budget is spent is refused, reporting
// budget.moving.
// A class c arriving at station k finds Q_k - Q_ck / n_c jobs there
// (Q_k - Q_ck when n_c < 1), plus `extra`[k*C+c] when given
// (Linearizer's correction; none for Bard–Schweitzer).  Refuses a figure that is not finite and a pass cap
// reached.
double iterate_core(const SplitNetwork &net, const std::vector<double> *extra, CoreState &state,
                    PassBudget &budget);

// Largest relative change of any queue length or throughput from
// `before` to `now` (states at the same populations).
Change largest_change(const SplitNetwork &net, const CoreState &now,
                      const CoreState &before);

// The Result of a converged solve at the full populations.
Result finish(const SplitNetwork &net, const CoreState &state, Method method, long passes,
              double tolerance_reached);

}  // namespace vorn::detail

#endif  // VORN_ENGINE_APPROXIMATE_H
