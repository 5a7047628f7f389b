// sweep.cpp - the values of a what-if sweep, the model at each value, and
// the points solved on a pool of threads into rows kept in value order.
#include "whatif/sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "text/table.h"

namespace vorn {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// How close, in steps, the last value must come to the end of the range
// to be taken as the end itself.
constexpr double kStepSlack = 1e-9;
// How close β × total must come to a whole number of jobs.
constexpr double kJobSlack = 1e-6;

[[noreturn]] void refuse(const std::string &problem) { throw SweepError(problem); }

bool is_closed(const Model &model, std::size_t cls) {
  return model.classes()[cls].kind == ClassKind::Closed;
}

// The engine's own lookups, with its message as the sweep's.
template <typename Lookup>
std::size_t index_of(Lookup lookup) {
  try {
    return lookup();
  } catch (const Error &e) {
    refuse(e.what());
  }
}

std::size_t class_of(const Model &model, const std::string &name) {
  return index_of([&] { return model.class_index(name); });
}

std::size_t station_of(const Model &model, const std::string &name) {
  return index_of([&] { return model.station_index(name); });
}

bool whole_valued(Parameter p) {
  return p == Parameter::Population || p == Parameter::Servers;
}

// What a parameter is called, for one value and for several.
struct ParameterWords {
  const char *one, *several;
};

ParameterWords words_of(Parameter parameter) {
  switch (parameter) {
    case Parameter::Population:
      return {"population", "populations"};
    case Parameter::ArrivalRate:
      return {"arrival rate", "arrival rates"};
    case Parameter::ServiceTime:
      return {"service time", "service times"};
    case Parameter::Demand:
      return {"demand", "demands"};
    case Parameter::Servers:
      return {"servers", "servers"};
    case Parameter::Mix:
      return {"beta", "β values"};
    case Parameter::PopulationFactor:
      return {"population factor", "population factors"};
    case Parameter::ArrivalRateFactor:
      return {"arrival rate factor", "arrival rate factors"};
    case Parameter::DemandFactor:
      return {"demand factor", "demand factors"};
    case Parameter::ThinkTime:
      return {"think time", "think times"};
  }
  return {"value", "values"};
}

void require_finite(const char *flag, double value) {
  if (!std::isfinite(value))
    refuse(std::string(flag) + " must be a finite number, not " + exact_number(value));
}

// One end of the range against what the parameter can take.
void check_value(Parameter p, const char *flag, double value) {
  const std::string what = words_of(p).several;
  const std::string at = std::string(": ") + flag + " " + exact_number(value);
  switch (p) {
    case Parameter::Population:
    case Parameter::Servers:
      if (value != std::floor(value)) refuse(what + " are whole numbers" + at);
      if (value < 1) refuse(what + " are at least 1" + at);
      if (p == Parameter::Servers && value > std::numeric_limits<int>::max())
        refuse(what + " are at most " + std::to_string(std::numeric_limits<int>::max()) + at);
      return;
    case Parameter::ArrivalRate:
    case Parameter::PopulationFactor:
    case Parameter::ArrivalRateFactor:
      if (!(value > 0)) refuse(what + " are greater than 0" + at);
      return;
    case Parameter::ServiceTime:
    case Parameter::Demand:
    case Parameter::DemandFactor:
    case Parameter::ThinkTime:
      if (value < 0) refuse(what + " are not negative" + at);
      return;
    case Parameter::Mix:
      if (value < 0 || value > 1) refuse("β runs from 0 to 1" + at);
      return;
  }
}

// A double as the decimal its shortest text spells: digits × 10^exponent.
struct Decimal {
  long long digits;
  int exponent;
};

Decimal decimal_of(double value) {
  const std::string text = exact_number(value);
  Decimal d{0, 0};
  bool fraction = false;
  std::size_t p = 0;
  for (; p < text.size() && text[p] != 'e'; p++) {
    const char ch = text[p];
    if (ch == '.') fraction = true;
    if (ch < '0' || ch > '9') continue;
    // Past 17 significant digits the shortest text holds only the zeros
    // of a whole number in fixed notation.
    if (d.digits > (std::numeric_limits<long long>::max() - 9) / 10) {
      d.exponent++;
      continue;
    }
    d.digits = d.digits * 10 + (ch - '0');
    if (fraction) d.exponent--;
  }
  if (p < text.size()) d.exponent += std::atoi(text.c_str() + p + 1);
  return value < 0 ? Decimal{-d.digits, d.exponent} : d;
}

// The digits of `d` at the smaller `exponent`, when they fit.
std::optional<long long> digits_at(Decimal d, int exponent) {
  long long digits = d.digits;
  for (int e = d.exponent; e > exponent; e--)
    if (__builtin_mul_overflow(digits, 10, &digits)) return std::nullopt;
  return digits;
}

double double_of(long long digits, int exponent) {
  const std::string text = std::to_string(digits) + "e" + std::to_string(exponent);
  // No decimal point: read alike in every locale.
  return std::strtod(text.c_str(), nullptr);
}

// Two doubles' decimals as digits at one exponent, the smaller of
// theirs, when the digits fit.
struct DecimalPair {
  long long first, second;
  int exponent;
};

std::optional<DecimalPair> on_one_exponent(double a, double b) {
  const Decimal x = decimal_of(a), y = decimal_of(b);
  const int exponent = std::min(x.exponent, y.exponent);
  const std::optional<long long> first = digits_at(x, exponent), second = digits_at(y, exponent);
  if (!first || !second) return std::nullopt;
  return DecimalPair{*first, *second, exponent};
}

// from + i × step for i below `count`, worked out on the decimals the two
// read as and rounded once, so that 0.1 + 2 × 0.1 is the 0.3 that was
// meant and large values keep every digit; in doubles when the digits do
// not fit.
std::vector<double> stepped_values(double from, double step, std::size_t count) {
  const std::optional<DecimalPair> d = on_one_exponent(from, step);
  std::vector<double> values(count);
  for (std::size_t i = 0; i < count; i++) {
    long long offset = 0, digits = 0;
    if (!d || __builtin_mul_overflow(d->second, static_cast<long long>(i), &offset) ||
        __builtin_add_overflow(d->first, offset, &digits))
      values[i] = from + static_cast<double>(i) * step;
    else
      values[i] = double_of(digits, d->exponent);
  }
  return values;
}

// A tenth of the range, on its ends' decimals as stepped_values works.
double tenth_of(double from, double to) {
  const std::optional<DecimalPair> d = on_one_exponent(from, to);
  long long span = 0;
  if (!d || __builtin_sub_overflow(d->second, d->first, &span)) return (to - from) / 10.0;
  return double_of(span, d->exponent - 1);
}

struct Steps {
  double from, to, step;
};

Steps checked_steps(const WhatIf &w, const Range &r, const RangeWords &words) {
  const bool mix = w.parameter == Parameter::Mix;
  const char *from = words.from.c_str(), *to = words.to.c_str(), *step = words.step.c_str();
  if (!mix && !r.from) refuse(words.from + " is required");
  if (!mix && !r.to) refuse(words.to + " is required");
  Steps s{r.from.value_or(0.0), r.to.value_or(1.0), 0.0};
  require_finite(from, s.from);
  require_finite(to, s.to);
  if (r.step) require_finite(step, *r.step);
  if (r.step && !(*r.step > 0))
    refuse(words.step + " must be greater than 0, not " + exact_number(*r.step));
  if (s.from > s.to)
    refuse(words.from + " " + exact_number(s.from) + " is beyond " + words.to + " " +
           exact_number(s.to));
  check_value(w.parameter, from, s.from);
  check_value(w.parameter, to, s.to);
  if (whole_valued(w.parameter) && r.step && *r.step != std::floor(*r.step))
    refuse(std::string("a ") + parameter_name(w.parameter) + " step is a whole number: " +
           words.step + " " + exact_number(*r.step));
  s.step = r.step                       ? *r.step
           : whole_valued(w.parameter) ? 1.0
           : mix                       ? 1.0 / w.total
                                       : tenth_of(s.from, s.to);
  return s;
}

// None when the engine gives none for the model; the point is still solved.
std::optional<RowBounds> bounds_of(const Model &model, std::optional<std::size_t> cls) {
  if (!cls) return std::nullopt;
  try {
    const ClassBounds b = bounds(model).at(*cls);
    return RowBounds{b.throughput_upper, b.throughput_lower, b.response_lower,
                     b.response_upper,
                     is_closed(model, *cls) ? b.optimal_population : kNaN};
  } catch (const Error &) {
    return std::nullopt;
  }
}

void fill_figures(SweepRow &row, const Result &r) {
  for (const ClassResult &c : r.classes) {
    row.throughput.push_back(c.throughput);
    // A class with no jobs at the point (none present, none arriving) has no
    // response time to show.
    row.response_time.push_back(c.throughput > 0 ? c.response_time : kNaN);
    row.jobs.push_back(c.jobs);
  }
  for (const StationResult &s : r.stations) {
    row.utilization.push_back(s.utilization);
    row.queue_length.push_back(s.queue_length);
  }
  row.approximations = r.approximations;
}

void fill_refusal(SweepRow &row, const Model &model, const std::string &message) {
  row.refusal = message.empty() ? "refused" : message;
  row.throughput.assign(model.class_count(), kNaN);
  row.response_time.assign(model.class_count(), kNaN);
  row.jobs.assign(model.class_count(), kNaN);
  row.utilization.assign(model.station_count(), kNaN);
  row.queue_length.assign(model.station_count(), kNaN);
}

SweepRow solve_point(const Model &base, const PointSet &points, std::size_t i,
                     const Options &options, std::optional<std::size_t> bounded) {
  SweepRow row;
  row.value = points.value_at(i);
  try {
    const Model model = points.model_at(i);
    row.bounds = bounds_of(model, bounded);
    fill_figures(row, solve(model, options));
  } catch (const Interrupted &) {
    throw;
  } catch (const Error &e) {
    fill_refusal(row, base, e.what());
  }
  return row;
}

// Runs work(0) ... work(count - 1), each on a thread of its own; work a
// helper the system cannot start runs on this thread after its own, and
// then `waiting`, if given, before the helpers are joined.
void on_threads(unsigned count, const std::function<void(unsigned)> &work,
                const std::function<void()> &waiting = {}) {
  std::vector<std::thread> helpers;
  std::vector<unsigned> left;
  for (unsigned t = 1; t < count; t++) {
    try {
      helpers.emplace_back(work, t);
    } catch (const std::system_error &) {
      left.push_back(t);
    }
  }
  work(0);
  for (unsigned t : left) work(t);
  if (waiting) waiting();
  for (std::thread &helper : helpers) helper.join();
}

// The approximate method a solve may take: the one asked for, or
// Linearizer where AUTO (and a priority method on a model without priority
// stations, which solves as AUTO) falls back on it.
std::optional<Method> approximate_method(Method method) {
  switch (method) {
    case Method::Exact:
      return std::nullopt;
    case Method::Schweitzer:
      return Method::Schweitzer;
    default:
      return Method::Linearizer;
  }
}

// The most bytes an exact solve of any point may take, the points shared
// among `threads`.  What the budget refuses is left out (AUTO then solves
// approximately), except that a lattice EXACT is asked for counts.
double largest_lattice_bytes(const PointSet &points, const Options &options, unsigned threads) {
  const double budget = static_cast<double>(options.memory_budget);
  std::vector<double> largest(threads, 0.0);
  std::vector<std::exception_ptr> failures(threads);
  on_threads(threads, [&](unsigned t) {
    try {
      for (std::size_t i = t; i < points.count; i += threads) {
        try {
          const double bytes = exact_cost(points.model_at(i)).bytes;
          if (options.method == Method::Exact || bytes <= budget)
            largest[t] = std::max(largest[t], bytes);
        } catch (const Error &) {
          // The point is refused when solved; it allocates nothing.
        }
      }
    } catch (...) {
      failures[t] = std::current_exception();
    }
  });
  for (const std::exception_ptr &failure : failures)
    if (failure) std::rethrow_exception(failure);
  return *std::max_element(largest.begin(), largest.end());
}

// The most bytes a solve of any point may take: the exact lattice of the
// largest point where the method may solve exactly, and the approximate
// method's arrays, which do not change with the value (an approximate
// method over the budget refuses and allocates nothing).
double largest_working_bytes(const Model &model, const PointSet &points, const Options &options,
                             unsigned threads) {
  const double budget = static_cast<double>(options.memory_budget);
  double largest = 0;
  if (const std::optional<Method> approximate = approximate_method(options.method)) {
    const double bytes = approximate_bytes(model, *approximate);
    if (bytes <= budget) largest = bytes;
  }
  if (options.method == Method::Schweitzer || options.method == Method::Linearizer)
    return largest;
  return std::max(largest, largest_lattice_bytes(points, options, threads));
}

// As many threads as asked (one per core by default), no more than there
// are points, and no more than the memory budget holds solves of the
// largest point at once, so that threads never multiply the memory a
// sweep takes.  The rows do not depend on the count.
unsigned thread_count(const Model &model, const PointSet &points, const SweepSettings &settings) {
  unsigned threads =
      settings.jobs ? settings.jobs : std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(points.count, 1)));
  if (threads == 1) return 1;
  const double cost = largest_working_bytes(model, points, settings.options, threads);
  const double budget = static_cast<double>(settings.options.memory_budget);
  if (cost > 0 && cost * threads > budget)
    threads = static_cast<unsigned>(std::clamp(std::floor(budget / cost), 1.0, double(threads)));
  return threads;
}

