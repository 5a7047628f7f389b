// solve_question.h - a model document solved as a face asks for it: the
// engine's figures and bounds, and the bottleneck the explorer names.
#ifndef VORN_SOLVE_QUESTION_H
#define VORN_SOLVE_QUESTION_H

#include <functional>
#include <optional>

#include "reports/solution_report.h"

namespace vorn::inline v2::studio {

// Throws vorn::Error for what the engine refuses.
Solution ask_solve(const ModelFile &spec);
// The same, stopped by `stop`'s check and deadline (Options::interrupted,
// Options::deadline).
Solution ask_solve(const ModelFile &spec, const Options &stop);

// The same, asking `interrupted` now and then while it solves, as
// Options::interrupted is asked; throws vorn::Interrupted when it says so.
// The figures are those of ask_solve(spec) to the bit.
Solution ask_solve(const ModelFile &spec, std::function<bool()> interrupted);

// The busiest station of the solution that can saturate, as the charts
// name it; none when no station queues.
std::optional<std::size_t> bottleneck_of(const Solution &solution);

}  // namespace vorn::v2::studio

#endif  // VORN_SOLVE_QUESTION_H
