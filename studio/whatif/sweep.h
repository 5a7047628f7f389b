// sweep.h - what-if sweeps on the engine: one parameter of a model (a
// closed class's population or think time, an open class's arrival rate,
// a service time or demand, a station's servers, or the population mix of
// two closed classes at a fixed total) stepped over a list of values, the model
// solved afresh at every value, on several threads, one row per value.
// Nothing here prints or reads a command line, so that any front end can
// run sweeps.
#ifndef VORN_SWEEP_H
#define VORN_SWEEP_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vorn_engine.h"
#include "whatif/executor.h"
#include "whatif/parameters.h"

namespace vorn::inline v2::studio {

inline constexpr std::size_t kMaxSweepPoints = 1000000;

// The range of values: from `from` to `to` by `step`.
struct Range {
  std::optional<double> from, to, step;
};

// How messages name the range's ends and step, and what its values are
// ("points" of a sweep).
struct RangeWords {
  std::string from = "from", to = "to", step = "step";
  std::string values = "";  // none: the sweep's own message for too many
};

// Value i is from + i * step, worked out on the decimals that from and
// step read as (so 0.1 steps land on 0.3, and 1234567890123451 steps by 1
// keep every digit) and rounded once; `to` itself ends the list when the
// last step lands within a billionth of a step of it.  Defaults: a step of
// 1 for populations and servers, 1 / total for a mix (which runs from 0
// to 1 unless told otherwise), a tenth of the range for the others.  Throws
// SweepError for a range that is missing, empty, unbounded or too long,
// and for values the parameter cannot take (populations and servers are
// whole numbers of at least 1; rates are positive; service times and
// demands are not negative; β lies in [0, 1] and splits the total into
// whole numbers).
std::vector<double> sweep_values(const WhatIf &what_if, const Range &range,
                                 const RangeWords &words = {});

// Values given one by one: each finite, and servers whole numbers from 1
// up, as a range's ends are.  Any other value a model cannot take (a
// negative demand, a fractional population for the exact method) is a row
// the solver refuses.  `flag` names them in messages ("--values").
void check_values(const WhatIf &what_if, const std::vector<double> &values,
                  const std::string &flag);

// Bounds on one class at one point, from the engine's bounds().
struct RowBounds {
  double throughput_upper;
  double throughput_lower;
  double response_lower;
  double response_upper;
  double optimal_population;  // closed classes; NaN for open ones
};

// The bounds of class `cls` in the model at `value`; none when the engine
// gives none there.
std::optional<RowBounds> bounds_at(const Model &model, const WhatIf &what_if,
                                   std::size_t cls, double value);

// One point.  A point the solver refuses (a saturated station, a lattice
// over the memory budget) keeps the solver's message in `refusal` and NaN
// figures; the sweep goes on.
struct SweepRow {
  double value = 0;
  std::string refusal;                             // empty when solved
  std::vector<double> throughput, response_time;   // per class
  std::vector<double> jobs;                        // per class: in the stations
  std::vector<double> utilization, queue_length;   // per station, all classes
  std::optional<RowBounds> bounds;                 // of the bounded class
  std::vector<std::string> approximations;         // the solve's, as in Result
  Method method = Method::Auto;                    // that produced the figures, as in Result
  // How the point was solved beyond the method, as its Result says (AUTO
  // may take another method at a larger point); a refused row's stay 0.
  long passes = 0, outer_iterations = 0;
  double tolerance_reached = 0;
  std::optional<Result> result;  // the whole solve, when the settings keep it; none when refused
  bool solved() const { return refusal.empty(); }
};

// Called after each solved point with the number done and the total; calls
// never overlap, though they may come from any thread.
using Progress = std::function<void(std::size_t done, std::size_t total)>;

struct SweepSettings {
  Options options;       // how every point is solved; its check `interrupted` and
                         // its deadline are asked between points too, from every
                         // thread
  unsigned jobs = 0;     // threads; 0 for the executor's concurrency, or without
                         // one available_threads().  Fewer run when the memory
                         // budget does not hold that many solves (exact or
                         // approximate) of the largest point at once.
  Progress progress;     // may be empty
  bool keep_results = false;  // each solved row keeps its whole Result
  Executor *executor = nullptr;  // where the helpers run; none: threads of their own
};

struct Sweep {
  Model model;  // as given, before any value was applied
  WhatIf what_if;
  Method method = Method::Auto;  // as asked for
  std::optional<std::size_t> bounded_class;  // whose bounds the rows hold
  std::vector<SweepRow> rows;                // in value order
  bool results = false;                      // the solved rows hold their Results
};

// Solves the model at every value.  Rows come in value order whatever the
// number of threads, each exactly the single solve of at_value().  An
// exception other than the engine's refusal (std::bad_alloc, one thrown
// by the progress callback, Interrupted) stops the sweep and is thrown
// again here.
Sweep run_sweep(const Model &model, const WhatIf &what_if,
                const std::vector<double> &values,
                const SweepSettings &settings = {});

// Points of any shape (a sweep's values, a grid's cells): point i is the
// model model_at(i), which may throw Error for a row refused, and its row
// holds value_at(i).
struct PointSet {
  std::size_t count = 0;
  std::function<Model(std::size_t)> model_at;
  std::function<double(std::size_t)> value_at;
};

// The threads for `tasks` solves, none of them larger than the largest
// of `largest`'s points: as many as the settings ask (one per core by
// default), no more than the tasks, and no more than the options' memory
// budget holds solves of that point at once.
unsigned solving_threads(const Model &model, const PointSet &largest, std::size_t tasks,
                         const SweepSettings &settings);

// The rows of the points as run_sweep solves them: on the settings'
// threads, in point order, each exactly the single solve of model_at(i),
// with the bounds of class `bounded` when given.  `model` is the model
// as given, whose sizes a refused row takes.
std::vector<SweepRow> solve_points(const Model &model, const PointSet &points,
                                   std::optional<std::size_t> bounded,
                                   const SweepSettings &settings);

}  // namespace vorn::v2::studio

#endif  // VORN_SWEEP_H
