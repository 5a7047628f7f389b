// stations.cpp - the behaviour of each kind of station: a queue (one
// server), a delay (as many servers as jobs), a multi-server station (m
// servers: rate min(n, m)), a load-dependent one (rates r(1), r(2), ...,
// the last holding beyond), and the priority stations (one server, which
// the priority solvers split by priority; priority.cpp).
#include "stations.h"

#include <algorithm>
#include <limits>
#include <string>

#include "vorn_text.h"

namespace vorn::inline v2::detail {

// ---- The station as the solvers read it

void flatten_station(const Station &s, Dense &m) {
  m.kind.push_back(s.kind);
  m.servers.push_back(s.kind == StationKind::MultiServer ? s.servers : 1);
  m.rates.push_back(varies_with_load(s.kind) ? s.rates : std::vector<double>{});
}

namespace {

// A list of multipliers without its trailing repeats, which change nothing.
std::vector<double> trimmed(std::vector<double> r) {
  while (r.size() > 1 && r[r.size() - 2] == r.back()) r.pop_back();
  return r;
}

}  // namespace

void flatten_class_rates(const Model &model, Dense &m) {
  m.class_rates.assign(m.K, {});
  for (std::size_t k = 0; k < m.K; k++) {
    const Station &s = model.stations()[k];
    if (s.kind != StationKind::LoadDependent || s.class_rates.empty()) continue;
    std::vector<std::vector<double>> own(m.C);
    bool one_profile = true;
    const std::vector<double> *first = nullptr;
    for (std::size_t c = 0; c < m.C; c++) {
      const bool given = c < s.class_rates.size() && !s.class_rates[c].empty();
      own[c] = trimmed(given ? s.class_rates[c] : s.rates);
      if (m.D(k, c) <= 0) continue;
      if (!first) first = &own[c];
      one_profile = one_profile && own[c] == *first;
    }
    if (!first) continue;
    if (one_profile)
      m.rates[k] = *first;
    else
      m.class_rates[k] = std::move(own);
  }
}

std::size_t class_rates_station(const Dense &m) {
  for (std::size_t k = 0; k < m.K; k++)
    if (has_class_rates(m, k)) return k;
  return m.K;
}

const char *kind_word(StationKind kind) {
  switch (kind) {
    case StationKind::Queue:
      return "queueing";
    case StationKind::Delay:
      return "delay";
    case StationKind::MultiServer:
      return "multi-server";
    case StationKind::LoadDependent:
      return "load-dependent";
    case StationKind::PreemptiveResume:
      return "preemptive-resume priority";
    case StationKind::HeadOfLine:
      return "head-of-line priority";
  }
  return "queueing";
}

// ---- The kinds

bool is_delay(StationKind kind) { return kind == StationKind::Delay; }

bool serves_by_priority(StationKind kind) {
  return kind == StationKind::PreemptiveResume || kind == StationKind::HeadOfLine;
}

bool varies_with_load(StationKind kind) { return kind == StationKind::LoadDependent; }

bool several_servers(StationKind kind, int servers) {
  return kind == StationKind::MultiServer && servers > 1;
}

bool can_saturate(StationKind kind) { return !is_delay(kind); }

const char *servers_fixed(StationKind kind) {
  if (is_delay(kind)) return "is a delay station: it has no servers to vary";
  if (varies_with_load(kind)) return "is load-dependent: its rates, not servers, set its speed";
  if (serves_by_priority(kind)) return "serves by priority: it has one server";
  return nullptr;
}

bool population_walk_takes(StationKind kind) {
  return kind == StationKind::Queue || is_delay(kind);
}

bool needs_one_service_time(StationKind kind) { return kind == StationKind::MultiServer; }

// ---- Rates

double rate_with(const Dense &m, std::size_t k, long n) {
  switch (m.kind[k]) {
    case StationKind::Queue:
    case StationKind::PreemptiveResume:
    case StationKind::HeadOfLine:
      return 1;
    case StationKind::Delay:
      return static_cast<double>(n);
    case StationKind::MultiServer:
      return static_cast<double>(std::min<long>(n, m.servers[k]));
    case StationKind::LoadDependent: {
      const std::vector<double> &r = m.rates[k];
      std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(n), r.size());
      return r[i - 1];
    }
  }
  return 1;
}

