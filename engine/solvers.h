// solvers.h - what the engine's solvers share inside the library: the model
// flattened into dense arrays, the assembly of a Result from per-class
// throughputs and per-class-station queue lengths and utilizations, and
// the entry point of each solver.  Not installed.
#ifndef VORN_ENGINE_SOLVERS_H
#define VORN_ENGINE_SOLVERS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "vorn_engine.h"

namespace vorn::inline v2::detail {

// The model as the solvers read it.  Index [k * C + c] for station k and
// class c.
struct Dense {
  std::size_t K = 0;  // stations
  std::size_t C = 0;  // classes
  std::string model;
  std::vector<std::string> station_names, class_names;
  std::vector<StationKind> kind;             // [k]
  std::vector<int> servers;                  // [k]
  std::vector<std::vector<double>> rates;    // [k]: LoadDependent multipliers r(1), r(2), ...
  // [k][c]: a class's own multipliers at a load-dependent station whose
  // classes' differ (no product form); empty at every other station.
  std::vector<std::vector<std::vector<double>>> class_rates;
  std::vector<bool> closed;                  // [c]
  std::vector<double> population;            // [c] closed
  std::vector<double> think;                 // [c] closed
  std::vector<double> arrival;               // [c] open
  std::vector<int> priority;                 // [c] larger first at priority stations
  std::vector<double> demand;                // [k*C+c]
  std::vector<double> visits;                // [k*C+c]
  // SCA's network of shadow stations: Linearizer solves it without cutting
  // its drops (linearizer.cpp), as SCA's figures were measured and checked.
  bool linearizer_drops_uncut = false;

