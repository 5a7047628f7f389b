// markov_balance.h - the stationary distribution of a continuous-time
// Markov chain given by its rates (markov_balance.cpp): MARKOV's balance
// equations, apart from the model its chain comes from.  Not installed.
#ifndef VORN_ENGINE_MARKOV_BALANCE_H
#define VORN_ENGINE_MARKOV_BALANCE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "interruption.h"

namespace vorn::inline v2::detail {

// Chains up to this many states are solved by a direct sparse LU, larger
// ones iteratively.
constexpr double direct_states = 1500;

// The rates between distinct states: from[e] to to[e] at rate[e].
struct Transitions {
  std::vector<std::uint32_t> from, to;
  std::vector<double> rate;
};

// pi Q = 0, sum pi = 1 for the chain of `states` states and those rates.
// The iterative solution asks `stop` at every step of its preconditioner,
// which leaves its iterates as they are.
std::vector<double> stationary(std::size_t states, const Transitions &moves, Interruption &stop);

}  // namespace vorn::v2::detail

#endif  // VORN_ENGINE_MARKOV_BALANCE_H