double class_rate_with(const Dense &m, std::size_t k, std::size_t c, long n) {
  if (!has_class_rates(m, k) || m.class_rates[k][c].empty()) return rate_with(m, k, n);
  const std::vector<double> &r = m.class_rates[k][c];
  return r[std::min<std::size_t>(static_cast<std::size_t>(n), r.size()) - 1];
}

bool has_class_rates(const Dense &m, std::size_t k) {
  return k < m.class_rates.size() && !m.class_rates[k].empty();
}

long varying_length(const Dense &m, std::size_t k, long population) {
  long L = 1;
  if (m.kind[k] == StationKind::MultiServer) L = m.servers[k];
  if (m.kind[k] == StationKind::LoadDependent) {
    const std::vector<double> &r = m.rates[k];
    L = static_cast<long>(r.size());
    while (L > 1 && r[L - 2] == r[L - 1]) L--;
  }
  return std::max(1L, std::min(L, population));
}

std::vector<double> varying_rates(const Dense &m, std::size_t k, double jobs) {
  if (varies_with_load(m.kind[k])) return m.rates[k];
  if (!several_servers(m.kind[k], m.servers[k]) || acts_as_delay(m, k, jobs)) return {};
  std::vector<double> r(m.servers[k]);
  for (int n = 1; n <= m.servers[k]; n++) r[n - 1] = n;
  return r;
}

std::size_t falling_rate(const Dense &m, std::size_t k) {
  if (m.kind[k] != StationKind::LoadDependent) return 0;
  const std::vector<double> &r = m.rates[k];
  for (std::size_t j = 1; j < r.size(); j++)
    if (r[j] < r[j - 1]) return j;
  return 0;
}

// ---- Queueing and utilization

bool acts_as_delay(const Dense &m, std::size_t k, double jobs) {
  return is_delay(m.kind[k]) || (m.kind[k] == StationKind::MultiServer && m.servers[k] >= jobs);
}

bool can_saturate(const Dense &m, std::size_t k) { return can_saturate(m.kind[k]); }

double per_server(const Dense &m, std::size_t k, double busy) {
  return m.kind[k] == StationKind::MultiServer ? busy / m.servers[k] : busy;
}

bool utilization_is_busy_share(const Dense &m, std::size_t k) {
  return m.kind[k] == StationKind::LoadDependent;
}

// ---- Open classes

double open_capacity(const Dense &m, std::size_t k) {
  switch (m.kind[k]) {
    case StationKind::MultiServer:
      return m.servers[k];
    case StationKind::LoadDependent:
      return m.rates[k].back();
    default:
      return 1;
  }
}

const char *capacity_words(const Dense &m, std::size_t k) {
  switch (m.kind[k]) {
    case StationKind::MultiServer:
      return " per server";
    case StationKind::LoadDependent:
      return " of its highest rate";
    default:
      return "";
  }
}

bool slowed_by_open_load(const Dense &m, std::size_t k) { return m.kind[k] == StationKind::Queue; }

bool shared_by_open_and_closed(const Dense &m, std::size_t k) {
  return m.kind[k] == StationKind::Queue || m.kind[k] == StationKind::Delay ||
         serves_by_priority(m.kind[k]);
}

namespace {

// Erlang's C formula, the probability that an arrival waits at m servers
// offered `load` (in servers), from the Erlang B recursion, which stays
// finite for any m.
double erlang_c(int servers, double load) {
  double b = 1;
  // Past the load B falls faster than geometrically; once it underflows
  // the remaining servers change nothing.
  for (int j = 1; j <= servers && b > 0; j++) b = load * b / (j + load * b);
  double u = load / servers;
  return b / (1 - u * (1 - b));
}

// Mean number present and probability of none at a load-dependent station
// offered `load` (demand units per time unit), rates r(n) beyond the list
// holding at the last value; the terms are rescaled as they grow.
struct BirthDeath {
  double mean = 0, idle = 1;
};

BirthDeath birth_death(const Dense &m, std::size_t k, double load) {
  const std::vector<double> &r = m.rates[k];
  const long L = static_cast<long>(r.size());
  const double a = load / r.back();
  double w = 1, total = 1, mean = 0, first = 1;
  for (long n = 1; n <= L; n++) {
    w *= load / r[n - 1];
    if (n < L) {
      total += w;
      mean += n * w;
    }
    if (w > 1e250) {
      w *= 1e-250, total *= 1e-250, mean *= 1e-250, first *= 1e-250;
    }
  }
  // n >= L: w(L) a^(n-L).
  total += w / (1 - a);
  mean += w * (L / (1 - a) + a / ((1 - a) * (1 - a)));
  return {mean / total, first / total};
}

}  // namespace

