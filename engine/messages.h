// messages.h - how the engine writes numbers into its refusals: one form
// for every figure, one for counts.  Not installed.
#ifndef VORN_ENGINE_MESSAGES_H
#define VORN_ENGINE_MESSAGES_H

#include <string>

namespace vorn::detail {

// Significant digits that tell any double from its neighbours: a value
// the caller gave reads back as given.
constexpr int exact_digits = 17;
// Digits of a figure the engine computed (a utilization, the change a
// pass made), and of the settings a refusal quotes beside one.
constexpr int figure_digits = 6;

// v in the fewest significant digits, up to `digits`, that read back to
// v, written as printf's %g writes it at six digits or more (so 10 is
// "10", not "1e+01").  At figure_digits it is exactly %g.
std::string number(double v, int digits = exact_digits);

// A count (population vectors, bytes) in whole units; from 10^15 on,
// where a double no longer holds every unit, to three digits.
std::string count(double v);

}  // namespace vorn::detail

#endif  // VORN_ENGINE_MESSAGES_H
