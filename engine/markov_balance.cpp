// markov_balance.cpp - the balance equations of a continuous-time Markov
// chain, pi Q = 0 with sum pi = 1: a sparse LU for small chains, BiCGSTAB
// (GMRES where it breaks down) with a symmetric Gauss-Seidel step beyond.
// The iterations ask the interruption from inside the preconditioner, so
// that a long solve stops within one of its steps: asked between runs of
// a few iterations instead, BiCGSTAB would start its Krylov space anew at
// each and its iterates would change.
#include "markov_balance.h"

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/Sparse>
#include <Eigen/SparseLU>
#include <unsupported/Eigen/IterativeSolvers>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "vorn_error.h"
#include "vorn_text.h"

namespace vorn::inline v2::detail {

namespace {

// A symmetric Gauss-Seidel step as BiCGSTAB's preconditioner: the
// generator's sweeps converge on a chain's balance equations where a
// diagonal scaling alone lets BiCGSTAB break down (a chain of 271,488
// states of the benchmark model did), and they cost no more memory than
// the matrix.  Each step asks the interruption, the one point of
// BiCGSTAB's and GMRES's iterations that is ours to run.
class SymmetricGaussSeidel {
 public:
  using StorageIndex = int;
  enum { ColsAtCompileTime = Eigen::Dynamic, MaxColsAtCompileTime = Eigen::Dynamic };
  using Matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
  using View = Eigen::Ref<const Matrix>;  // what BiCGSTAB holds and hands on

  SymmetricGaussSeidel() = default;
  template <typename M>
  explicit SymmetricGaussSeidel(const M &a) {
    compute(a);
  }
  template <typename M>
  SymmetricGaussSeidel &analyzePattern(const M &) {
    return *this;
  }
  template <typename M>
  SymmetricGaussSeidel &factorize(const M &a) {
    return compute(a);
  }
  SymmetricGaussSeidel &compute(const View &a) {
    a_ = &a;
    // The two triangular sweeps' share of the work.
    work_ = 2 * static_cast<double>(a.nonZeros()) + static_cast<double>(a.cols());
    diagonal_.resize(a.cols());
    for (Eigen::Index j = 0; j < a.cols(); j++)
      for (View::InnerIterator it(a, j); it; ++it)
        if (it.row() == j) diagonal_[j] = it.value();
    return *this;
  }
  Eigen::Index rows() const { return a_->rows(); }
  Eigen::Index cols() const { return a_->cols(); }

  template <typename Rhs, typename Dest>
  void _solve_impl(const Rhs &b, Dest &x) const {
    if (stop_) stop_->after(work_);
    x = a_->template triangularView<Eigen::Lower>().solve(b);
    x = diagonal_.cwiseProduct(x);
    a_->template triangularView<Eigen::Upper>().solveInPlace(x);
  }
  template <typename Rhs>
  Eigen::Solve<SymmetricGaussSeidel, Rhs> solve(const Eigen::MatrixBase<Rhs> &b) const {
    return Eigen::Solve<SymmetricGaussSeidel, Rhs>(*this, b.derived());
  }
  Eigen::ComputationInfo info() const { return Eigen::Success; }

  void ask(Interruption &stop) { stop_ = &stop; }

