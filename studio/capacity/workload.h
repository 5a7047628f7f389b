// workload.h - the load a capacity question holds: the model's classes,
// every one or one alone, scaled by a factor (populations and arrival
// rates), and the factors of a growth range such as 1..1.8.
#ifndef VORN_WORKLOAD_H
#define VORN_WORKLOAD_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vorn_engine.h"

namespace vorn::inline v2::studio {

struct Growth {
  std::optional<std::size_t> cls;  // none: every class together
  std::vector<double> factors{1.0};  // in increasing order; {1} for the model as it is
};

// A growth range as a face gives it without text: every class (or the
// class named) scaled by factors from `from` to `to` by `step` (default a
// tenth of the range).
struct GrowthRange {
  std::string cls;  // empty: every class
  double from = 1, to = 1;
  std::optional<double> step;
};
// The range as the command line writes it ("orders=1..1.8:0.2"), which
// messages about it quote.
std::string growth_text(const GrowthRange &range);
Growth growth_of(const Model &model, const GrowthRange &range);

// "FROM..TO" scales every class, "CLASS=FROM..TO" one; `step` defaults to
// a tenth of the range (11 points), and an empty text is the model as it
// is.  Factors are greater than 0.  Throws SizingError.
Growth parse_growth(const Model &model, const std::string &text, std::optional<double> step);

// Every class (or `cls`) of the model scaled by `factor`: an arrival rate
// times the factor, a population times the factor rounded up to a whole
// number of jobs (a millionth of a job over a whole number is taken as
// it), at least one.
void scale_workload(Model &model, std::optional<std::size_t> cls, double factor);

}  // namespace vorn::v2::studio

#endif  // VORN_WORKLOAD_H