  double D(std::size_t k, std::size_t c) const { return demand[k * C + c]; }
  double V(std::size_t k, std::size_t c) const { return visits[k * C + c]; }
};

Dense flatten(const Model &model);

// Whether class c is closed and has no demand at any station: it only
// thinks, or (with neither demand nor think time) is idle.
bool visits_no_station(const Dense &m, std::size_t c);

// Whether a closed (or, with `closed` false, an open) class has demand at
// station k.
bool visited(const Dense &m, std::size_t k, bool closed);

// The jobs of every closed class together (held below 1e15, where a long
// still counts them one by one).
long closed_population(const Dense &m);

// Fills a Result from the class throughputs X[c], the queue lengths Q and
// utilizations U (classes × stations): residence times by Little's law,
// response times as their sums, station throughputs from the visits, and
// the per-station totals.  Refuses a figure that is not finite.
Result assemble(const Dense &m, const std::vector<double> &X, const Table &Q, const Table &U,
                Method method, long passes, double tolerance_reached);
// The same with the residence times R (classes × stations) given, for
// solvers that know them also where a class's throughput is zero.
Result assemble(const Dense &m, const std::vector<double> &X, const Table &Q, const Table &U,
                const Table &R, Method method, long passes, double tolerance_reached);

// What an exact solve of the closed classes would allocate, which the
// solver refuses over the memory budget, and its work, which it refuses
// over the work budget: vectors × classes × figures per vector over every
// network walked, or past sixteen varying stations the normalizing
// constants' (convolution.h).
ExactCost exact_closed_estimate(const Dense &m);
// Whether a solve of that cost fits options.memory_budget and
// options.work_budget, its vectors counted one by one in a double.
bool within_budgets(const ExactCost &cost, const Options &options);
// Refuses `what` (the exact solution, CL) of that cost: over the memory
// budget, else over the work budget.
[[noreturn]] void refuse_exact_budget(const ExactCost &cost, const Options &options,
                                      const char *what = "the exact solution");
// The same with cost.vectors counting `things` in place of population vectors.
[[noreturn]] void refuse_budget(const ExactCost &cost, const Options &options, const char *what,
                                const char *things);
// Refuses a closed population that is not a whole number, which an exact
// method needs.
void check_whole_populations(const Dense &m);
// The same for the exact method that solve_exact_closed takes within
// the options' budgets: the walk over the lattice, or the convolution of
// normalizing constants where only that fits.
ExactCost exact_closed_estimate(const Dense &m, const Options &options);
// The same for the exact solution of a mixed model's closed classes, with
// what its shared multi-server and load-dependent stations add.
ExactCost mixed_exact_estimate(const Dense &m, const Options &options);
// RECAL's cost for the closed classes (recal.cpp): the normalizing
// constants it holds at once as `vectors`, their bytes and its steps.
ExactCost recal_estimate(const Dense &m);
// The same for a mixed model's closed classes; false where RECAL does not
// take the model (a multi-server or load-dependent station that open and
// closed classes share).
bool mixed_recal_estimate(const Dense &m, ExactCost &cost);

// The mixed model m (its open loads below saturation) with each
// multi-server or load-dependent station that open and closed classes
// share turned into the load-dependent station the closed classes see.
Dense with_open_load_absorbed(const Dense &m, const std::vector<double> &load);

// What open classes find at each station: their load there (sum of
// arrival rate × demand), the factor that turns an open class's demand
// into its residence time, and the busy probability of a load-dependent
// station.  open_stations takes the loads of open_loads once
// check_open_saturation has passed them; closed_jobs[k] is the closed
// classes' queue length at a queueing station (zeros in an open model).
struct OpenStations {
  std::vector<double> load, stretch, busy;
};
std::vector<double> open_loads(const Dense &m);
void check_open_saturation(const Dense &m, const std::vector<double> &load);
// The factor by which the open load stretches a closed class's demand at
// each station of a mixed model: 1 / (1 - load) at a queue, 1 elsewhere.
std::vector<double> closed_inflation(const Dense &m, const std::vector<double> &load);
OpenStations open_stations(const Dense &m, const std::vector<double> &loads,
                           const std::vector<double> &closed_jobs);
// Open class c's queue lengths, utilizations and residence times.
void fill_open_class(const Dense &m, const OpenStations &s, std::size_t c, Table &Q, Table &U,
                     Table &R);

// Solvers.  Each one receives a validated model of the kind it handles.
Result solve_exact_closed(const Dense &m, const Options &options);
// The exact walk is compiled for any x86-64 and for AVX2, with the same
// figures; Best takes the processor's fastest form, Portable the first
// (for the tests that the two agree).
enum class WalkForm { Best, Portable };
Result solve_exact_closed(const Dense &m, const Options &options, WalkForm form);
// A closed model by RECAL (recal.cpp).
Result solve_recal(const Dense &m, const Options &options);
// RECAL works in double where every value stays well within its range,
// else in long double; Extended takes long double at once (for the tests
// that the two agree).
enum class RecalPrecision { Best, Extended };
Result solve_recal(const Dense &m, const Options &options, RecalPrecision precision);
Result solve_open(const Dense &m);
Result solve_mixed(const Dense &m, const Options &options);
Result solve_schweitzer(const Dense &m, const Options &options);
Result solve_linearizer(const Dense &m, const Options &options);
// A closed model by the method asked for (Exact unless Recal, Schweitzer
// or Linearizer).
Result solve_closed(const Dense &m, const Options &options);

// The method the automatic choice takes for a model without priority
// stations: Exact or Recal, the one of fewer steps, where one fits, else
// Linearizer.
Method automatic_method(const Dense &m, const Options &options);

// Closed class c's asymptotic throughput bound, min(N / (D + Z), 1 / Dmax)
// (per server, a varying station at its top rate), in the network as given.
double asymptotic_throughput_upper(const Dense &m, std::size_t c);

// `solve` with options.method; where that is Linearizer and
// `automatic`, by Bard–Schweitzer when Linearizer fails as above or its
// solution of m is past a bound (past_bounds in approximate.h).  An
// approximate method asked for by name is refused past a bound, naming
// the figure.
Result solve_falling_back(const Dense &m, const Options &options, bool automatic,
                          const std::function<Result(const Options &)> &solve);

// Load-dependent stations whose classes have rates of their own
// (class_rates.cpp): the exact method's refusal of station k, naming two
// such classes; and the solution by `solve` of the network with each such
// station's rates mixed into one profile by the classes' shares of its
// work, until the shares settle (a line among the approximations says so).
[[noreturn]] void refuse_exact_class_rates(const Dense &m, std::size_t k);
Result solve_mixing_rates(const Dense &m, const Options &options,
                          const std::function<Result(const Dense &)> &solve);

// Priority stations (priority.cpp): whether the model has one, and its
// solution by the method asked for (SCA for Auto).
bool has_priority_station(const Dense &m);
// The first priority station that a closed class visits, or K.
std::size_t closed_priority_station(const Dense &m);
Result solve_priority(const Dense &m, const Options &options);
// Class c's throughput: its arrival rate when open, X[c] when closed.
double flow_rate(const Dense &m, std::size_t c, const std::vector<double> &X);
// Class c's residence time at priority station k when every class there
// comes as a Poisson stream at its flow_rate (the M/G/1 priority formulas).
double m_g_1_residence(const Dense &m, std::size_t k, std::size_t c,
                       const std::vector<double> &X);
// The open classes' figures at every priority station from those formulas.
void fill_open_at_priority_stations(const Dense &m, const std::vector<double> &X, Table &Q,
                                    Table &U, Table &R);
// The class throughputs of a Result, in class order.
std::vector<double> throughputs(const Result &r);
// The shadow-server approximation (shadow_server.cpp) and Chandy and
// Lakshmi's priority MVA (priority_mva.cpp), for a model whose closed
// classes visit a priority station.
Result solve_shadow_server(const Dense &m, const Options &options);
Result solve_priority_mva(const Dense &m, const Options &options);

}  // namespace vorn::v2::detail

#endif  // VORN_ENGINE_SOLVERS_H
