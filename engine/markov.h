// markov.h - MARKOV, the exact solution of a model's continuous-time
// Markov chain (markov.cpp): its size, counted before any state is built,
// and its solution.  Not installed.
#ifndef VORN_ENGINE_MARKOV_H
#define VORN_ENGINE_MARKOV_H

#include <limits>
#include <vector>

#include "solvers.h"

namespace vorn::inline v2::detail {

// States counted one by one up to this many (beyond, a lower count
// refuses them anyway).
constexpr double max_counted_states = 1e9;

// The states of the chain, the bytes its solution takes and its steps
// (as Options::work_budget counts them): each of the preconditioner's
// steps takes one per rate of the chain.
struct MarkovSize {
  double states = 0;
  double bytes = 0;
  double steps = 0;
};

// What solve_markov refuses a chain over, before it is built.
struct MarkovLimits {
  double states = std::numeric_limits<double>::infinity();
  double steps = std::numeric_limits<double>::infinity();
};

// The most jobs of each open class the chain first holds (0 for closed
// classes): where an M/M/1 queue at its busiest station would hold a share
// below the tolerance beyond.
std::vector<int> markov_first_caps(const Dense &m, const Options &options);

// The refusal of a chain over the memory budget, naming its states.
[[noreturn]] void refuse_markov_size(const MarkovSize &size, const Options &options);

// `most` bounds the chain as an open class's cap grows (AUTO's
// Options::automatic_markov_states and its steps); past it, the memory
// budget or the work budget, the solve is refused before the chain is
// built.
Result solve_markov(const Dense &m, const Options &options, const MarkovLimits &most = {});

}  // namespace vorn::v2::detail

#endif  // VORN_ENGINE_MARKOV_H
