// headroom.cpp - the largest load meeting the targets.  Targets a heavier
// load makes harder (a limit under a response time, a utilization, a
// queue or the throughput of a scaled class, over the throughput of a
// class not scaled) are bisected on; the others, which hold only above
// some load, are checked at the answer, the top of the loads the first
// allow.
#include "capacity/headroom.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "whatif/sweep.h"
#include "text/table.h"
#include "capacity/workload.h"

namespace vorn::inline v2::studio {
namespace {

constexpr int kDoublings = 60;

// Whether the target's figure rises with the load: every figure but the
// throughput of a class not scaled, which the scaled ones crowd out.
bool rises_with_load(const Target &t, const HeadroomQuestion &q) {
  if (t.figure != Figure::Throughput) return true;
  return !t.cls || !q.cls || *t.cls == *q.cls;
}

bool load_hurts(const Target &t, const HeadroomQuestion &q) {
  return rises_with_load(t, q) == (t.comparison == Comparison::AtMost);
}

// Whether the targets a heavier load makes harder hold at the figures.
template <typename Figures>
bool harder_targets_hold(const HeadroomQuestion &q, const Figures &figures) {
  for (const Target &t : q.targets)
    if (load_hurts(t, q) && !target_holds(t, target_value(t, figures))) return false;
  return true;
}

class Loads {
 public:
  Loads(const Model &model, const HeadroomQuestion &q, LoadKind kind)
      : model_(model), q_(q), kind_(kind) {}

  // The point at `load`, held to the targets a heavier load makes harder.
  LoadPoint point(double load) {
    LoadPoint p;
    p.load = load;
    p.figures.assign(q_.targets.size(), std::numeric_limits<double>::quiet_NaN());
    check_stop(q_.options);
    solves_++;
    try {
      last_ = solve(at_load(model_, q_, kind_, load), q_.options);
      p.holds = harder_targets_hold(q_, last_);
      for (std::size_t t = 0; t < q_.targets.size(); t++)
        p.figures[t] = target_value(q_.targets[t], last_);
    } catch (const Error &e) {
      if (!refuses_the_point(e)) throw;
      p.refusal = e.what();
    }
    return p;
  }

  bool all_hold(const LoadPoint &p) const {
    if (!p.holds) return false;
    for (std::size_t t = 0; t < q_.targets.size(); t++)
      if (!target_holds(q_.targets[t], p.figures[t])) return false;
    return true;
  }

  const Result &last() const { return last_; }
  std::size_t solves() const { return solves_; }

