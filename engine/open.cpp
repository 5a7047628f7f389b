// open.cpp - the solution of open networks.
#include "solvers.h"

namespace vorn::detail {

Result solve_open(const Dense &) { throw Error("the open solver is not implemented yet"); }

}  // namespace vorn::detail
