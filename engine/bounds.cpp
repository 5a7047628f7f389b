// bounds.cpp - asymptotic and balanced job bounds per class.
#include "solvers.h"

namespace vorn {

std::vector<ClassBounds> bounds(const Model &) { throw Error("bounds are not implemented yet"); }

}  // namespace vorn
