// bounds.cpp - bounds per class without solving: asymptotic bounds for
// every closed class, balanced job bounds for a model of one closed class
// at queueing and delay stations, and for every open class the arrival
// rate that saturates its busiest station given the other open classes'
// load.  Closed classes in a mixed model see their demands at queueing
// stations inflated by the open load, and a multi-server or
// load-dependent station the open classes share slowed by it, as in the
// exact solution.
#include <algorithm>
#include <cmath>
#include <limits>

#include "solvers.h"
#include "stations.h"

namespace vorn::inline v2 {

namespace {

using detail::ClosedStretch;
using detail::Dense;

constexpr double infinity = std::numeric_limits<double>::infinity();

long closed_jobs(const Dense &m) {
  double total = 0;
  for (std::size_t c = 0; c < m.C; c++)
    if (m.closed[c]) total += std::ceil(m.population[c]);
  return static_cast<long>(std::clamp(total, 1.0, 1e6));
}

bool has_open(const Dense &m) {
  return std::find(m.closed.begin(), m.closed.end(), false) != m.closed.end();
}

bool has_closed(const Dense &m) {
  return std::find(m.closed.begin(), m.closed.end(), true) != m.closed.end();
}

std::size_t closed_count(const Dense &m) {
  return static_cast<std::size_t>(std::count(m.closed.begin(), m.closed.end(), true));
}

bool stations_allow_balanced_bounds(const Dense &m) {
  for (std::size_t k = 0; k < m.K; k++)
    if (!detail::balanced_bounds_apply(m, k)) return false;
  return true;
}

// Balanced job bounds (Zahorjan et al.) on a lone closed class with
// queueing demands D (total Dsum, largest Dmax, mean Davg) and Z the think
// time plus the delay demands; `think` alone is outside the response time.
void balanced(double N, double Dsum, double Dmax, double Davg, double Z, double think,
              ClassBounds &b) {
  if (N <= 0 || Dsum <= 0) return;
  double upper = N / (Dsum + Z + (N - 1) * Davg / (1 + Z / Dsum));
  double lower = N / (Dsum + Z + (N - 1) * Dmax / (1 + Z / (N * Dsum)));
  b.throughput_upper = std::min(b.throughput_upper, upper);
  b.throughput_lower = std::max(b.throughput_lower, lower);
  b.response_upper = std::min(b.response_upper, N / b.throughput_lower - think);
  b.response_lower = std::max(b.response_lower, N / b.throughput_upper - think);
}

// The asymptotic bounds, and unless `asymptotic_only` the balanced ones
// where they apply.
ClassBounds closed_bounds(const Dense &m, std::size_t c, const std::vector<double> &inflation,
                          bool asymptotic_only = false) {
  ClassBounds b;
  b.name = m.class_names[c];
  const long jobs = closed_jobs(m);
  const double N = m.population[c], Z = m.think[c];
  double least = 0, largest = 0, queued = 0, queue_max = 0;
  std::size_t queues = 0;
  for (std::size_t k = 0; k < m.K; k++) {
    const double D = m.D(k, c) * inflation[k];
    const ClosedStretch s = detail::closed_stretch(m, k, jobs);
    b.total_demand += m.D(k, c);
    least += D * s.least;
    largest += D * s.largest;
    if (!detail::can_saturate(m, k)) continue;
    b.max_demand = std::max(b.max_demand, D / s.capacity);
    queued += D;
    queue_max = std::max(queue_max, D);
    queues++;
  }
  const double cap = b.max_demand > 0 ? 1 / b.max_demand : infinity;
  b.throughput_upper = std::min(N / (least + Z), cap);
  b.throughput_lower = N / (largest + Z);
  b.response_lower = std::max(least, N * b.max_demand - Z);
  b.response_upper = largest;
  b.optimal_population = b.max_demand > 0 ? (least + Z) / b.max_demand : infinity;
  if (!asymptotic_only && closed_count(m) == 1 && !has_open(m) && stations_allow_balanced_bounds(m) && queues > 0)
    balanced(N, queued, queue_max, queued / static_cast<double>(queues), Z + (least - queued), Z,
             b);
  return b;
}

ClassBounds open_bounds(const Dense &m, std::size_t c, const std::vector<double> &load) {
  ClassBounds b;
  b.name = m.class_names[c];
  for (std::size_t k = 0; k < m.K; k++) {
    const double D = m.D(k, c);
    b.total_demand += D;
    b.response_lower += D * detail::least_open_stretch(m, k);
    if (!detail::can_saturate(m, k) || D <= 0) continue;
    const double capacity = detail::open_capacity(m, k);
    b.max_demand = std::max(b.max_demand, D / capacity);
    const double others = load[k] - m.arrival[c] * D;
    b.saturation_rate = std::min(b.saturation_rate, std::max(0.0, (capacity - others) / D));
  }
  b.throughput_upper = b.saturation_rate;
  b.throughput_lower = 0;
  b.response_upper = infinity;
  return b;
}

// A closed class that neither visits a station nor thinks: absent.
bool idle(const Dense &m, std::size_t c) {
  return detail::visits_no_station(m, c) && !(m.think[c] > 0);
}

ClassBounds idle_bounds(const Dense &m, std::size_t c) {
  ClassBounds b;
  b.name = m.class_names[c];
  b.saturation_rate = 0;
  return b;
}

}  // namespace

double detail::asymptotic_throughput_upper(const Dense &m, std::size_t c) {
  return closed_bounds(m, c, std::vector<double>(m.K, 1.0), true).throughput_upper;
}

std::vector<ClassBounds> bounds(const Model &model, const Options &options) {
  model.validate(options.idle_classes_absent);
  const Dense m = detail::flatten(model);
  const std::vector<double> load = detail::open_loads(m);
  std::vector<double> inflation(m.K, 1.0);
  Dense closed_view;
  if (has_open(m) && has_closed(m)) {
    detail::check_open_saturation(m, load);
    inflation = detail::closed_inflation(m, load);
    closed_view = detail::with_open_load_absorbed(m, load);
  }
  const Dense &seen = closed_view.K > 0 ? closed_view : m;
  std::vector<ClassBounds> out;
  for (std::size_t c = 0; c < m.C; c++)
    out.push_back(idle(m, c)          ? idle_bounds(m, c)
                  : m.closed[c] ? closed_bounds(seen, c, inflation)
                                : open_bounds(m, c, load));
  return out;
}

}  // namespace vorn::v2