// Hands out point indexes, keeps the first failure that is not a solver
// refusal (running out of memory, a progress callback that throws, an
// interruption) and stops there, and reports progress one call at a time.
class Pool {
 public:
  Pool(const Model &model, const PointSet &points, std::optional<std::size_t> bounded,
       const SweepSettings &settings, std::vector<SweepRow> &rows)
      : model_(model), points_(points), bounded_(bounded), settings_(settings), rows_(rows) {}

  void work() {
    for (;;) {
      const std::size_t i = next_++;
      if (i >= points_.count || stop_) return;
      try {
        if (interrupted()) throw Interrupted();
        rows_[i] = solve_point(model_, points_, i, settings_.options, bounded_);
        report_progress();
      } catch (...) {
        fail(std::current_exception());
        return;
      }
    }
  }

  void rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

  // A helper done with its work.
  void finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_++;
    all_done_.notify_one();
  }

  // Waits for `helpers` to finish; with a check in the options, asks it
  // now and then meanwhile, so that an interruption stops the helpers'
  // solves even once no point is left to hand out here.
  void await(unsigned helpers) {
    if (!settings_.options.interrupted) return;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!all_done_.wait_for(lock, std::chrono::milliseconds(20),
                               [&] { return finished_ == helpers; })) {
      lock.unlock();
      const bool stop = interrupted();
      lock.lock();
      if (!stop) continue;
      if (!failure_) failure_ = std::make_exception_ptr(Interrupted());
      stop_ = true;
      return;
    }
  }

 private:
  bool interrupted() const {
    return settings_.options.interrupted && settings_.options.interrupted();
  }

  void fail(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_ = failure;
    stop_ = true;
  }

  void report_progress() {
    if (!settings_.progress) return;
    std::lock_guard<std::mutex> lock(mutex_);
    settings_.progress(++done_, points_.count);
  }

  const Model &model_;
  const PointSet &points_;
  std::optional<std::size_t> bounded_;
  const SweepSettings &settings_;
  std::vector<SweepRow> &rows_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable all_done_;
  unsigned finished_ = 0;
  std::size_t done_ = 0;
  std::exception_ptr failure_;
};

