// vorn_engine.h - the general modelling engine: a queueing-network model as
// a value, solvers that return their results as values, and one exception
// root for every refusal (vorn_error.h).  Nothing here keeps process-wide state, prints or
// exits, so any number of models can be built and solved at once on
// different threads.
//
// Conventions: stations and classes are numbered in the order they were
// added; tables of figures are classes × stations, row-major (row = class).
// A demand is visits × service time; a demand given alone counts as one
// visit.
#ifndef VORN_ENGINE_H
#define VORN_ENGINE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorn_error.h"

namespace vorn::inline v2 {

// --------------------------------------------------------------------------
// The model

enum class StationKind {
  Queue,          // one server: FCFS, PS or LCFS-PR (one product-form formula)
  Delay,          // infinite servers: no queue, never saturates
  MultiServer,    // FCFS with `servers` identical servers
  LoadDependent,  // works at rates[n-1] times its nominal rate with n jobs present
  // One server, classes served by priority (Class::priority, larger first;
  // classes of equal priority share the server as at a FCFS queue):
  PreemptiveResume,  // a class is preempted by any of higher priority, resumes later
  HeadOfLine,        // non-preemptive: the queue is served highest priority first
};

// Scheduling of a queueing station.  It does not change the figures of a
// product-form model; it is kept so that a model round-trips through files.
enum class Discipline { FCFS, PS, LCFS_PR };

struct Station {
  std::string name;
  StationKind kind = StationKind::Queue;
  Discipline discipline = Discipline::FCFS;
  int servers = 1;            // MultiServer: m >= 1 (1 for the other kinds)
  std::vector<double> rates;  // LoadDependent: r(1), r(2), ...; the last applies beyond
  // LoadDependent: [class] a class's own r(1), r(2), ... where it has one
  // (set_class_rates; empty: `rates`).  Classes of different rates there
  // have no product form: EXACT refuses them, MARKOV solves them exactly,
  // and the approximate methods mix them into one profile by each class's
  // share of the station's work (docs/accuracy.md).
  std::vector<std::vector<double>> class_rates;
};

enum class ClassKind { Closed, Open };

struct Class {
  std::string name;
  ClassKind kind = ClassKind::Closed;
  double population = 0;    // Closed: jobs in the network (a whole number for exact solution)
  double think_time = 0;    // Closed: time at the terminals between interactions
  double arrival_rate = 0;  // Open: jobs per time unit
  int priority = 0;         // at priority stations: a larger number is served first
};

// A model under construction.  Every mutator checks its arguments and
// throws Error on NaN, infinity, negative values, unknown or duplicate
// names.  Station and class indexes are those returned by the add_ calls.
class Model {
 public:
  explicit Model(std::string name = {});

  const std::string &name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }

  std::size_t add_queue(std::string name, Discipline discipline = Discipline::FCFS);
  std::size_t add_delay(std::string name);
  std::size_t add_multiserver(std::string name, int servers);
  std::size_t add_load_dependent(std::string name, std::vector<double> rates);
  // Priority stations, one server each.
  std::size_t add_preemptive_resume(std::string name);
  std::size_t add_head_of_line(std::string name);
  // A station as another model or a file holds it, added by the add_ call
  // of its kind with that call's checks; what its kind does not use (a
  // discipline but at a queue, servers but at a multi-server station,
  // rates but at a load-dependent one) is not kept.
  std::size_t add_station(const Station &station);

  std::size_t add_closed(std::string name, double population, double think_time = 0);
  std::size_t add_open(std::string name, double arrival_rate);

  // Removes a station or a class with its demands; those after it move up
  // one index, and everything else stays as it was set.
  void remove_station(std::size_t station);
  void remove_class(std::size_t cls);

  // Demand of a class at a station, as one total (one visit) or as visits
  // and a service time per visit.  A later call for the same pair replaces
  // the earlier one.
  void set_demand(std::size_t station, std::size_t cls, double demand);
  void set_visits(std::size_t station, std::size_t cls, double visits, double service_time);
  void set_demand(const std::string &station, const std::string &cls, double demand);
  void set_visits(const std::string &station, const std::string &cls, double visits,
                  double service_time);

