// interruption.h - Options::interrupted and Options::deadline as the
// solvers ask them: between rows of a population lattice and between
// passes, each time a share of work has been done, so that neither a solve
// without a check nor one with a costly check slows down.  Not installed.
#ifndef VORN_ENGINE_INTERRUPTION_H
#define VORN_ENGINE_INTERRUPTION_H

#include <chrono>
#include <functional>

#include "vorn_engine.h"

namespace vorn::inline v2::detail {

class Interruption {
 public:
  Interruption() = default;  // never asks
  explicit Interruption(const Options &options)
      : check_(options.interrupted ? &options.interrupted : nullptr),
        deadline_(options.deadline),
        active_(check_ || deadline_ != kNoDeadline) {}

  // After `steps` more steps of work (as ExactCost::steps counts them):
  // asks once some 65,000 have gathered, some tens of microseconds of the
  // walk over a lattice.
  void after(double steps) {
    if (!active_) return;
    done_ += steps;
    if (done_ < every) return;
    done_ = 0;
    ask();
  }

  // Asks now: the check, then the clock.
  void ask() const {
    if (!active_) return;
    if (check_ && (*check_)()) throw Interrupted();
    if (deadline_ != kNoDeadline && std::chrono::steady_clock::now() >= deadline_)
      throw DeadlinePassed();
  }

 private:
  static constexpr double every = 65536;
  static constexpr std::chrono::steady_clock::time_point kNoDeadline =
      std::chrono::steady_clock::time_point::max();
  const std::function<bool()> *check_ = nullptr;
  std::chrono::steady_clock::time_point deadline_ = kNoDeadline;
  bool active_ = false;
  double done_ = 0;
};

}  // namespace vorn::v2::detail

#endif  // VORN_ENGINE_INTERRUPTION_H
