// priority_mva.cpp - Chandy and Lakshmi's priority MVA.
#include "solvers.h"

namespace vorn::detail {

Result solve_priority_mva(const Dense &m, const Options &) {
  throw Error("model '" + m.model + "': CL is not solved yet");
}

}  // namespace vorn::detail