  // What-if changes, checked like the add_ calls.
  void set_population(std::size_t cls, double population);
  void set_think_time(std::size_t cls, double think_time);
  void set_arrival_rate(std::size_t cls, double arrival_rate);
  // Makes a queue MultiServer, or sets a multi-server station's servers.
  // Refused at a delay and at a load-dependent station (servers_refusal's
  // words); a priority station has one server: 1 keeps it as it is, more
  // is refused.
  void set_servers(std::size_t station, int servers);
  void set_rates(std::size_t station, std::vector<double> rates);  // makes it LoadDependent
  // Class cls's own rate multipliers at the station, which it takes with n
  // jobs of any class present; makes it LoadDependent (of rates {1} where
  // it was not).
  void set_class_rates(std::size_t station, std::size_t cls, std::vector<double> rates);
  void set_service_time(std::size_t station, std::size_t cls, double service_time);  // keeps visits
  void set_priority(std::size_t cls, int priority);
  void set_priority(const std::string &cls, int priority);

  const std::vector<Station> &stations() const { return stations_; }
  const std::vector<Class> &classes() const { return classes_; }
  std::size_t station_count() const { return stations_.size(); }
  std::size_t class_count() const { return classes_.size(); }

  // Index of the station or class called `name`; throws Error when unknown.
  std::size_t station_index(const std::string &name) const;
  std::size_t class_index(const std::string &name) const;

  double demand(std::size_t station, std::size_t cls) const;        // visits × service time
  double visits(std::size_t station, std::size_t cls) const;        // 1 for a demand given alone, 0 when unset
  double service_time(std::size_t station, std::size_t cls) const;  // demand / visits; 0 when unset
  bool has_demand(std::size_t station, std::size_t cls) const;      // set by set_demand or set_visits

  // Checks the model as a whole: a class without demand anywhere (a closed
  // class with a think time only thinks; one without, an idle class, passes
  // when `idle_classes_allowed`), a demand that overflows.  solve() calls it
  // first.
  void validate() const;
  void validate(bool idle_classes_allowed) const;

 private:
  struct Entry {
    double visits = 0;
    double service = 0;
    bool set = false;
  };
  Entry &entry(std::size_t station, std::size_t cls);
  const Entry &entry(std::size_t station, std::size_t cls) const;
  std::size_t append_station(Station s);
  std::size_t add_class(Class c);

  std::string name_;
  std::vector<Station> stations_;
  std::vector<Class> classes_;
  // [station * stride_ + class]: room for stride_ classes a station, which
  // doubles when full, so that building a model takes time in proportion
  // to its entries.
  std::vector<Entry> entries_;
  std::size_t stride_ = 0;
  std::unordered_map<std::string, std::size_t> station_at_, class_at_;  // by name
};

// --------------------------------------------------------------------------
// What a station's kind makes of it, for the code above the engine: the
// solvers' own rules (engine/stations.cpp), so that nothing else tests
// StationKind.

// A delay station: as many servers as jobs, so no queue.
bool is_delay(const Station &s);

// Serves its classes by priority, with one server (preemptive-resume,
// head-of-line).
bool serves_by_priority(const Station &s);

// Its rate follows the jobs present through its rate multipliers
// (Station::rates: load-dependent).
bool varies_with_load(const Station &s);

// More than one server: a multi-server station of 2 or more.
bool has_several_servers(const Station &s);

// A load can exhaust it, so it can be a bottleneck: every station but a
// delay.
bool can_saturate(const Station &s);

// An FCFS station of `servers` servers (at least 1): a queue with one, a
// multi-server station with more, as model files give them.
Station fcfs_station(std::string name, int servers);

// Why a what-if may not set the station's servers, as a refusal says it
// ("station \"Think\" is a delay station: it has no servers to vary"; at a
// load-dependent station, "... is load-dependent: its rates, not servers,
// set its speed"; at a priority station, "... serves by priority: it has
// one server"); empty at a queue and at a multi-server station, whose
// servers may vary.
std::string servers_refusal(const Station &s);