 private:
  const Model &model_;
  const HeadroomQuestion &q_;
  LoadKind kind_;
  Result last_;
  std::size_t solves_ = 0;
};

struct Bracket {
  LoadPoint low;                    // holds (or the least tried, when nothing does)
  std::optional<LoadPoint> high;    // fails
};

// One closed class alone at queues and delays, solved exactly: walked
// through every population, in walks of 64, 512, 4096 and 32768 jobs, to
// the last that holds (0 when none does); none when all of them hold,
// which the bisection takes further.
bool walkable(const Model &model, const HeadroomQuestion &q) {
  if (q.options.method != Method::Auto && q.options.method != Method::Exact) return false;
  if (model.class_count() != 1 || model.classes()[0].kind != ClassKind::Closed) return false;
  for (const Station &s : model.stations())
    if (!population_walk_takes(s)) return false;
  return true;
}

constexpr long kLongestWalk = 32768;

std::optional<long> walked_population(const Model &model, const HeadroomQuestion &q) {
  for (long top = 64; top <= kLongestWalk; top *= 8) {
    check_stop(q.options);
    for (const PopulationPoint &p : population_walk(model, top))
      if (!harder_targets_hold(q, p)) return p.population - 1;
  }
  return std::nullopt;
}

// The walk's answer confirmed by solves at it and one job beyond; none
// where the two disagree at the edge, to rounding.
std::optional<Bracket> confirmed(Loads &loads, std::optional<long> walk) {
  if (!walk) return std::nullopt;
  const long walked = *walk;
  if (walked == 0) {
    LoadPoint one = loads.point(1);
    if (one.holds) return std::nullopt;
    return Bracket{one, std::nullopt};
  }
  LoadPoint low = loads.point(static_cast<double>(walked));
  if (!low.holds) return std::nullopt;
  LoadPoint high = loads.point(static_cast<double>(walked + 1));
  if (high.holds) return std::nullopt;
  return Bracket{low, high};
}

// Whole populations from 1: doubling until a target fails, then halving
// the gap.
Bracket bracket_population(Loads &loads) {
  Bracket b{loads.point(1), std::nullopt};
  if (!b.low.holds) return b;
  for (double n = 2;; n = std::min(2 * n, kMaxHeadroomPopulation)) {
    LoadPoint p = loads.point(n);
    if (!p.holds) {
      b.high = p;
      break;
    }
    b.low = p;
    if (n == kMaxHeadroomPopulation) return b;
  }
  while (b.high->load - b.low.load > 1) {
    LoadPoint mid = loads.point(std::floor((b.low.load + b.high->load) / 2));
    (mid.holds ? b.low : *b.high) = mid;
  }
  return b;
}

// Rates and factors: doubling or halving from the model's own until the
// targets change, no lower than `least` and no higher than `most`, then
// bisecting to the resolution.
Bracket bracket_scale(Loads &loads, double start, double least, double most, double resolution) {
  std::optional<LoadPoint> low, high;
  LoadPoint first = loads.point(start);
  (first.holds ? low : high) = first;
  for (int i = 0; i < kDoublings && !(low && high); i++) {
    if (!low && high->load <= least) break;
    if (low && low->load >= most) break;
    LoadPoint next = loads.point(low ? std::min(low->load * 2, most)
                                     : std::max(high->load / 2, least));
    (next.holds ? low : high) = next;
  }
  if (!low) return {*high, std::nullopt};
  if (!high) return {*low, std::nullopt};
  while (high->load - low->load > resolution * low->load) {
    const double middle = (low->load + high->load) / 2;
    if (middle == low->load || middle == high->load) break;  // neighbouring doubles
    LoadPoint mid = loads.point(middle);
    (mid.holds ? low : high) = mid;
  }
  return {*low, high};
}

// Every class scaled down further changes nothing once each closed class
// is down to one job and there is no open class.
double least_factor(const Model &model) {
  double largest = 0;
  for (const Class &c : model.classes()) {
    if (c.kind == ClassKind::Open) return 0;
    largest = std::max(largest, c.population);
  }
  return largest > 0 ? 1 / largest : 0;
}

// Every class scaled up stops where the largest closed population reaches
// the most a population search takes: beyond, a solve grows with the jobs
// and answers nothing a planner asks.
double most_factor(const Model &model) {
  double largest = 0;
  for (const Class &c : model.classes())
    if (c.kind == ClassKind::Closed) largest = std::max(largest, c.population);
  return largest > 0 ? std::max(1.0, kMaxHeadroomPopulation / largest)
                     : std::numeric_limits<double>::infinity();
}

}  // namespace

Model at_load(const Model &model, const HeadroomQuestion &q, LoadKind kind, double load) {
  Model m = model;
  if (kind == LoadKind::Factor) {
    scale_workload(m, std::nullopt, load);
  } else {
    apply(m, what_if_class(m, m.classes()[*q.cls].name), load);
  }
  return m;
}

HeadroomAnswer headroom(const Model &model, const HeadroomQuestion &q) {
  if (q.targets.empty()) throw SizingError("no target given; for example R(class)<=2");
  if (!(q.resolution >= kFinestResolution && q.resolution <= kCoarsestResolution))
    throw SizingError("the resolution is a share of the answer from " +
                      exact_number(kFinestResolution) + " to " +
                      exact_number(kCoarsestResolution) + ", not " + exact_number(q.resolution));
  model.validate();
  HeadroomAnswer a;
  if (q.cls) {
    const Class &c = model.classes()[*q.cls];
    a.cls = c.name;
    a.kind = c.kind == ClassKind::Closed ? LoadKind::Population : LoadKind::ArrivalRate;
    a.current = c.kind == ClassKind::Closed ? c.population : c.arrival_rate;
  } else {
    a.kind = LoadKind::Factor;
    a.current = 1;
  }
  Loads loads(model, q, a.kind);
  std::optional<Bracket> walked;
  if (a.kind == LoadKind::Population && walkable(model, q))
    walked = confirmed(loads, walked_population(model, q));
  const bool factor = a.kind == LoadKind::Factor;
  const double least = factor ? least_factor(model) : 0;
  const double most = factor ? most_factor(model) : std::numeric_limits<double>::infinity();
  const Bracket b = walked                           ? *walked
                    : a.kind == LoadKind::Population ? bracket_population(loads)
                                                     : bracket_scale(loads, a.current, least,
                                                                     most, q.resolution);
  a.holds = b.low.holds;
  a.capped = a.holds && !b.high;
  a.beyond = b.high;
  // The targets a heavier load helps are checked at the top of what the
  // others allow: where they hold at all, they hold there.
  const LoadPoint top = loads.point(b.low.load);
  a.at = top;
  a.result = loads.last();
  if (a.holds && !loads.all_hold(top)) a.holds = false;
  a.solves = loads.solves();
  return a;
}

}  // namespace vorn::v2::studio