// The pool worked by `count` threads, this one among them.
void run_pool(Pool &pool, unsigned count) {
  on_threads(
      count,
      [&pool](unsigned t) {
        pool.work();
        if (t > 0) pool.finished();
      },
      [&pool, count] { pool.await(count - 1); });
  pool.rethrow();
}
}  // namespace

WhatIf what_if_class(const Model &model, const std::string &cls) {
  WhatIf w;
  w.cls = class_of(model, cls);
  w.parameter = is_closed(model, w.cls) ? Parameter::Population : Parameter::ArrivalRate;
  return w;
}

WhatIf what_if_service(const Model &model, const std::string &station,
                       const std::string &cls, bool demand) {
  WhatIf w;
  w.parameter = demand ? Parameter::Demand : Parameter::ServiceTime;
  w.station = station_of(model, station);
  w.cls = class_of(model, cls);
  return w;
}

WhatIf what_if_servers(const Model &model, const std::string &station) {
  WhatIf w;
  w.parameter = Parameter::Servers;
  w.station = station_of(model, station);
  if (std::string why = servers_refusal(model.stations()[w.station], '"'); !why.empty())
    refuse(why);
  return w;
}

WhatIf what_if_think(const Model &model, const std::string &cls) {
  WhatIf w;
  w.parameter = Parameter::ThinkTime;
  w.cls = class_of(model, cls);
  if (!is_closed(model, w.cls))
    refuse("a think-time what-if is of a closed class, but \"" + cls + "\" is open");
  return w;
}

