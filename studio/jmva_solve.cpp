// jmva_solve.cpp - .jmva documents solved at every what-if point.
#include "jmva_solve.h"

#include "file_model.h"
#include "sweep_request.h"

namespace vorn {
std::string solved_jmva(const JmvaModel &input) {
  const Model model = to_model(input.spec);
  const Options options = options_of(input.spec);
  std::vector<JmvaPoint> points;
  if (!input.spec.what_if) {
    points.push_back({std::nullopt, solve(model, options)});
    return write_jmva(input.spec, points);
  }
  // Resolved once, outside the try below, so a what-if that no sweep can follow throws to the
  // caller instead of becoming a list of failed points.
  const WhatIf what_if = sweep_what_if(model, *input.spec.what_if);
  for (double value : input.spec.what_if->values) {
    JmvaPoint point{value, std::nullopt};
    try {
      point.result = solve(at_value(model, what_if, value), options);
    } catch (const Error &) {
      // stored as a failed solution
    } catch (const SweepError &) {
    }
    // Pushed whether or not the solve succeeded: a refused value keeps its empty result, so points
    // match the values one for one, in order.
    points.push_back(point);
  }
  return write_jmva(input.spec, points);
}

}  // namespace vorn
