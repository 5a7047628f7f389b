// cautions.h - the classes whose figures an approximate method is known
// to miss badly, by rules measured against MARKOV (docs/accuracy.md):
// each such class's ClassResult::caution, and a line for it among the
// result's approximations.  Not installed.
#ifndef VORN_ENGINE_CAUTIONS_H
#define VORN_ENGINE_CAUTIONS_H

#include <vector>

#include "seidmann.h"
#include "solvers.h"

namespace vorn::inline v2::detail {

// Sets the cautions of `r`, solved from `model` with Seidmann's
// approximation at `approximated` (where it was taken).
void add_cautions(const Model &model, const std::vector<DifferingServiceTimes> &approximated,
                  Result &r);

}  // namespace vorn::v2::detail

#endif  // VORN_ENGINE_CAUTIONS_H
