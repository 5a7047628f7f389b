// least_squares.h - the linear algebra calibration asks of ALGLIB, kept
// behind plain vectors so that no other file sees its headers: least
// squares with every unknown at least 0, from the problem's normal form,
// and the diagonal of an inverse (variance inflation).
#ifndef VORN_LEAST_SQUARES_H
#define VORN_LEAST_SQUARES_H

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace vorn::inline v2::studio {

// min |A x - b|^2 over x >= 0, given G = A'A (n x n, row-major, only the
// upper triangle read) and h = A'b.  One solver is kept per thread and
// used for many problems of one size; a start near the answer (the fit of
// all the data, for a resample) makes a solve a few microseconds.
class NonnegativeLeastSquares {
 public:
  explicit NonnegativeLeastSquares(std::size_t unknowns);
  ~NonnegativeLeastSquares();
  NonnegativeLeastSquares(const NonnegativeLeastSquares &) = delete;
  NonnegativeLeastSquares &operator=(const NonnegativeLeastSquares &) = delete;

  // Throws CalibrationError when the solver does not end in an answer.
  std::vector<double> solve(const std::vector<double> &gram, const std::vector<double> &moments,
                            const std::vector<double> *start = nullptr);

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::size_t unknowns_;
};

// The diagonal of the inverse of a symmetric positive definite matrix
// (n x n, row-major); nothing when it is singular, or so near it that its
// reciprocal condition number is below `least_condition`.
std::optional<std::vector<double>> inverse_diagonal(const std::vector<double> &matrix,
                                                    std::size_t n, double least_condition);

}  // namespace vorn::v2::studio

#endif  // VORN_LEAST_SQUARES_H