WhatIf what_if_mix(const Model &model, const std::string &first, const std::string &second,
                   double total) {
  WhatIf w;
  w.parameter = Parameter::Mix;
  w.cls = class_of(model, first);
  w.second = class_of(model, second);
  if (w.cls == w.second) refuse("a mix needs two different classes, not \"" + first + "\" twice");
  for (const std::string *name : {&first, &second})
    if (!is_closed(model, class_of(model, *name)))
      refuse("a mix is of closed classes, but \"" + *name + "\" is open");
  if (!std::isfinite(total) || total < 1 || total != std::floor(total))
    refuse("the total of a mix is a whole number of at least 1, not " + exact_number(total));
  w.total = total;
  return w;
}

WhatIf what_if_scaled_classes(const Model &model, bool open) {
  WhatIf w;
  w.parameter = open ? Parameter::ArrivalRateFactor : Parameter::PopulationFactor;
  for (std::size_t c = 0; c < model.class_count(); c++)
    if (is_closed(model, c) != open) return w;
  refuse(std::string("the model has no ") + (open ? "open" : "closed") + " class to scale");
}

WhatIf what_if_scaled_demands(const Model &model, const std::string &station) {
  WhatIf w;
  w.parameter = Parameter::DemandFactor;
  w.station = station_of(model, station);
  return w;
}

