// solve.cpp - the engine's entry point: checks the model, picks the
// solver for its mix of open and closed classes and the method asked for
// (or the automatic choice), and names the methods.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <string>

#include "approximate.h"
#include "cautions.h"
#include "markov.h"
#include "seidmann.h"
#include "solvers.h"
#include "stations.h"
#include "vorn_text.h"

namespace vorn::inline v2 {

const char *method_name(Method method) {
  switch (method) {
    case Method::Auto:
      return "AUTO";
    case Method::Exact:
      return "EXACT";
    case Method::Recal:
      return "RECAL";
    case Method::Schweitzer:
      return "APPROX";
    case Method::Linearizer:
      return "LINEARIZER";
    case Method::ShadowServer:
      return "SCA";
    case Method::ChandyLakshmi:
      return "CL";
    case Method::PriorityArrival:
      return "PRIO-ARRIVAL";
    case Method::Markov:
      return "MARKOV";
  }
  return "AUTO";
}

Method method_from_name(const std::string &name) {
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  for (Method m : all_methods())
    if (upper == method_name(m)) return m;
  throw Error(ErrorKind::Request, "unknown method " + quoted_name(name) +
              " (AUTO, EXACT, RECAL, APPROX, LINEARIZER, SCA, CL, PRIO-ARRIVAL or MARKOV)");
}

const std::vector<Method> &all_methods() {
  static const std::vector<Method> methods{
      Method::Auto,         Method::Exact,         Method::Recal,
      Method::Schweitzer,   Method::Linearizer,    Method::ShadowServer,
      Method::ChandyLakshmi, Method::PriorityArrival, Method::Markov};
  return methods;
}

bool exact_method(Method method) { return method == Method::Exact || method == Method::Recal; }

bool priority_method(Method method) {
  return method == Method::ShadowServer || method == Method::ChandyLakshmi ||
         method == Method::PriorityArrival;
}

namespace {

// Of the network as solved: with Seidmann's approximation where it applies.
ExactCost cost_as_solved(const Model &model, ExactCost (*estimate)(const detail::Dense &)) {
  const detail::Dense m = detail::flatten(model);
  const std::vector<detail::DifferingServiceTimes> approximated =
      detail::differing_service_times(model);
  if (approximated.empty()) return estimate(m);
  return estimate(detail::seidmann_network(m, approximated));
}

}  // namespace

ExactCost exact_cost(const Model &model) {
  return cost_as_solved(model, detail::exact_closed_estimate);
}

ExactCost recal_cost(const Model &model) { return cost_as_solved(model, detail::recal_estimate); }

namespace {

struct Mix {
  bool closed = false, open = false;
};

Mix class_mix(const detail::Dense &m) {
  Mix mix;
  for (std::size_t c = 0; c < m.C; c++) (m.closed[c] ? mix.closed : mix.open) = true;
  return mix;
}

bool whole_populations(const detail::Dense &m) {
  for (std::size_t c = 0; c < m.C; c++)
    if (m.closed[c] && m.population[c] != std::floor(m.population[c])) return false;
  return true;
}

// Steps the automatic choice still takes as exact, each path by its own
// time per step (bench/README.md), so that either answers within about
// half a second: the walk's recursion (vectors × classes × figures kept
// per vector, 0.4 to 0.55 ns a step, its normalizing constants up to 2.5
// ns), and RECAL's constants (about 0.42 ns a step).
constexpr double automatic_exact_steps = 2e8;
constexpr double automatic_recal_steps = 1e9;

bool automatic_exact(const ExactCost &cost, const Options &options, double most_steps) {
  return detail::within_budgets(cost, options) && cost.steps <= most_steps;
}

}  // namespace

// An exact solution where the exact walk (or the normalizing constants it
// falls back on) or RECAL fits the memory and work budgets and solves
// within about half a second, the one of fewer steps where both do; else
// Linearizer.  A population that is not a whole number has no exact
// solution, so it goes to Linearizer too.
Method detail::automatic_method(const detail::Dense &m, const Options &options) {
  if (!class_mix(m).closed) return Method::Exact;
  if (!whole_populations(m)) return Method::Linearizer;
  const bool mixed = class_mix(m).open;
  const ExactCost exact = mixed ? detail::mixed_exact_estimate(m, options)
                                : detail::exact_closed_estimate(m, options);
  ExactCost recal;
  bool recal_takes = true;
  if (mixed)
    recal_takes = detail::mixed_recal_estimate(m, recal);
  else
    recal = detail::recal_estimate(m);
  const bool exact_fits = automatic_exact(exact, options, automatic_exact_steps);
  if (recal_takes && automatic_exact(recal, options, automatic_recal_steps) &&
      (!exact_fits || recal.steps < exact.steps))
    return Method::Recal;
  return exact_fits ? Method::Exact : Method::Linearizer;
}

namespace {

// A closed class with no demand anywhere only thinks (validate() lets
// through only those with a think time, and idle ones when the options
// allow): all its jobs are at the terminals, X = N / Z (0 for an idle
// class), and the others are solved as if it were absent.
std::vector<bool> classes_apart(const detail::Dense &m) {
  std::vector<bool> apart(m.C, false);
  for (std::size_t c = 0; c < m.C; c++) apart[c] = detail::visits_no_station(m, c);
  return apart;
}

detail::Dense without_classes(const detail::Dense &m, const std::vector<bool> &apart) {
  detail::Dense rest = m;
  rest.class_names.clear();
  rest.closed.clear();
  rest.population.clear();
  rest.think.clear();
  rest.arrival.clear();
  rest.priority.clear();
  std::vector<std::size_t> kept;
  for (std::size_t c = 0; c < m.C; c++) {
    if (apart[c]) continue;
    kept.push_back(c);
    rest.class_names.push_back(m.class_names[c]);
    rest.closed.push_back(m.closed[c]);
    rest.population.push_back(m.population[c]);
    rest.think.push_back(m.think[c]);
    rest.arrival.push_back(m.arrival[c]);
    rest.priority.push_back(m.priority[c]);
  }
  rest.C = kept.size();
  for (std::vector<std::vector<double>> &own : rest.class_rates) {
    if (own.empty()) continue;
    std::vector<std::vector<double>> kept_own;
    for (std::size_t c : kept) kept_own.push_back(own[c]);
    own = std::move(kept_own);
  }
  rest.demand.assign(m.K * rest.C, 0.0);
  rest.visits.assign(m.K * rest.C, 0.0);
  for (std::size_t k = 0; k < m.K; k++)
    for (std::size_t i = 0; i < kept.size(); i++) {
      rest.demand[k * rest.C + i] = m.D(k, kept[i]);
      rest.visits[k * rest.C + i] = m.V(k, kept[i]);
    }
  return rest;
}

// The figures of the rest with the classes apart put back in their
// places: at the stations they have none.
Result with_classes_apart(const detail::Dense &m, const std::vector<bool> &apart,
                             const Result &rest) {
  std::vector<double> X(m.C, 0.0);
  Table Q(m.C, m.K), U(m.C, m.K), R(m.C, m.K);
  for (std::size_t c = 0, i = 0; c < m.C; c++) {
    if (apart[c]) {
      X[c] = m.think[c] > 0 ? m.population[c] / m.think[c] : 0.0;
      continue;
    }
    X[c] = rest.classes[i].throughput;
    for (std::size_t k = 0; k < m.K; k++) {
      Q(c, k) = rest.queue_length(i, k);
      U(c, k) = rest.utilization(i, k);
      R(c, k) = rest.residence_time(i, k);
    }
    i++;
  }
  Result whole = detail::assemble(m, X, Q, U, R, rest.method, rest.passes, rest.tolerance_reached);
  whole.outer_iterations = rest.outer_iterations;
  // The stations' totals are the rest's: the classes apart never come.
  if (!rest.stations.empty()) whole.stations = rest.stations;
  return whole;
}

}  // namespace

namespace detail {

Result solve_falling_back(const Dense &m, const Options &options, bool automatic,
                          const std::function<Result(const Options &)> &solve) {
  const bool approximate =
      options.method == Method::Linearizer || options.method == Method::Schweitzer;
  if (!automatic && approximate) {
    Result r = solve(options);
    refuse_past_bounds(m, r, "EXACT, APPROX or AUTO");
    return r;
  }
  if (!automatic || options.method != Method::Linearizer) return solve(options);
  try {
    Result r = solve(options);
    if (past_bounds(m, r).empty()) return r;
  } catch (const NotConverged &) {
  }
  Options instead = options;
  instead.method = Method::Schweitzer;
  return solve(instead);
}

Result solve_closed(const Dense &m, const Options &options) {
  switch (options.method) {
    case Method::Schweitzer:
      return solve_schweitzer(m, options);
    case Method::Linearizer:
      return solve_linearizer(m, options);
    case Method::Recal:
      return solve_recal(m, options);
    default:
      return solve_exact_closed(m, options);
  }
}

}  // namespace detail

namespace {

bool has_priority_station(const Model &model) {
  for (const Station &s : model.stations())
    if (serves_by_priority(s)) return true;
  return false;
}

// The priority methods on a model without priority stations solve it as
// the automatic choice would.
Result solve_flat(const detail::Dense &m, const Options &options) {
  if (detail::has_priority_station(m)) return detail::solve_priority(m, options);
  Options chosen = options;
  const bool automatic = chosen.method == Method::Auto || priority_method(chosen.method);
  if (automatic) chosen.method = detail::automatic_method(m, options);
  Mix mix = class_mix(m);
  if (!mix.closed) return detail::solve_open(m);
  return detail::solve_falling_back(m, chosen, automatic, [&](const Options &o) {
    return mix.open ? detail::solve_mixed(m, o) : detail::solve_closed(m, o);
  });
}

// The network with Seidmann's approximation at `approximated` (or a delay
// where the jobs never fill the servers), solved as asked (the automatic
// choice made on the network so transformed), its figures mapped back.
// Saturation is refused on the stations as given, so that its message
// speaks of their servers.
Result solve_flat(const detail::Dense &m, const Options &options,
                  const std::vector<detail::DifferingServiceTimes> &approximated) {
  if (approximated.empty()) return solve_flat(m, options);
  if (class_mix(m).open) detail::check_open_saturation(m, detail::open_loads(m));
  const Result solved = solve_flat(detail::seidmann_network(m, approximated), options);
  return detail::seidmann_figures(m, approximated, solved);
}

// The steps of MARKOV the automatic choice still takes, so that it
// answers within about a second: its iterations take some 0.6 ns a step
// on chains with a priority station, which take the most of them
// (bench/README.md).
constexpr double automatic_markov_steps = 1.5e9;

detail::MarkovLimits automatic_markov(const Options &options) {
  return {options.automatic_markov_states,
          std::min(automatic_markov_steps, static_cast<double>(options.work_budget))};
}

// Whether the automatic choice tries m by MARKOV: m has no product form
// (closed classes at a priority station, or a multi-server station whose
// classes differ in service time and can fill it).  Whether its chain is
// small enough, MARKOV itself counts and refuses.
bool markov_tried(const detail::Dense &m, const Options &options,
                  const std::vector<detail::DifferingServiceTimes> &approximated) {
  const bool product_form = detail::closed_priority_station(m) == m.K &&
                            !detail::first_approximated(approximated) &&
                            detail::class_rates_station(m) == m.K;
  return !product_form && options.automatic_markov_states >= 1;
}

// A validated model, the classes that only think set apart.
Result solve_checked(const Model &model, const Options &options,
                     const std::vector<detail::DifferingServiceTimes> &approximated) {
  const detail::Dense m = detail::flatten(model);
  auto solve_part = [&](const detail::Dense &part) {
    if (options.method == Method::Markov) return detail::solve_markov(part, options);
    if (options.method == Method::Auto && markov_tried(part, options, approximated)) {
      // A chain past the memory budget or the limits above, at first or
      // once an open class's cap grows, or one MARKOV cannot hold (visits
      // in order that are not whole numbers): AUTO then answers as it
      // would without MARKOV.
      try {
        return detail::solve_markov(part, options, automatic_markov(options));
      } catch (const Interrupted &) {
        throw;
      } catch (const Error &) {
      }
    }
    const std::size_t k = detail::class_rates_station(part);
    if (k == part.K) return solve_flat(part, options, approximated);
    if (exact_method(options.method)) detail::refuse_exact_class_rates(part, k);
    return detail::solve_mixing_rates(part, options, [&](const detail::Dense &mixed) {
      return solve_flat(mixed, options, approximated);
    });
  };
  const std::vector<bool> apart = classes_apart(m);
  if (std::find(apart.begin(), apart.end(), true) == apart.end()) return solve_part(m);
  const detail::Dense rest = without_classes(m, apart);
  Result solved;
  solved.method = options.method == Method::Auto ? Method::Exact : options.method;
  if (rest.C > 0) solved = solve_part(rest);
  Result whole = with_classes_apart(m, apart, solved);
  whole.approximations = std::move(solved.approximations);
  return whole;
}

}  // namespace

Result solve(const Model &model, const Options &options) {
  model.validate(options.idle_classes_absent);
  const std::vector<detail::DifferingServiceTimes> approximated =
      detail::differing_service_times(model);
  const detail::DifferingServiceTimes *first = detail::first_approximated(approximated);
  if (exact_method(options.method) && first) detail::refuse_exact(model, *first);
  Result solved = solve_checked(model, options, approximated);
  if (solved.method != Method::Markov) {
    std::vector<std::string> notes = detail::seidmann_notes(model, approximated);
    notes.insert(notes.end(), solved.approximations.begin(), solved.approximations.end());
    solved.approximations = std::move(notes);
  }
  detail::add_cautions(model, approximated, solved);
  if (priority_method(options.method) && !has_priority_station(model))
    solved.notes.push_back(std::string(method_name(options.method)) +
                           " is for priority stations and the model has none: solved as AUTO "
                           "solves it, by " + method_name(solved.method));
  return solved;
}

}  // namespace vorn::v2
