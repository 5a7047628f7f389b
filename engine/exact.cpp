// exact.cpp - exact mean-value analysis of closed classes over the
// population lattice.
#include "solvers.h"

namespace vorn::detail {

ExactCost exact_closed_cost(const Dense &m) {
  ExactCost cost;
  cost.vectors = 1;
  for (std::size_t c = 0; c < m.C; c++)
    if (m.closed[c]) cost.vectors *= m.population[c] + 1;
  cost.bytes = cost.vectors * static_cast<double>(m.K) * 8;
  return cost;
}

Result solve_exact_closed(const Dense &, const Options &) {
  throw Error("the exact closed solver is not implemented yet");
}

}  // namespace vorn::detail