// Whether population_walk() takes the station: a queue or a delay.
bool population_walk_takes(const Station &s);

// Whether bounds() may tighten a lone closed class's asymptotic bounds by
// balanced job bounds with the station in the model: a queue or a delay.
bool takes_balanced_bounds(const Station &s);

// --------------------------------------------------------------------------
// Solving

enum class Method {
  Auto,        // Exact or Recal, whichever costs fewer steps, where one fits the
               // budgets, else Linearizer (a multi-server station whose classes differ
               // in service time by Seidmann's approximation, the network so
               // transformed chosen for); ShadowServer for a closed or mixed model
               // with a priority station
  Exact,       // exact MVA (closed), the open solution (open), or both (mixed);
               // refuses a multi-server station whose classes differ in service
               // time, and closed classes at a priority station
  Recal,       // RECAL's normalizing constants, exact like Exact: its cost grows with
               // the total population and the stations where jobs queue, not with the
               // product of the classes' populations (many classes at few stations)
  Schweitzer,  // Bard–Schweitzer approximate MVA
  Linearizer,  // Chandy and Neuse's Linearizer
  // Priority stations in closed and mixed models (docs/accuracy.md).  On a
  // model without one, either solves as Auto would and reports that method.
  ShadowServer,   // each priority station split into one shadow station per priority level
  ChandyLakshmi,  // Chandy and Lakshmi's priority MVA, as published
  // The priority MVA with the overtaking load taken, like the queue found,
  // at the population one job fewer (docs/accuracy.md: nearer than CL and
  // SCA on preemptive-resume throughputs).
  PriorityArrival,
  // The exact stationary solution of the model's continuous-time Markov
  // chain (exponential service, the route of Options::route), every
  // station kind; open classes truncated where the chain's tail is below
  // the tolerance.  Refused over the memory budget, naming its states.
  Markov,
};

// "AUTO", "EXACT", "RECAL", "APPROX", "LINEARIZER", "SCA", "CL",
// "PRIO-ARRIVAL", "MARKOV"; and the inverse (any case), throwing Error for an
// unknown name.
const char *method_name(Method method);
Method method_from_name(const std::string &name);
// Every method, in that order.
const std::vector<Method> &all_methods();
// Whether a method's figures are exact: EXACT's and RECAL's (the lines
// of Result::approximations aside).
bool exact_method(Method method);
// Whether a method is one for priority stations: SCA, CL, PRIO-ARRIVAL.
bool priority_method(Method method);

// How MARKOV sends a job on (a model of demands holds no route, and
// without product form the figures depend on it).
enum class Route {
  // Round the stations the class visits in station order (the think time
  // first), its whole number of visits at each in a row.
  InOrder,
  // At random, to each station in proportion to the class's visits there.
  Proportional,
};

struct Options {
  Method method = Method::Auto;
  Route route = Route::InOrder;                // MARKOV
  double tolerance = 1e-10;                    // approximate methods: largest relative change
  long max_passes = 100000;                    // approximate methods: refused when reached
  std::uint64_t memory_budget = 1ull << 30;    // exact method: bytes it may allocate
  // Exact method and CL: steps of the recursion they may take (as
  // ExactCost::steps counts them).  The walk over several classes at
  // queues takes 0.4 to 0.55 ns a step (bench/README.md), so the default is
  // about a minute of it; one class at a few stations, rates that vary and
  // the normalizing constants take 2 to 8 ns a step, up to 14 minutes.
  std::uint64_t work_budget = 100'000'000'000;
  // AUTO solves a model without product form (closed classes at a
  // priority station, a multi-server station whose classes differ in
  // service time) by MARKOV where its chain has at most this many states
  // and its steps, counted before it is built, are at most 1.5e9, about a
  // second (0: never).  MARKOV's steps are bounded by work_budget too.
  double automatic_markov_states = 1e5;
  // A closed class with neither demand nor think time is refused, unless
  // this is set: then it is left out of the solution and all its figures
  // are 0 (JMT's rule for its model files).
  bool idle_classes_absent = false;
  // Asked now and then while a solve runs (between rows of a population
  // lattice, between passes), on the solving thread; when it returns true
  // the solve throws Interrupted.  May be empty.  The studio's questions
  // ask it between their points and configurations too.
  std::function<bool()> interrupted = nullptr;
  // Past this time, found where `interrupted` is asked, the solve (or the
  // question) throws DeadlinePassed.  The default, the clock's largest
  // time, sets none.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// Throws Interrupted when options.interrupted returns true, DeadlinePassed
// when options.deadline has passed: what a solve asks between shares of
// its work, for work made of many solves to ask between them.
void check_stop(const Options &options);
// Whether check_stop can throw: the options hold a check or a deadline.
bool stops_from_outside(const Options &options);

// classes × stations, row-major.  An index out of range is refused
// (Error of kind Request), never read.
struct Table {
  std::size_t classes = 0;
  std::size_t stations = 0;
  std::vector<double> values;

