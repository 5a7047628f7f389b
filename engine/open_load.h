// open_load.h - a multi-server or load-dependent station visited by open
// and closed classes (open_load.cpp): the open jobs summed out of its
// product-form factor, which leaves the closed classes a load-dependent
// station, and the open jobs' mean given the closed jobs there.  Not
// installed.
#ifndef VORN_ENGINE_OPEN_LOAD_H
#define VORN_ENGINE_OPEN_LOAD_H

#include <cstddef>
#include <vector>

#include "solvers.h"

namespace vorn::inline v2::detail {

// With `load` the open classes' load at station k (below its highest
// rate) and up to `closed` closed jobs:
//   rates[n-1]   the rate multiplier the closed classes see with n of
//                theirs present, n = 1..max(closed, 1);
//   open_mean[n] the open jobs' mean there given n closed ones, n = 0..closed;
//   open_if_no_closed  the probability of an open job there when no closed
//                one is.
struct AbsorbedLoad {
  std::vector<double> rates;
  std::vector<double> open_mean;
  double open_if_no_closed = 0;
};
AbsorbedLoad absorb_open_load(const Dense &m, std::size_t k, double load, long closed);

// The open jobs' mean with `closed_jobs` closed ones present on average,
// interpolated between whole numbers (as the approximate methods read it).
double open_mean_near(const AbsorbedLoad &a, double closed_jobs);

}  // namespace vorn::v2::detail

#endif  // VORN_ENGINE_OPEN_LOAD_H
