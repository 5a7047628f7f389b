// schweitzer.cpp - Bard–Schweitzer approximate MVA for closed classes.
// A class-c job arriving at a station finds there the queue length of the
// full population less its own share, Q_k - Q_ck / N_c; the passes go on
// until no queue length of any class at any station (nor any throughput)
// changes by more than the relative tolerance.  Multi-server and
// load-dependent stations take the exact MVA formula with the
// probabilities of the few jobs an arrival may find estimated from the
// load it finds; delay stations are pure delays (see approximate.h).
#include "approximate.h"

namespace vorn::inline v2::detail {

Result solve_schweitzer(const Dense &m, const Options &options) {
  CoreNetwork net = core_network(m, "Bard-Schweitzer");
  PassBudget budget = pass_budget(net, options);
  CoreState state = initial_state(net, m.population);
  double reached = iterate_core(net, nullptr, state, budget);
  return finish(net, state, Method::Schweitzer, budget.made, reached);
}

}  // namespace vorn::v2::detail
