// workload.cpp - growth ranges read, and classes scaled through the sweep's
// own what-ifs.
#include "capacity/workload.h"

#include <algorithm>
#include <cmath>

#include "whatif/sweep.h"
#include "text/table.h"
#include "vorn_text.h"
#include "capacity/targets.h"

namespace vorn::inline v2::studio {
namespace {

constexpr double kJobSlack = 1e-6;

double whole_jobs(double population) {
  // 100 * 1.1 comes out as 110.00000000000001, which a plain ceil would make 111 jobs; taking the
  // slack off first keeps 110, while 110.2 still becomes 111. The max keeps a small factor from
  // emptying a class.
  return std::max(1.0, std::ceil(population - kJobSlack));
}

void scale_class(Model &model, std::size_t cls, double factor) {
  const Class &c = model.classes()[cls];
  const WhatIf what_if = what_if_class(model, c.name);
  // The value is absolute, not a factor, and is worked out before apply() changes the model it is
  // read from.
  const double value = c.kind == ClassKind::Closed ? whole_jobs(c.population * factor)
                                                   : c.arrival_rate * factor;
  apply(model, what_if, value);
}

}  // namespace

namespace {

// The factors of a growth range; `place` names the range in messages.
Growth growth_factors(std::optional<std::size_t> cls, const Range &r, const std::string &place) {
  // Both ends must be set by the caller. The negated test refuses a NaN as well.
  for (const double end : {*r.from, *r.to})
    if (!(end > 0))
      throw SizingError(place + "a factor is greater than 0, not " + exact_number(end));
  Growth g;
  g.cls = cls;
  const WhatIf factor{Parameter::PopulationFactor};
  g.factors = range_values(factor, r, {"the first factor", "the last factor", "the step", "growth factors"}, place);
  return g;
}

std::optional<std::size_t> growing_class(const Model &model, const std::string &name,
                                         const std::string &text) {
  // No name stands for every class, which Growth holds as nullopt.
  if (name.empty()) return std::nullopt;
  try {
    return model.class_index(name);
  } catch (const Error &) {
    throw SizingError("growth " + quoted_name(text) + ": no class " + quoted_name(name) + " in the model");
  }
}

}  // namespace

std::string growth_text(const GrowthRange &g) {
  std::string text = g.cls.empty() ? "" : g.cls + "=";
  text += exact_number(g.from) + ".." + exact_number(g.to);
  if (g.step) {
    text += ':';
    text += exact_number(*g.step);
  }
  return text;
}

Growth growth_of(const Model &model, const GrowthRange &g) {
  const std::string text = growth_text(g);
  return growth_factors(growing_class(model, g.cls, text), {g.from, g.to, g.step},
                        "growth " + quoted_name(text) + ": ");
}

Growth parse_growth(const Model &model, const std::string &text, std::optional<double> step) {
  if (text.empty()) {
    if (step) throw SizingError("a growth step is of a growth range, and none is given");
    return Growth{};
  }
  std::string range = text;
  std::optional<std::size_t> cls;
  // The last '=' splits, so a class name may hold one itself: "a=b=1..2" passes "a=b" on as the
  // name.
  if (const std::size_t eq = text.rfind('='); eq != std::string::npos) {
    cls = growing_class(model, question_name(text.substr(0, eq), "growth " + quoted_name(text)),
                        text);
    range = text.substr(eq + 1);
  }
  const std::size_t dots = range.find("..");
  if (dots == std::string::npos)
    throw SizingError("growth " + quoted_name(text) + " is a range FROM..TO, as 1..1.8, or CLASS=FROM..TO");
  const std::string place = "growth " + quoted_name(text) + ": ";
  std::string last = range.substr(dots + 2);
  // A step in the range and one passed apart exclude each other, even when they are equal.
  if (const std::size_t colon = last.find(':'); colon != std::string::npos) {
    if (step) throw SizingError(place + "the step is given twice, in the range and apart");
    step = question_number(last.substr(colon + 1), place + "the step");
    last.resize(colon);
  }
  const Range r{question_number(range.substr(0, dots), place + "the first factor"),
                question_number(last, place + "the last factor"), step};
  return growth_factors(cls, r, place);
}

void scale_workload(Model &model, std::optional<std::size_t> cls, double factor) {
  if (cls) return scale_class(model, *cls, factor);
  for (std::size_t c = 0; c < model.class_count(); c++) scale_class(model, c, factor);
}

}  // namespace vorn::v2::studio
