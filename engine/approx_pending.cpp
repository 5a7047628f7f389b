// approx_pending.cpp - stand-ins for the approximate solvers until their
// own sources land: each refuses the solve.  Delete this file when
// schweitzer.cpp and linearizer.cpp define them.
#include "solvers.h"

namespace vorn::detail {

Result solve_schweitzer(const Dense &, const Options &) {
  throw Error("Bard-Schweitzer is not implemented yet");
}

Result solve_linearizer(const Dense &, const Options &) {
  throw Error("Linearizer is not implemented yet");
}

}  // namespace vorn::detail
