// headroom.h - how much more load a model takes: the largest population
// (a whole number) or arrival rate of one class, or the largest factor of
// every class together, at which every target still holds, found by
// galloping out from the model's own load and bisecting.
#ifndef VORN_HEADROOM_H
#define VORN_HEADROOM_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "capacity/targets.h"
#include "vorn_engine.h"

namespace vorn::inline v2::studio {

enum class LoadKind { Population, ArrivalRate, Factor };

struct HeadroomQuestion {
  std::vector<Target> targets;
  std::optional<std::size_t> cls;  // none: every class scaled together
  Options options;
  double resolution = 1e-6;  // rates and factors: the answer within this share of itself
};

// The model at one load: the targets' figures, or the solver's refusal.
struct LoadPoint {
  double load = 0;
  std::vector<double> figures;  // per target; NaN where refused
  std::string refusal;
  bool holds = false;
};

inline constexpr double kMaxHeadroomPopulation = 1000000;
// A resolution finer than this would ask for loads closer than doubles are.
inline constexpr double kFinestResolution = 1e-15, kCoarsestResolution = 0.5;

struct HeadroomAnswer {
  LoadKind kind = LoadKind::Population;
  std::string cls;       // the class, or empty for every class
  double current = 0;    // the model's own population, rate or factor (1)
  bool holds = false;    // at some load; false when a target fails even at the least
  bool capped = false;   // still holding where the search ends: the largest population
                         // (a factor brings the largest closed class to it), or a rate or
                         // an open model's factor 2^60 times the model's
  LoadPoint at;          // the largest load that holds (the least tried, when none does)
  std::optional<LoadPoint> beyond;  // the next load up, where a target fails
  Result result;         // the solution at `at` (when it was solved)
  std::size_t solves = 0;
};

// Throws SizingError for a question that cannot be asked; vorn::Error for
// a model the engine refuses as a whole.
HeadroomAnswer headroom(const Model &model, const HeadroomQuestion &question);

// The model with the class (or every class) at `load`: a population, a
// rate, or a factor of every class's own.
Model at_load(const Model &model, const HeadroomQuestion &question, LoadKind kind, double load);

}  // namespace vorn::v2::studio

#endif  // VORN_HEADROOM_H