  Table() = default;
  Table(std::size_t c, std::size_t k) : classes(c), stations(k), values(c * k, 0.0) {}
  double &operator()(std::size_t c, std::size_t k) { return values[checked(c, k)]; }
  double operator()(std::size_t c, std::size_t k) const { return values[checked(c, k)]; }

 private:
  std::size_t checked(std::size_t c, std::size_t k) const {
    if (c >= classes || k >= stations) refuse_index(c, k);
    return c * stations + k;
  }
  [[noreturn]] void refuse_index(std::size_t c, std::size_t k) const;
};

struct ClassResult {
  std::string name;
  double throughput = 0;     // jobs per time unit (a visit of 1 per job at every station counts once)
  double response_time = 0;  // time in the stations per job, think time excluded
  double jobs = 0;           // mean number in the stations (thinking jobs excluded)
  // Empty unless the method that solved the model is known to miss this
  // class's figures badly (docs/accuracy.md: a class that the levels above
  // load its priority station past half; a class whose service time at a
  // busy multi-server station solved by Seidmann's approximation is far
  // from the others'); then why, in one line.
  std::string caution;
};

struct StationResult {
  std::string name;
  double utilization = 0;   // sum over classes (per server / probability busy, as in the table)
  double queue_length = 0;  // sum over classes
  double throughput = 0;    // visits per time unit, all classes
  double residence_time = 0;  // Little's law on the totals: queue_length / sum of class throughputs
};

struct Result {
  std::string model;
  Method method = Method::Exact;   // the method that produced the figures (never Auto)
  long passes = 0;                 // approximate methods (Linearizer: the core passes of all its
                                   // rounds; SCA: its outer iterations, which solve the
                                   // extended network by its inner method; where that is exact MVA,
                                   // not the cheap passes before and between them); 0 for exact and CL
  double tolerance_reached = 0;    // approximate methods: the last pass's largest relative change
                                   // (SCA: of a load, as a share of the server; CL: 0)
  long outer_iterations = 0;       // Linearizer: its rounds, each a core solve at N and at every
                                   // N - e_c (passes counts the core passes of all of them); else 0
  std::vector<ClassResult> classes;
  std::vector<StationResult> stations;
  // Per class and station.  Utilization: per server at a multi-server
  // station; at a load-dependent station the class's share of the
  // probability that it is busy; at a priority station the class's real
  // busy share X × D (not X times the longer demand a lower class has at
  // its shadow station, which JMT reports as its utilization).  Residence
  // time: per job, visits included.
  Table utilization;
  Table queue_length;
  Table residence_time;
  Table throughput;  // visits per time unit
  // What in the figures is approximate beyond the method, one plain line
  // each (a multi-server station whose classes differ in service time
  // there, solved by Seidmann's approximation; MARKOV's truncation of an
  // open class), then one line per class with a caution ("class 'c': "
  // and its caution); empty when nothing is.
  std::vector<std::string> approximations;
  // What the solve did other than the options asked, one plain line each
  // (a priority method asked of a model without a priority station, solved
  // as AUTO solves it); empty when it did as asked.
  std::vector<std::string> notes;

