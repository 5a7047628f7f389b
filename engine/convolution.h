// convolution.h - the exact solution of closed classes by normalizing
// constants (convolution.cpp), which takes any number of multi-server and
// load-dependent stations, and what the mixed solution reads of it.  Not
// installed.
#ifndef VORN_ENGINE_CONVOLUTION_H
#define VORN_ENGINE_CONVOLUTION_H

#include <cstddef>
#include <vector>

#include "solvers.h"

namespace vorn::inline v2::detail {

// What the convolution allocates and its work, as the exact method's.
ExactCost convolution_estimate(const Dense &m);

// The closed classes' throughputs and queue lengths at the full
// population, and each station's probability of holding a job.  Each
// function here asks options.interrupted between the levels of the
// lattice it convolves.
struct ClosedByConvolution {
  std::vector<double> X;  // [c]
  Table Q;
  std::vector<double> busy;  // [k]
};
ClosedByConvolution convolution_solve(const Dense &m, const Options &options);

// For each of `stations`, the distribution of the number of jobs there at
// the full population: [j] for j = 0..N, from the constant of the network
// without it.
std::vector<std::vector<double>> convolution_marginals(const Dense &m,
                                                       const std::vector<std::size_t> &stations,
                                                       const Options &options);

// A closed model solved by convolution, as a Result.
Result solve_by_convolution(const Dense &m, const Options &options = {});

}  // namespace vorn::v2::detail

#endif  // VORN_ENGINE_CONVOLUTION_H