OpenStretch open_stretch(const Dense &m, std::size_t k, double load, double closed_jobs) {
  OpenStretch s;
  switch (m.kind[k]) {
    case StationKind::Delay:
      break;
    case StationKind::Queue:
    // A priority station's open classes are solved apart (priority.cpp);
    // this is the stretch of classes that all share one priority.
    case StationKind::PreemptiveResume:
    case StationKind::HeadOfLine:
      s.stretch = (1 + closed_jobs) / (1 - load);
      break;
    case StationKind::MultiServer: {
      const int servers = m.servers[k];
      s.stretch = 1 + erlang_c(servers, load) / (servers - load);
      break;
    }
    case StationKind::LoadDependent: {
      BirthDeath bd = birth_death(m, k, load);
      // Per unit of demand: Q / load, tending to 1/r(1) with no load.
      s.stretch = load > 0 ? bd.mean / load : 1 / m.rates[k][0];
      s.busy = 1 - bd.idle;
      break;
    }
  }
  return s;
}

// ---- Bounds

ClosedStretch closed_stretch(const Dense &m, std::size_t k, long jobs) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  ClosedStretch s;
  if (m.kind[k] == StationKind::Delay) return s;
  if (m.kind[k] == StationKind::Queue) return {1, static_cast<double>(jobs), 1};
  // Behind classes of higher priority that keep coming back, a job of a
  // lower one can wait without end: no upper bound on its stay.
  if (serves_by_priority(m.kind[k])) return {1, infinity, 1};
  s.least = infinity;
  s.largest = 0;
  s.capacity = 0;
  long last = jobs;
  if (m.kind[k] == StationKind::LoadDependent)
    last = std::min<long>(jobs, static_cast<long>(m.rates[k].size()));
  if (m.kind[k] == StationKind::MultiServer) last = std::min<long>(jobs, m.servers[k]);
  // Past `last` the rate is constant, so j / r(j) only grows: the
  // largest is at j = jobs.
  for (long j = 1; j <= last; j++) {
    double r = rate_with(m, k, j);
    s.least = std::min(s.least, j / r);
    s.largest = std::max(s.largest, j / r);
    s.capacity = std::max(s.capacity, r);
  }
  s.largest = std::max(s.largest, jobs / rate_with(m, k, jobs));
  return s;
}

// Past the list of rates j / r(j) only grows.
double least_open_stretch(const Dense &m, std::size_t k) {
  if (m.kind[k] != StationKind::LoadDependent) return 1;
  double least = std::numeric_limits<double>::infinity();
  for (std::size_t j = 1; j <= m.rates[k].size(); j++)
    least = std::min(least, j / m.rates[k][j - 1]);
  return least;
}

bool balanced_bounds_apply(StationKind kind) {
  return kind == StationKind::Queue || kind == StationKind::Delay;
}

bool balanced_bounds_apply(const Dense &m, std::size_t k) { return balanced_bounds_apply(m.kind[k]); }

}  // namespace vorn::v2::detail

// ---- What vorn_engine.h asks of a station, on the rules above

namespace vorn::inline v2 {

bool is_delay(const Station &s) { return detail::is_delay(s.kind); }

bool serves_by_priority(const Station &s) { return detail::serves_by_priority(s.kind); }

bool varies_with_load(const Station &s) { return detail::varies_with_load(s.kind); }

bool has_several_servers(const Station &s) { return detail::several_servers(s.kind, s.servers); }

bool can_saturate(const Station &s) { return detail::can_saturate(s.kind); }

Station fcfs_station(std::string name, int servers) {
  Station s;
  s.name = std::move(name);
  s.kind = servers > 1 ? StationKind::MultiServer : StationKind::Queue;
  s.servers = servers;
  return s;
}

std::string servers_refusal(const Station &s) {
  const char *why = detail::servers_fixed(s.kind);
  if (!why) return "";
  return "station " + quoted_name(s.name) + " " + why;
}

bool population_walk_takes(const Station &s) { return detail::population_walk_takes(s.kind); }

bool takes_balanced_bounds(const Station &s) { return detail::balanced_bounds_apply(s.kind); }

}  // namespace vorn::v2
