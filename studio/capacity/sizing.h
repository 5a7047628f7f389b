// sizing.h - the least-cost configuration of a model that meets every
// target at every workload point: servers of some stations from a range,
// a demand scale of some stations (a faster device) from a list, each
// option at a cost.  Exhaustive where the space is small or the targets
// are not proven monotone; otherwise a search over the staircase of
// least configurations that is exact where every target either only
// improves with more servers or a faster station or only worsens
// (docs/sizing.md says where).
#ifndef VORN_SIZING_H
#define VORN_SIZING_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capacity/targets.h"
#include "vorn_engine.h"
#include "capacity/workload.h"

namespace vorn::inline v2::studio {

// What may change at one station: its servers or its demand scale.  The
// options run from the weakest to the strongest, each at its cost.
struct Dimension {
  std::size_t station = 0;
  bool servers = true;          // false: a demand scale
  std::vector<double> options;  // server counts, or scales of every class's demand
  std::vector<double> costs;    // strictly increasing
};

// A station's servers from `from` to `to`, `cost` per server (greater
// than 0), as a face gives them without text.
struct ServersRange {
  std::string station;
  double from = 1, to = 1;
  double cost = 1;
};

// A station's demand scales (1 the station as it is, 0.5 twice as fast),
// each at its cost; no costs: 0, 1, 2, ... from the slowest up.
struct SpeedList {
  std::string station;
  std::vector<double> scales;
  std::vector<double> costs;
};

// The range or the list as the command line writes it ("CPU=1..8:2",
// "Disk=1,0.5:0,3"), which messages about it quote.
std::string servers_text(const ServersRange &range);
std::string speeds_text(const SpeedList &speeds);

// "STATION=FROM..TO[:COST]": servers from FROM to TO, COST per server
// (default 1, greater than 0).
Dimension parse_servers(const Model &model, const std::string &text);
Dimension servers_dimension(const Model &model, const ServersRange &range);
// "STATION=S1,S2,...[:C1,C2,...]": demand scales (1 the station as it is,
// 0.5 twice as fast), each at its cost; costs default to 0, 1, 2, ... from
// the slowest scale up, and a faster scale must cost more.
Dimension parse_speeds(const Model &model, const std::string &text);
Dimension speed_dimension(const Model &model, const SpeedList &speeds);

enum class SearchMethod { Auto, Exhaustive, Staircase };

struct SizingQuestion {
  std::vector<Target> targets;
  std::vector<Dimension> dimensions;
  Growth growth;
  Options options;  // its check and deadline are asked between configurations too
  SearchMethod method = SearchMethod::Auto;
  // The exhaustive search without a batch: its threads (0 for the
  // executor's, or available_threads(); fewer where the memory budget
  // holds fewer solves of the heaviest configuration at once), and its
  // progress in configurations, called as a sweep's is.  Neither changes
  // the answer.
  unsigned jobs = 0;
  Progress progress;
  Executor *executor = nullptr;  // where its helpers run; none: threads of their own
};

// A configuration: an option index per dimension.
using Levels = std::vector<std::size_t>;

// One target at one configuration over every workload point: where it is
// tightest and its figure there.
struct TargetStanding {
  double value = 0;
  double factor = 1;   // the workload point
  double excess = 0;   // target_excess(); <= 0 when it holds everywhere
  bool holds() const { return excess <= 0; }
};

struct Configuration {
  Levels levels;
  double cost = 0;
  std::vector<TargetStanding> targets;       // per target
  std::vector<std::vector<double>> figures;  // [point][target]; NaN where refused
  std::string refusal;                       // the first point the solver refused
  double refusal_factor = 1;
  bool meets() const;
};

// One step cheaper in one dimension from the answer, and the targets that
// then fail: what binds where.
struct Binding {
  std::size_t dimension = 0;
  Configuration step_down;
};

struct SizingAnswer {
  bool met = false;
  bool proven = true;     // the least cost over the ranges, proven
  std::string method;     // "exhaustive" or "staircase"
  std::string unproven;   // why not proven, when not
  std::size_t configurations = 0;  // in the ranges
  std::size_t solved = 0;          // configurations the search solved
  std::optional<Configuration> best, runner_up;
  std::vector<Binding> bindings;
  std::optional<Configuration> largest;  // when nothing meets the targets: every range at its top
};

// Why the targets are not proven monotone in servers and speed for the
// model (empty when they are).
std::string monotone_doubt(const Model &model, const SizingQuestion &question);

// Whether each configuration meets every target at every workload point
// (a point the solver refuses meets nothing).
std::vector<bool> configurations_meet(const Model &model, const SizingQuestion &question,
                                      const std::vector<Levels> &configurations);

// Hands a batch of configurations to configurations_meet() wherever a face
// runs it (other processes, other machines) and returns its answers in
// order.  The exhaustive search gives it every configuration at once; the
// staircase's bisections go one configuration at a time and stay here.
using MeetsBatch = std::function<std::vector<bool>(const std::vector<Levels> &)>;

// Throws SizingError for a question that cannot be asked (no dimension,
// too many configurations to search) and vorn::Error for a model the
// engine refuses as a whole.  With `batch`, the answer is the same.
SizingAnswer size(const Model &model, const SizingQuestion &question,
                  const MeetsBatch &batch = {});

// The model at the configuration (every workload point unscaled).
Model configured(const Model &model, const std::vector<Dimension> &dimensions,
                 const Levels &levels);

}  // namespace vorn::v2::studio

#endif  // VORN_SIZING_H
