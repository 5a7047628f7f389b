// jmva_report.cpp - .jmva documents solved at every what-if point.
#include "reports/jmva_report.h"

#include "document/engine_model.h"

namespace vorn::inline v2::studio {
std::string solved_jmva(const Document &input) {
  const Model model = to_model(input.spec);
  const Options options = options_of(input.spec);
  if (!input.spec.what_if)
    return write_jmva(input.spec, input.jmva, {{std::nullopt, solve(model, options)}});
  const std::vector<double> &values = input.spec.what_if->values;
  const WhatIf what_if = what_if_of_file(model, *input.spec.what_if);
  // Each point is solved when the writer asks for it, so that no more than
  // one Result is held at a time.
  std::size_t next = 0;
  return write_jmva(input.spec, input.jmva, [&]() -> std::optional<JmvaPoint> {
    if (next == values.size()) return std::nullopt;
    JmvaPoint point{values[next], std::nullopt};
    try {
      point.result = solve(at_value(model, what_if, values[next]), options);
    } catch (const Error &) {
      // stored as a failed solution (a what-if value refused too)
    }
    next++;
    return point;
  });
}

}  // namespace vorn::v2::studio
