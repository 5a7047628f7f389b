// sweep.cpp - the values of a what-if sweep, the model at each value, and
// the points solved on a pool of threads into rows kept in value order.
#include "whatif/sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>

#include "text/table.h"

namespace vorn::inline v2::studio {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// How close, in steps, the last value must come to the end of the range
// to be taken as the end itself.
constexpr double kStepSlack = 1e-9;
[[noreturn]] void refuse(const std::string &problem) { throw SweepError(problem); }

void require_finite(const char *flag, double value) {
  if (!std::isfinite(value))
    refuse(std::string(flag) + " must be a finite number, not " + exact_number(value));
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
  const ParameterRow &row = row_of(w.parameter);
  const bool share = row.rule == ValueRule::Share;
  const bool whole = row.rule == ValueRule::AtLeastOne;
  const char *from = words.from.c_str(), *to = words.to.c_str(), *step = words.step.c_str();
  if (!share && !r.from) refuse(words.from + " is required");
  if (!share && !r.to) refuse(words.to + " is required");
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
  if (whole && r.step && *r.step != std::floor(*r.step))
    refuse(std::string("a ") + row.value + " step is a whole number: " + words.step + " " +
           exact_number(*r.step));
  s.step = r.step  ? *r.step
           : whole ? 1.0
           : share ? 1.0 / w.total
                   : tenth_of(s.from, s.to);
  return s;
}

// None when the engine gives none for the model; the point is still solved.
std::optional<RowBounds> bounds_of(const Model &model, std::optional<std::size_t> cls) {
  if (!cls) return std::nullopt;
  try {
    const ClassBounds b = bounds(model).at(*cls);
    const bool closed = model.classes()[*cls].kind == ClassKind::Closed;
    return RowBounds{b.throughput_upper, b.throughput_lower, b.response_lower,
                     b.response_upper, closed ? b.optimal_population : kNaN};
  } catch (const Error &) {
    return std::nullopt;
  }
}

void fill_figures(SweepRow &row, Result r, bool keep_result) {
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
  row.method = r.method;
  row.passes = r.passes;
  row.outer_iterations = r.outer_iterations;
  row.tolerance_reached = r.tolerance_reached;
  if (keep_result) row.result = std::move(r);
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
                     const SweepSettings &settings, std::optional<std::size_t> bounded) {
  SweepRow row;
  row.value = points.value_at(i);
  try {
    const Model model = points.model_at(i);
    row.bounds = bounds_of(model, bounded);
    fill_figures(row, solve(model, settings.options), settings.keep_results);
  } catch (const Error &e) {
    if (!refuses_the_point(e)) throw;
    fill_refusal(row, base, e.what());
  }
  return row;
}

// The approximate method a solve may take: the one asked for, or
// Linearizer where AUTO (and a priority method on a model without priority
// stations, which solves as AUTO) falls back on it.
std::optional<Method> approximate_method(Method method) {
  switch (method) {
    case Method::Exact:
    case Method::Recal:
      return std::nullopt;
    case Method::Schweitzer:
      return Method::Schweitzer;
    default:
      return Method::Linearizer;
  }
}

// The bytes an exact solve of the model may take: by the exact method
// asked for, or by either that fits the budget, which AUTO may take.
double exact_bytes(const Model &model, Method method, double budget) {
  double bytes = 0;
  if (method != Method::Recal) {
    const double walk = exact_cost(model).bytes;
    if (method == Method::Exact || walk <= budget) bytes = walk;
  }
  if (method != Method::Exact) {
    const double recal = recal_cost(model).bytes;
    if (method == Method::Recal || recal <= budget) bytes = std::max(bytes, recal);
  }
  return bytes;
}

// The most bytes an exact solve of any point may take, the points shared
// among `threads`.  What the budget refuses is left out (AUTO then solves
// approximately), except that a lattice EXACT or RECAL is asked for counts.
double largest_lattice_bytes(const PointSet &points, const Options &options, unsigned threads,
                             Executor *executor) {
  const double budget = static_cast<double>(options.memory_budget);
  std::vector<double> largest(threads, 0.0);
  std::vector<std::exception_ptr> failures(threads);
  std::atomic<std::size_t> next{0};
  run_parallel(executor, threads, [&](unsigned t) {
    try {
      for (std::size_t i = next++; i < points.count; i = next++) {
        check_stop(options);
        try {
          largest[t] =
              std::max(largest[t], exact_bytes(points.model_at(i), options.method, budget));
        } catch (const Error &e) {
          // The point is refused when solved; it allocates nothing.
          if (!refuses_the_point(e)) throw;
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
                             unsigned threads, Executor *executor) {
  const double budget = static_cast<double>(options.memory_budget);
  double largest = 0;
  if (const std::optional<Method> approximate = approximate_method(options.method)) {
    const double bytes = approximate_bytes(model, *approximate);
    if (bytes <= budget) largest = bytes;
  }
  if (options.method == Method::Schweitzer || options.method == Method::Linearizer)
    return largest;
  return std::max(largest, largest_lattice_bytes(points, options, threads, executor));
}

unsigned thread_count(const Model &model, const PointSet &points, const SweepSettings &settings) {
  return solving_threads(model, points, points.count, settings);
}
}  // namespace

// As many threads as asked (by default the executor's, or those the
// process may use), no more than there are tasks, and no more than the
// memory budget holds solves of the largest point at once, so that
// threads never multiply the memory a sweep takes.  The rows do not
// depend on the count.
unsigned solving_threads(const Model &model, const PointSet &largest, std::size_t tasks,
                         const SweepSettings &settings) {
  unsigned threads = threads_for(settings.jobs, settings.executor);
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(tasks, 1)));
  if (threads == 1) return 1;
  const double cost =
      largest_working_bytes(model, largest, settings.options, threads, settings.executor);
  const double budget = static_cast<double>(settings.options.memory_budget);
  if (cost > 0 && cost * threads > budget)
    threads = static_cast<unsigned>(std::clamp(std::floor(budget / cost), 1.0, double(threads)));
  return threads;
}

namespace {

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
        check_stop(settings_.options);
        rows_[i] = solve_point(model_, points_, i, settings_, bounded_);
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

  // While helpers still work, with a check or a deadline in the options:
  // asks them, so that an interruption stops the helpers' solves even once
  // no point is left to hand out here (a check may answer on this thread
  // only).
  void ask_stop() {
    try {
      check_stop(settings_.options);
    } catch (const Interrupted &) {
      fail(std::current_exception());
    }
  }

 private:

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
  std::size_t done_ = 0;
  std::exception_ptr failure_;
};

// The pool worked by `count` threads, this one among them.
void run_pool(Pool &pool, unsigned count, const SweepSettings &settings) {
  std::function<void()> waiting;
  if (stops_from_outside(settings.options)) waiting = [&pool] { pool.ask_stop(); };
  run_parallel(settings.executor, count, [&pool](unsigned) { pool.work(); }, waiting);
  pool.rethrow();
}
}  // namespace

void check_values(const WhatIf &w, const std::vector<double> &values, const std::string &flag) {
  for (double v : values) {
    require_finite(flag.c_str(), v);
    if (row_of(w.parameter).given_values_checked) check_value(w.parameter, flag, v);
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
      refuse(words.values.empty()
                 ? "the sweep would have more than " + std::to_string(kMaxSweepPoints) + " points"
                 : "a range holds at most " + std::to_string(kMaxSweepPoints) + " " + words.values);
    values = stepped_values(s.from, s.step, static_cast<std::size_t>(whole) + 1);
    if (std::fabs(steps - whole) <= kStepSlack) values.back() = s.to;
  }
  if (row_of(w.parameter).rule == ValueRule::Share)
    for (double beta : values) mix_populations(w, beta);
  return values;
}

std::optional<RowBounds> bounds_at(const Model &model, const WhatIf &w, std::size_t cls,
                                   double value) {
  try {
    return bounds_of(at_value(model, w, value), cls);
  } catch (const Error &) {
    return std::nullopt;
  }
}

Sweep run_sweep(const Model &model, const WhatIf &what_if, const std::vector<double> &values,
                const SweepSettings &settings) {
  Sweep sweep{model, what_if, settings.options.method, bounded_class(what_if), {},
              settings.keep_results};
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
  run_pool(pool, thread_count(model, points, settings), settings);
  return rows;
}

}  // namespace vorn::v2::studio
