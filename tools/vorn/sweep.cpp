// sweep.cpp - one stream's population or arrival rate stepped over a range,
// the model rebuilt and solved at every value, and the bounds that frame
// each point.
#include "sweep.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "VORN_Lib.h"

namespace vorn {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// How close, in steps, the last value must come to the end of the range
// to be taken as the end itself.
constexpr double kStepSlack = 1e-9;

std::string shown(double value) {
  char text[32];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

[[noreturn]] void refuse(const std::string &problem) {
  throw SweepError(problem);
}

void require_finite(const char *flag, double value) {
  if (!std::isfinite(value))
    refuse(std::string(flag) + " must be a finite number, not " + shown(value));
}

void require_population(const ModelSpec &spec, const char *flag, double value) {
  if (value != std::floor(value))
    refuse(std::string("populations are whole numbers: ") + flag + " " +
           shown(value));
  if (value < 1)
    refuse(std::string("populations are at least 1: ") + flag + " " +
           shown(value));
  if (spec.method == EXACT && value > EXACT_POP_LIMIT)
    refuse("the exact method takes populations of at most " +
           std::to_string(EXACT_POP_LIMIT) + ": " + flag + " " + shown(value));
}

void require_rate(const char *flag, double value) {
  if (!(value > 0))
    refuse(std::string("arrival rates are greater than 0: ") + flag + " " +
           shown(value));
}

void check_range(const ModelSpec &spec, bool closed, double from, double to,
                 const std::optional<double> &step) {
  require_finite("--from", from);
  require_finite("--to", to);
  if (step) require_finite("--step", *step);
  if (step && !(*step > 0))
    refuse("--step must be greater than 0, not " + shown(*step));
  if (from > to)
    refuse("--from " + shown(from) + " is beyond --to " + shown(to));
  if (closed) {
    require_population(spec, "--from", from);
    require_population(spec, "--to", to);
    if (step && *step != std::floor(*step))
      refuse("a population step is a whole number: --step " + shown(*step));
  } else {
    require_rate("--from", from);
    require_rate("--to", to);
  }
}

// The value to 15 significant digits, so that 0.1 + 2 * 0.1 is taken as
// the 0.3 that was meant; whole numbers pass unchanged.
double decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return std::strtod(text, nullptr);
}

double default_step(bool closed, double from, double to) {
  return closed ? 1.0 : (to - from) / 10.0;
}

// The BATCH think time is 0 whatever the file says.
double think_of(const StreamSpec &stream) {
  return stream.cls == TERM ? stream.think : 0.0;
}

bool queues_at(const ModelSpec &spec, const NodeSpec &n) {
  return spec.method == EXACT || n.sched != ISRV;
}

bool only_closed_stream(const ModelSpec &spec, int stream) {
  return spec.streams.size() == 1 && is_closed(spec.streams[stream].cls);
}

// Asymptotic bounds of a closed stream at population N:
// X <= min(N / (D + Z), 1 / Dmax) and R >= max(D, N Dmax - Z).
void closed_asymptotic(const BoundInputs &in, double N, Bounds &b) {
  const double D = in.total_demand, Z = in.think, Dmax = in.max_demand;
  b.throughput_upper = std::min(N / (D + Z), 1.0 / Dmax);
  b.response_lower = std::max(D, N * Dmax - Z);
}

// Balanced job bounds of a lone closed stream at population N.  Delay
// nodes add to the think time; with Dq the demand over the K busy queues,
// Davg = Dq / K and Z' = Z + delays:
//   X <= min(1 / Dmax, N / (Dq + Z' + (N - 1) Davg / (1 + Z' / Dq)))
//   X >= N / (Dq + Z' + (N - 1) Dmax / (1 + Z' / (N Dq)))
// and the response time bounds follow from R = N / X - Z.
void balanced(const BoundInputs &in, double N, Bounds &b) {
  const double Dq = in.queue_demand, Dmax = in.max_demand;
  const double Zd = in.think + in.delay_demand;
  const double Davg = Dq / in.busy_queues;
  const double upper =
      std::min(1.0 / Dmax, N / (Dq + Zd + (N - 1) * Davg / (1 + Zd / Dq)));
  const double lower = N / (Dq + Zd + (N - 1) * Dmax / (1 + Zd / (N * Dq)));
  b.throughput_balanced_upper = upper;
  b.throughput_balanced_lower = lower;
  b.response_balanced_lower = N / upper - in.think;
  b.response_balanced_upper = N / lower - in.think;
}

SweepPoint point_of(const Results &results, int stream, double value,
                    const BoundInputs &in) {
  SweepPoint point;
  point.value = value;
  point.stream = results.streams[stream];
  for (const NodeResult &n : results.nodes)
    point.node_utilization.push_back(n.total_utilization);
  point.bounds = stream_bounds(in, value);
  return point;
}
}  // namespace

