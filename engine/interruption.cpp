// interruption.cpp - the stop a question made of many solves asks between
// them, on the solvers' own rule.
#include "interruption.h"

namespace vorn::inline v2 {

void check_stop(const Options &options) { detail::Interruption(options).ask(); }

bool stops_from_outside(const Options &options) {
  return options.interrupted || options.deadline != std::chrono::steady_clock::time_point::max();
}

}  // namespace vorn::v2
