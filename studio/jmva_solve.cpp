// jmva_solve.cpp - what-if analyses of .jmva files run on the engine.
#include "jmva_solve.h"

#include "file_model.h"

namespace vorn {
namespace {

std::size_t closed_partner(const Model &model, std::size_t cls) {
  std::vector<std::size_t> closed;
  for (std::size_t c = 0; c < model.class_count(); c++)
    if (model.classes()[c].kind == ClassKind::Closed) closed.push_back(c);
  if (closed.size() != 2)
    throw SweepError("a population-mix what-if needs exactly two closed classes, not " +
                     std::to_string(closed.size()));
  return closed[0] == cls ? closed[1] : closed[0];
}

}  // namespace

WhatIf sweep_what_if(const Model &model, const JmvaWhatIf &w) {
  const bool every_class = w.cls.empty();
  switch (w.kind) {
    case JmvaWhatIf::Kind::Population:
      return every_class ? what_if_scaled_classes(model, false) : what_if_class(model, w.cls);
    case JmvaWhatIf::Kind::ArrivalRate:
      return every_class ? what_if_scaled_classes(model, true) : what_if_class(model, w.cls);
    case JmvaWhatIf::Kind::Demand:
      return every_class ? what_if_scaled_demands(model, w.station)
                         : what_if_service(model, w.station, w.cls, true);
    case JmvaWhatIf::Kind::Mix: {
      const std::size_t cls = model.class_index(w.cls);
      const std::size_t other = closed_partner(model, cls);
      const double total =
          model.classes()[cls].population + model.classes()[other].population;
      return what_if_mix(model, w.cls, model.classes()[other].name, total);
    }
  }
  return what_if_class(model, w.cls);
}

std::string solved_jmva(const JmvaModel &input) {
  const Model model = to_model(input.spec);
  const Options options = options_of(input.spec);
  std::vector<JmvaPoint> points;
  if (!input.what_if) {
    points.push_back({std::nullopt, solve(model, options)});
    return write_jmva(input.spec, points);
  }
  const WhatIf what_if = sweep_what_if(model, *input.what_if);
  for (double value : input.what_if->values) {
    JmvaPoint point{value, std::nullopt};
    try {
      point.result = solve(at_value(model, what_if, value), options);
    } catch (const Error &) {
      // stored as a failed solution
    } catch (const SweepError &) {
    }
    points.push_back(point);
  }
  return write_jmva(input.spec, points, input.what_if);
}

}  // namespace vorn