std::vector<double> sweep_values(const ModelSpec &spec, int stream, double from,
                                 double to, std::optional<double> step) {
  const bool closed = is_closed(spec.streams.at(stream).cls);
  check_range(spec, closed, from, to, step);
  if (from == to) return {from};
  const double by = step ? *step : default_step(closed, from, to);
  const double steps = (to - from) / by;
  const double whole = std::floor(steps + kStepSlack);
  if (!(whole < static_cast<double>(kMaxSweepPoints)))
    refuse("the sweep would have more than " + std::to_string(kMaxSweepPoints) +
           " points");
  const size_t count = static_cast<size_t>(whole) + 1;
  std::vector<double> values(count);
  for (size_t i = 0; i < count; i++)
    values[i] = decimal(from + static_cast<double>(i) * by);
  if (std::fabs(steps - whole) <= kStepSlack) values.back() = to;
  return values;
}

BoundInputs bound_inputs(const ModelSpec &spec, const DemandTable &demands,
                         int stream) {
  BoundInputs in{};
  const StreamSpec &s = spec.streams.at(stream);
  in.cls = s.cls;
  in.think = think_of(s);
  in.total_demand = total_demand(demands, stream);
  for (size_t n = 0; n < spec.nodes.size(); n++) {
    const double d = demands[n][stream];
    if (!queues_at(spec, spec.nodes[n])) {
      in.delay_demand = in.delay_demand + d;
      continue;
    }
    in.queue_demand = in.queue_demand + d;
    in.max_demand = std::max(in.max_demand, d);
    if (d > 0) in.busy_queues++;
  }
  in.balanced = only_closed_stream(spec, stream) && in.busy_queues > 0;
  return in;
}

Bounds stream_bounds(const BoundInputs &in, double value) {
  Bounds b{kInfinity, 0.0, kNaN, kNaN, kNaN, kNaN};
  if (!is_closed(in.cls)) {
    b.throughput_upper = 1.0 / in.max_demand;  // saturation
    b.response_lower = in.total_demand;
    return b;
  }
  closed_asymptotic(in, value, b);
  if (in.balanced) balanced(in, value, b);
  return b;
}

ModelSpec with_value(const ModelSpec &spec, int stream, double value) {
  ModelSpec point = spec;
  StreamSpec &s = point.streams.at(stream);
  if (is_closed(s.cls))
    s.population = value;
  else
    s.rate = value;
  return point;
}

Sweep run_sweep(const ModelSpec &spec, int stream,
                const std::vector<double> &values, const Progress &progress) {
  const StreamSpec &swept = spec.streams.at(stream);
  const BoundInputs in = bound_inputs(spec, demand_table(spec), stream);
  Sweep sweep;
  sweep.model = spec.name;
  sweep.work_unit = spec.work_unit;
  sweep.time_unit = spec.time_unit;
  sweep.method = spec.method;
  sweep.stream = swept.name;
  sweep.cls = swept.cls;
  sweep.inputs = in;
  for (const NodeSpec &n : spec.nodes) sweep.nodes.push_back(n.name);
  sweep.points.reserve(values.size());
  for (size_t i = 0; i < values.size(); i++) {
    const ModelSpec point = with_value(spec, stream, values[i]);
    sweep.points.push_back(point_of(solve_model(point), stream, values[i], in));
    if (progress) progress(i + 1, values.size());
  }
  return sweep;
}

Progress terminal_progress() {
  if (!isatty(STDERR_FILENO)) return nullptr;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  auto shown_at = std::make_shared<Clock::time_point>();
  auto showing = std::make_shared<bool>(false);
  return [=](size_t done, size_t total) {
    const Clock::time_point now = Clock::now();
    if (done == total) {
      if (*showing) std::fprintf(stderr, "\r\033[K");
      return;
    }
    if (now - start < std::chrono::milliseconds(500)) return;
    if (*showing && now - *shown_at < std::chrono::milliseconds(100)) return;
    std::fprintf(stderr, "\rvorn: sweep: %zu of %zu points", done, total);
    *shown_at = now;
    *showing = true;
  };
}

}  // namespace vorn