 private:
  const View *a_ = nullptr;
  Eigen::VectorXd diagonal_;
  Interruption *stop_ = nullptr;
  double work_ = 0;
};

using Matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

// The balance equations with pi of state `fixed` set to 1: the rest solve
// A x = b, A = -Q^T without that row and column, b the rates out of it.
struct Balance {
  std::size_t fixed = 0;
  Matrix A;
  Eigen::VectorXd b;
  Eigen::Index row(std::size_t state) const {
    return static_cast<Eigen::Index>(state < fixed ? state : state - 1);
  }
};

Balance balance(std::size_t n, const Transitions &chain, std::size_t fixed) {
  Balance eq;
  eq.fixed = fixed;
  std::vector<double> out(n, 0.0);
  for (std::size_t e = 0; e < chain.from.size(); e++) out[chain.from[e]] += chain.rate[e];
  std::vector<Eigen::Triplet<double, int>> entries;
  entries.reserve(chain.from.size() + n);
  eq.b = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(n - 1));
  for (std::size_t i = 0; i < n; i++)
    if (i != fixed) entries.emplace_back(eq.row(i), eq.row(i), out[i]);
  for (std::size_t e = 0; e < chain.from.size(); e++) {
    const std::size_t i = chain.from[e], j = chain.to[e];
    if (j == fixed) continue;
    if (i == fixed)
      eq.b[eq.row(j)] += chain.rate[e];
    else
      entries.emplace_back(eq.row(j), eq.row(i), -chain.rate[e]);
  }
  eq.A = Matrix(static_cast<Eigen::Index>(n - 1), static_cast<Eigen::Index>(n - 1));
  eq.A.setFromTriplets(entries.begin(), entries.end());
  return eq;
}

// The relative residual the balance equations are solved to, with the
// likeliest state fixed (so that no x is much above 1 and the residual
// measures the figures): they then agree with exact MVA's to some 1e-11
// on product-form models.
constexpr double residual_tolerance = 1e-14;

using BiCGSTAB = Eigen::BiCGSTAB<Matrix, SymmetricGaussSeidel>;
using GMRES = Eigen::GMRES<Matrix, SymmetricGaussSeidel>;

// `solver` set to `tolerance` on A, its steps asking `stop`.
template <typename Solver>
void prepare(Solver &solver, const Matrix &A, double tolerance, Interruption &stop) {
  solver.setTolerance(tolerance);
  solver.setMaxIterations(2000);
  solver.preconditioner().ask(stop);
  solver.compute(A);
}

// A x = b from `x` by `Solver`, a few runs over, each from the best so
// far; keeps in `x` the best and returns its relative residual (infinite
// where no run came out finite).
template <typename Solver>
double attempt(const Balance &eq, Eigen::VectorXd &x, double tolerance, int runs,
               Interruption &stop) {
  Solver solver;
  prepare(solver, eq.A, tolerance, stop);
  const double scale = eq.b.norm();
  auto residual_of = [&](const Eigen::VectorXd &v) {
    const double r = (eq.b - eq.A * v).norm() / scale;
    return std::isfinite(r) ? r : std::numeric_limits<double>::infinity();
  };
  double best = residual_of(x);
  for (int run = 0; run < runs && !(best <= tolerance); run++) {
    const Eigen::VectorXd next = solver.solveWithGuess(eq.b, x);
    const double residual = residual_of(next);
    if (residual < best) best = residual, x = next;
  }
  return best;
}

// BiCGSTAB, the fastest here; where it breaks down (as it does on some
// chains of a few thousand states) or wanders off after it came near (a
// class the levels above nearly starve), GMRES, which cannot break down,
// from the best point so far.
double iterate(const Balance &eq, Eigen::VectorXd &x, double tolerance, Interruption &stop) {
  const double reached = attempt<BiCGSTAB>(eq, x, tolerance, 4, stop);
  if (reached <= tolerance) return reached;
  return attempt<GMRES>(eq, x, tolerance, 4, stop);
}

// A x = b to 1e-6 of its own residual (not the true one, which rounding
// swamps here) by BiCGSTAB, by GMRES where that does not come out finite.
Eigen::VectorXd rough_solution(const Balance &eq, Interruption &stop) {
  BiCGSTAB bicgstab;
  prepare(bicgstab, eq.A, 1e-6, stop);
  Eigen::VectorXd x = bicgstab.solve(eq.b);
  if (x.allFinite()) return x;
  GMRES gmres;
  prepare(gmres, eq.A, 1e-6, stop);
  return gmres.solve(eq.b);
}

// pi of every state from x, pi of the fixed state 1 before normalizing.
std::vector<double> normalized(const Balance &eq, const Eigen::VectorXd &x, std::size_t n) {
  std::vector<double> pi(n, 1.0);
  double total = 0;
  for (std::size_t i = 0; i < n; i++) {
    if (i != eq.fixed) pi[i] = x[eq.row(i)];
    total += pi[i];
  }
  for (double &p : pi) p /= total;
  return pi;
}

// pi Q = 0, sum pi = 1.  A direct sparse LU for small chains; else
// BiCGSTAB, first roughly with the first state fixed (which may be so
// unlikely that x reaches 1e15, where the residual no longer says how
// near it is), then to the tolerance with the likeliest state of that
// rough solution fixed.
}  // namespace

std::vector<double> stationary(std::size_t n, const Transitions &chain, Interruption &stop) {
  if (n == 1) return {1.0};
  Balance eq = balance(n, chain, 0);
  if (static_cast<double>(n) <= direct_states) {
    Eigen::SparseLU<Matrix, Eigen::COLAMDOrdering<int>> lu;
    lu.compute(eq.A);
    if (lu.info() != Eigen::Success) throw Error("MARKOV: the balance equations are singular");
    return normalized(eq, lu.solve(eq.b), n);
  }
  stop.ask();
  Eigen::VectorXd x = rough_solution(eq, stop);
  std::vector<double> rough = normalized(eq, x, n);
  const std::size_t likeliest =
      static_cast<std::size_t>(std::max_element(rough.begin(), rough.end()) - rough.begin());
  eq = balance(n, chain, likeliest);
  stop.ask();
  for (std::size_t i = 0; i < n; i++)
    if (i != likeliest) x[eq.row(i)] = rough[i] / rough[likeliest];
  const double reached = iterate(eq, x, residual_tolerance, stop);
  if (!(reached <= residual_tolerance))
    throw Error("MARKOV: the iterative solution of " + message_count(static_cast<double>(n)) +
                " states reached a relative residual of " + message_number(reached, kReadableDigits) +
                " only, above " + message_number(residual_tolerance, kReadableDigits));
  return normalized(eq, x, n);
}

}  // namespace vorn::v2::detail
