// interruption.h - Options::interrupted as the solvers ask it: between
// rows of a population lattice and between passes, each time a share of
// work has been done, so that neither a solve without a check nor one
// with a costly check slows down.  Not installed.
#ifndef VORN_ENGINE_INTERRUPTION_H
#define VORN_ENGINE_INTERRUPTION_H

#include <functional>

#include "vorn_engine.h"

namespace vorn::detail {

class Interruption {
 public:
  Interruption() = default;  // never asks
  explicit Interruption(const Options &options)
      : check_(options.interrupted ? &options.interrupted : nullptr) {}

  // After `steps` more steps of work (as ExactCost::steps counts them):
  // asks the check once some 65,000 have gathered, some tens of
  // microseconds of the walk over a lattice.
  void after(double steps) {
    if (!check_) return;
    done_ += steps;
    if (done_ < every) return;
    done_ = 0;
    ask();
  }

  // Asks the check now.
  void ask() const {
    if (check_ && (*check_)()) throw Interrupted();
  }

 private:
  static constexpr double every = 65536;
  const std::function<bool()> *check_ = nullptr;
  double done_ = 0;
};

}  // namespace vorn::detail

#endif  // VORN_ENGINE_INTERRUPTION_H
