// least_squares.cpp - ALGLIB's QuickQP on the normal form of the least
// squares problem, with bounds x >= 0 and each unknown scaled by the
// diagonal, so that demands of very different sizes converge alike; and
// its inverse of a positive definite matrix.
#include "calibration/least_squares.h"

#include <linalg.h>
#include <optimization.h>

#include <cmath>
#include <string>

#include "calibration/measurements.h"

namespace vorn::inline v2::studio {

struct NonnegativeLeastSquares::State {
  alglib::minqpstate qp;
  alglib::real_2d_array gram;
  alglib::real_1d_array linear, start, scale, x;
  alglib::minqpreport report;
};

NonnegativeLeastSquares::NonnegativeLeastSquares(std::size_t unknowns)
    : state_(std::make_unique<State>()), unknowns_(unknowns) {
  const auto n = static_cast<alglib::ae_int_t>(unknowns);
  alglib::minqpcreate(n, state_->qp);
  alglib::minqpsetbcall(state_->qp, 0.0, alglib::fp_posinf);
  // Stopping tests at 0 but a step of 1e-12 of the scaled unknowns: the
  // solver runs to its exact answer on the active set.
  alglib::minqpsetalgoquickqp(state_->qp, 0, 0, 1e-12, 0, true);
  state_->gram.setlength(n, n);
  state_->linear.setlength(n);
  state_->start.setlength(n);
  state_->scale.setlength(n);
}

NonnegativeLeastSquares::~NonnegativeLeastSquares() = default;

std::vector<double> NonnegativeLeastSquares::solve(const std::vector<double> &gram,
                                                   const std::vector<double> &moments,
                                                   const std::vector<double> *start) {
  const std::size_t n = unknowns_;
  State &s = *state_;
  try {
    for (std::size_t i = 0; i < n; i++) {
      for (std::size_t j = i; j < n; j++) s.gram[i][j] = gram[i * n + j];
      s.linear[i] = -moments[i];  // 1/2 x'Gx - h'x has the same minimum as |Ax - b|^2
    }
    alglib::minqpsetquadraticterm(s.qp, s.gram, true);
    alglib::minqpsetlinearterm(s.qp, s.linear);
    // Each unknown scaled by its diagonal, as ALGLIB's automatic scaling
    // would, but an unknown whose column is all 0 (a resample without a
    // class's work) by 1: the problem is flat along it, and it stays where
    // it starts.
    for (std::size_t i = 0; i < n; i++) {
      const double d = gram[i * n + i];
      s.scale[i] = d > 0 ? 1 / std::sqrt(d) : 1;
    }
    alglib::minqpsetscale(s.qp, s.scale);
    if (start) {
      for (std::size_t i = 0; i < n; i++) s.start[i] = (*start)[i];
      alglib::minqpsetstartingpoint(s.qp, s.start);
    }
    alglib::minqpoptimize(s.qp);
    alglib::minqpresults(s.qp, s.x, s.report);
  } catch (const alglib::ap_error &e) {
    throw CalibrationError("non-negative least squares: " + e.msg);
  }
  if (s.report.terminationtype <= 0)
    throw CalibrationError("non-negative least squares ended without an answer (ALGLIB code " +
                           std::to_string(s.report.terminationtype) + ")");
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; i++) x[i] = s.x[i] > 0 ? s.x[i] : 0;
  return x;
}

std::optional<std::vector<double>> inverse_diagonal(const std::vector<double> &matrix,
                                                    std::size_t n, double least_condition) {
  alglib::real_2d_array a;
  const auto size = static_cast<alglib::ae_int_t>(n);
  a.setlength(size, size);
  for (std::size_t i = 0; i < n; i++)
    for (std::size_t j = 0; j < n; j++) a[i][j] = matrix[i * n + j];
  alglib::ae_int_t info = 0;
  alglib::matinvreport report;
  try {
    alglib::spdmatrixinverse(a, size, true, info, report);
  } catch (const alglib::ap_error &) {
    return std::nullopt;
  }
  if (info <= 0 || !(report.r1 >= least_condition)) return std::nullopt;
  std::vector<double> diagonal(n);
  for (std::size_t i = 0; i < n; i++) diagonal[i] = a[i][i];
  return diagonal;
}

}  // namespace vorn::v2::studio