  // By name: the index of the class or station called `name`, its row of
  // figures, and a per class and station figure of one of the tables
  // (r.at(r.utilization, "users", "CPU")).  A name the result does not
  // hold is refused (Error of kind Request).
  std::size_t class_index(const std::string &name) const;
  std::size_t station_index(const std::string &name) const;
  const ClassResult &class_named(const std::string &name) const;
  const StationResult &station_named(const std::string &name) const;
  double at(const Table &table, const std::string &cls, const std::string &station) const;
};

// Sums over the classes of a result: throughput, jobs in the stations, and
// the response time those give by Little's law.
struct SystemFigures {
  double throughput;
  double residency;
  double response;
};
SystemFigures system_figures(const Result &result);
// The same from each class's throughput and jobs, in class order.
SystemFigures system_figures(const std::vector<double> &throughputs,
                             const std::vector<double> &jobs);

// Solves the model by the chosen method.  Throws Error for a model or
// method that cannot be solved (a saturated open station, a population
// lattice over the memory or work budget, a pass cap reached, a figure
// that does not come out finite, ...), and Interrupted when
// options.interrupted stops it.
Result solve(const Model &model, const Options &options = {});

// Population vectors, bytes and steps an exact solve of the closed classes
// would take, computed without solving (of the network AUTO solves exactly
// where a multi-server station's classes differ in service time).
struct ExactCost {
  double vectors = 0;  // may exceed what an integer holds
  double bytes = 0;
  double steps = 0;    // of the recursion, which Options::work_budget bounds
};
ExactCost exact_cost(const Model &model);
// The same for RECAL, `vectors` counting the normalizing constants it
// holds at once (vectors of extra jobs at the stations where jobs queue).
ExactCost recal_cost(const Model &model);

// The figures of a model's one class, closed, at population n.
struct PopulationPoint {
  long population = 0;
  double throughput = 0;
  double response_time = 0;               // think time excluded
  std::vector<double> utilization;        // per station
  std::vector<double> queue_length;       // per station
};

// The exact figures at every population from 1 to `population`, from one
// pass of the mean-value recursion: a model of one closed class at queues
// and delay stations only (Error otherwise).  Each point agrees with
// solve() at that population to rounding, not to the last bit.
std::vector<PopulationPoint> population_walk(const Model &model, long population);

// Bytes Bard–Schweitzer or Linearizer (`method`) works in for the model,
// from its counts of classes and stations, without solving (about 3 C^2 K
// doubles for Linearizer); 0 for the other methods.
double approximate_bytes(const Model &model, Method method);

// --------------------------------------------------------------------------
// Bounds

struct ClassBounds {
  std::string name;
  double max_demand = 0;        // largest demand at a station that can saturate (per server)
  double total_demand = 0;      // sum of demands, delay stations included
  // Closed classes: asymptotic bounds at the class's own population (with
  // other closed classes present the pessimistic ones let every job of
  // theirs queue ahead), tightened by balanced job bounds when it is the
  // model's only class and every station is a queue or a delay.  Open
  // classes: throughput between 0 and the saturation rate, response time
  // from the least demand up (response_upper is +infinity).
  double throughput_upper = 0;  // min(N / (D + Z), 1 / Dmax); for open classes the saturation rate
  double throughput_lower = 0;  // N / (N D + Z) (asymptotic); balanced where it applies
  double response_lower = 0;    // max(D, N Dmax - Z)
  double response_upper = 0;    // N D (asymptotic); balanced where it applies
  double optimal_population = 0;  // N* = (D + Z) / Dmax (closed classes)
  // Open classes: the arrival rate at which the busiest station reaches
  // 100 %, counting every open class's load (+infinity when it only visits
  // delay stations).
  double saturation_rate = std::numeric_limits<double>::infinity();
};

// With `options.idle_classes_absent`, an idle class's bounds are all 0.
std::vector<ClassBounds> bounds(const Model &model, const Options &options = {});

}  // namespace vorn::v2

#endif  // VORN_ENGINE_H