const char *parameter_name(Parameter parameter) { return words_of(parameter).one; }

std::pair<double, double> mix_populations(const WhatIf &w, double beta) {
  const double jobs = beta * w.total, whole = std::round(jobs);
  if (std::fabs(jobs - whole) > kJobSlack)
    refuse("β " + exact_number(beta) + " of a total of " + exact_number(w.total) + " gives " +
           exact_number(jobs) + " jobs, not a whole number; use β values that are multiples of 1/" +
           exact_number(w.total));
  return {whole, w.total - whole};
}

void check_values(const WhatIf &w, const std::vector<double> &values, const std::string &flag) {
  for (double v : values) {
    require_finite(flag.c_str(), v);
    if (w.parameter == Parameter::Servers) check_value(w.parameter, flag.c_str(), v);
  }
}

std::vector<double> sweep_values(const WhatIf &w, const Range &range, const RangeWords &words) {
  const Steps s = checked_steps(w, range, words);
  std::vector<double> values;
  if (s.from == s.to) {
    values = {s.from};
  } else {
    const double steps = (s.to - s.from) / s.step;
    const double whole = std::floor(steps + kStepSlack);
    if (!(whole < static_cast<double>(kMaxSweepPoints)))
      refuse("the sweep would have more than " + std::to_string(kMaxSweepPoints) + " points");
    values = stepped_values(s.from, s.step, static_cast<std::size_t>(whole) + 1);
    if (std::fabs(steps - whole) <= kStepSlack) values.back() = s.to;
  }
  if (w.parameter == Parameter::Mix)
    for (double beta : values) mix_populations(w, beta);
  return values;
}

