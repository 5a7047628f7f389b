// mixed.cpp - the exact solution of networks with open and closed classes.
#include "solvers.h"

namespace vorn::detail {

Result solve_mixed(const Dense &, const Options &) {
  throw Error("the mixed solver is not implemented yet");
}

}  // namespace vorn::detail
