// solve.cpp - the engine's entry point: checks the model, picks the
// solver for its mix of open and closed classes and the method asked for
// (or the automatic choice), and names the methods.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "solvers.h"

namespace vorn {

const char *method_name(Method method) {
  switch (method) {
    case Method::Auto:
      return "AUTO";
    case Method::Exact:
      return "EXACT";
    case Method::Schweitzer:
      return "APPROX";
    case Method::Linearizer:
      return "LINEARIZER";
  }
  return "AUTO";
}

Method method_from_name(const std::string &name) {
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  for (Method m : {Method::Auto, Method::Exact, Method::Schweitzer, Method::Linearizer})
    if (upper == method_name(m)) return m;
  throw Error("unknown method '" + name + "' (AUTO, EXACT, APPROX or LINEARIZER)");
}

ExactCost exact_cost(const Model &model) {
  return detail::exact_closed_estimate(detail::flatten(model)).cost;
}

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

// Steps of the exact recursion (vectors × classes × figures kept per
// vector) that the automatic choice still takes as exact: well under a
// second.
constexpr double automatic_exact_steps = 2e8;

// Exact where the closed classes' lattice fits the memory budget and
// solves within about a second, else Linearizer.  A population that is not a
// whole number has no exact solution, so it goes to Linearizer too.
Method automatic_method(const detail::Dense &m, const Options &options) {
  if (!class_mix(m).closed) return Method::Exact;
  if (!whole_populations(m)) return Method::Linearizer;
  detail::ExactEstimate exact = detail::exact_closed_estimate(m);
  bool fits = exact.cost.bytes <= static_cast<double>(options.memory_budget);
  return fits && exact.steps <= automatic_exact_steps ? Method::Exact : Method::Linearizer;
}

}  // namespace

namespace detail {

Result solve_closed(const Dense &m, const Options &options) {
  switch (options.method) {
    case Method::Schweitzer:
      return solve_schweitzer(m, options);
    case Method::Linearizer:
      return solve_linearizer(m, options);
    default:
      return solve_exact_closed(m, options);
  }
}

}  // namespace detail

Result solve(const Model &model, const Options &options) {
  model.validate();
  detail::Dense m = detail::flatten(model);
  Options chosen = options;
  if (chosen.method == Method::Auto) chosen.method = automatic_method(m, options);
  Mix mix = class_mix(m);
  if (!mix.closed) return detail::solve_open(m);
  if (!mix.open) return detail::solve_closed(m, chosen);
  return detail::solve_mixed(m, chosen);
}

}  // namespace vorn