namespace {

void scale_classes(Model &model, bool open, double factor) {
  for (std::size_t c = 0; c < model.class_count(); c++) {
    const Class &cls = model.classes()[c];
    if (open && !is_closed(model, c)) model.set_arrival_rate(c, cls.arrival_rate * factor);
    if (!open && is_closed(model, c)) model.set_population(c, cls.population * factor);
  }
}

void scale_demands(Model &model, std::size_t station, double factor) {
  for (std::size_t c = 0; c < model.class_count(); c++) {
    if (!model.has_demand(station, c)) continue;
    model.set_service_time(station, c, model.service_time(station, c) * factor);
  }
}

}  // namespace

void apply(Model &model, const WhatIf &w, double value) {
  switch (w.parameter) {
    case Parameter::Population:
      return model.set_population(w.cls, value);
    case Parameter::ArrivalRate:
      return model.set_arrival_rate(w.cls, value);
    case Parameter::ServiceTime:
      return model.set_service_time(w.station, w.cls, value);
    case Parameter::Demand: {
      const double visits = model.visits(w.station, w.cls);
      if (visits > 0) return model.set_service_time(w.station, w.cls, value / visits);
      return model.set_demand(w.station, w.cls, value);
    }
    case Parameter::Servers:
      return model.set_servers(w.station, static_cast<int>(value));
    case Parameter::Mix: {
      const auto [first, second] = mix_populations(w, value);
      model.set_population(w.cls, first);
      model.set_population(w.second, second);
      return;
    }
    case Parameter::PopulationFactor:
    case Parameter::ArrivalRateFactor:
      return scale_classes(model, w.parameter == Parameter::ArrivalRateFactor, value);
    case Parameter::DemandFactor:
      return scale_demands(model, w.station, value);
    case Parameter::ThinkTime:
      return model.set_think_time(w.cls, value);
  }
}

Model at_value(const Model &model, const WhatIf &w, double value) {
  Model point = model;
  apply(point, w, value);
  return point;
}

std::optional<RowBounds> bounds_at(const Model &model, const WhatIf &w, std::size_t cls,
                                   double value) {
  try {
    return bounds_of(at_value(model, w, value), cls);
  } catch (const Error &) {
    return std::nullopt;
  }
}

std::optional<std::size_t> bounded_class(const WhatIf &w) {
  switch (w.parameter) {
    case Parameter::Servers:
    case Parameter::Mix:
    case Parameter::PopulationFactor:
    case Parameter::ArrivalRateFactor:
    case Parameter::DemandFactor:
      return std::nullopt;
    default:
      return w.cls;
  }
}

Sweep run_sweep(const Model &model, const WhatIf &what_if, const std::vector<double> &values,
                const SweepSettings &settings) {
  Sweep sweep{model, what_if, settings.options.method, bounded_class(what_if), {}};
  const PointSet points{values.size(),
                        [&](std::size_t i) { return at_value(model, what_if, values[i]); },
                        [&](std::size_t i) { return values[i]; }};
  sweep.rows = solve_points(model, points, sweep.bounded_class, settings);
  return sweep;
}

std::vector<SweepRow> solve_points(const Model &model, const PointSet &points,
                                   std::optional<std::size_t> bounded,
                                   const SweepSettings &settings) {
  std::vector<SweepRow> rows(points.count);
  Pool pool(model, points, bounded, settings, rows);
  run_pool(pool, thread_count(model, points, settings));
  return rows;
}

}  // namespace vorn
