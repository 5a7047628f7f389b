// shadow_server.cpp - the shadow-server approximation (SCA) of closed and
// mixed models with priority stations: each priority station split into
// one shadow queue per priority level (and, head-of-line, a shadow delay
// per level), the levels' demands inflated by the load of the levels
// above, the extended network solved again until those loads settle.
// See docs/accuracy.md.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "interruption.h"
#include "solvers.h"
#include "stations.h"
#include "vorn_text.h"

namespace vorn::inline v2::detail {

namespace {

// Where each real station went in the extended network: its own station,
// or at a priority station one shadow queue per priority level (highest
// first) and, head-of-line, a shadow delay per level for the residual
// service of lower levels.
struct Shadows {
  std::vector<std::size_t> first;                 // [k] its first station in the network
  std::vector<std::vector<int>> levels;           // [k] the priorities present, highest first
};

std::vector<int> levels_at(const Dense &m, std::size_t k) {
  std::vector<int> levels;
  for (std::size_t c = 0; c < m.C; c++)
    if (m.D(k, c) > 0) levels.push_back(m.priority[c]);
  std::sort(levels.begin(), levels.end(), std::greater<int>());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  return levels;
}

std::size_t level_index(const std::vector<int> &levels, int priority) {
  return static_cast<std::size_t>(
      std::find(levels.begin(), levels.end(), priority) - levels.begin());
}

void add_station(Dense &ext, const Dense &m, std::size_t k, StationKind kind) {
  ext.station_names.push_back(m.station_names[k]);
  ext.kind.push_back(kind);
  ext.servers.push_back(kind == m.kind[k] ? m.servers[k] : 1);
  ext.rates.push_back(kind == m.kind[k] ? m.rates[k] : std::vector<double>{});
}

// The extended network's stations and classes; its demands are set by
// set_shadow_demands.
Dense shadow_network(const Dense &m, Shadows &shadows) {
  Dense ext = m;
  ext.linearizer_drops_uncut = true;
  ext.station_names.clear();
  ext.kind.clear();
  ext.servers.clear();
  ext.rates.clear();
  shadows.first.assign(m.K, 0);
  shadows.levels.assign(m.K, {});
  for (std::size_t k = 0; k < m.K; k++) {
    shadows.first[k] = ext.station_names.size();
    if (!serves_by_priority(m.kind[k])) {
      add_station(ext, m, k, m.kind[k]);
      continue;
    }
    shadows.levels[k] = levels_at(m, k);
    for (std::size_t l = 0; l < shadows.levels[k].size(); l++)
      add_station(ext, m, k, StationKind::Queue);
    if (m.kind[k] == StationKind::HeadOfLine)
      for (std::size_t l = 0; l < shadows.levels[k].size(); l++)
        add_station(ext, m, k, StationKind::Delay);
  }
  ext.K = ext.station_names.size();
  ext.demand.assign(ext.K * ext.C, 0.0);
  ext.visits.assign(ext.K * ext.C, 0.0);
  for (std::size_t k = 0; k < m.K; k++) {
    if (serves_by_priority(m.kind[k])) continue;
    for (std::size_t c = 0; c < m.C; c++) {
      ext.demand[shadows.first[k] * ext.C + c] = m.D(k, c);
      ext.visits[shadows.first[k] * ext.C + c] = m.V(k, c);
    }
  }
  return ext;
}

// Per priority station and level: the utilization of the levels above
// (U_h) and, head-of-line, the residual work of the levels below, sum of
// U × S (a lower job found in service finishes first).
struct LevelLoads {
  std::vector<std::vector<double>> above, residual_below;  // [k][level]
  std::vector<std::vector<double>> longest_below;  // [k][level] largest service time below
};

LevelLoads level_loads(const Dense &m, const Shadows &shadows, const std::vector<double> &X) {
  LevelLoads loads;
  loads.above.assign(m.K, {});
  loads.residual_below.assign(m.K, {});
  loads.longest_below.assign(m.K, {});
  for (std::size_t k = 0; k < m.K; k++) {
    const std::vector<int> &levels = shadows.levels[k];
    loads.above[k].assign(levels.size(), 0.0);
    loads.residual_below[k].assign(levels.size(), 0.0);
    loads.longest_below[k].assign(levels.size(), 0.0);
    for (std::size_t c = 0; c < m.C; c++) {
      const double D = m.D(k, c);
      if (D <= 0) continue;
      const double busy = flow_rate(m, c, X) * D;
      const std::size_t own = level_index(levels, m.priority[c]);
      for (std::size_t l = 0; l < levels.size(); l++) {
        if (l > own) loads.above[k][l] += busy;
        if (l < own && m.kind[k] == StationKind::HeadOfLine) {
          loads.residual_below[k][l] += busy * D / m.V(k, c);
          loads.longest_below[k][l] = std::max(loads.longest_below[k][l], D / m.V(k, c));
        }
      }
    }
  }
  return loads;
}

// Class c's demands at the shadows of station k: D / (1 - U_h) at its
// level's queue and, head-of-line, V × (residual work below) / (1 - U_h)
// at its level's delay (the lower job in service is met once per visit,
// and the levels above overtake c while it waits).
void set_shadow_demands(const Dense &m, const Shadows &shadows, const LevelLoads &loads,
                        Dense &ext) {
  for (std::size_t k = 0; k < m.K; k++) {
    const std::vector<int> &levels = shadows.levels[k];
    if (levels.empty()) continue;
    for (std::size_t c = 0; c < m.C; c++) {
      if (m.D(k, c) <= 0) continue;
      const std::size_t l = level_index(levels, m.priority[c]);
      const double free = 1 - loads.above[k][l];
      const std::size_t queue = shadows.first[k] + l;
      ext.demand[queue * ext.C + c] = m.D(k, c) / free;
      ext.visits[queue * ext.C + c] = m.V(k, c);
      if (m.kind[k] != StationKind::HeadOfLine) continue;
      const std::size_t delay = queue + levels.size();
      ext.demand[delay * ext.C + c] = m.V(k, c) * loads.residual_below[k][l] / free;
      ext.visits[delay * ext.C + c] = m.V(k, c);
    }
  }
}

// Levels above a class may not take the whole server while the passes
// settle: U_h closes at most half of what the last pass left free.  At the
// fixed point U_h < 1 and the guard does nothing.
void guard_loads(const LevelLoads &before, LevelLoads &now) {
  for (std::size_t k = 0; k < now.above.size(); k++)
    for (std::size_t l = 0; l < now.above[k].size(); l++) {
      const double free = 1 - before.above[k][l];
      now.above[k][l] = std::min(now.above[k][l], 1 - free / 2);
    }
}

struct Moving {
  double change = 0;
  std::size_t k = 0, level = 0;
  bool below = false;  // the residual work of the levels below, not the load above
};

// The largest move of a load from one pass to the next, as a share of the
// server: U_h itself, and the residual work below over the longest
// service time there.  (Relative to the loads themselves, a level that the
// ones above nearly starve would never settle: its tiny load jumps by
// large factors that change no figure.)
Moving largest_change(const LevelLoads &before, const LevelLoads &now) {
  Moving largest;
  for (std::size_t k = 0; k < now.above.size(); k++)
    for (std::size_t l = 0; l < now.above[k].size(); l++) {
      const double change = std::fabs(before.above[k][l] - now.above[k][l]);
      if (change > largest.change) largest = {change, k, l, false};
      const double longest = now.longest_below[k][l];
      if (longest <= 0) continue;
      const double below = std::fabs(before.residual_below[k][l] - now.residual_below[k][l]);
      if (below / longest > largest.change) largest = {below / longest, k, l, true};
    }
  return largest;
}

[[noreturn]] void refuse_cap(const Dense &m, const Shadows &shadows, long cap,
                             const Moving &moving, double tolerance) {
  throw NotConverged("SCA reached its cap of " + std::to_string(cap) + " passes: at station " +
              quoted_name(m.station_names[moving.k]) + " the " +
              (moving.below ? "residual service of the classes below priority "
                            : "utilization of the classes above priority ") +
              std::to_string(shadows.levels[moving.k][moving.level]) + " still changed by " +
              message_number(moving.change, kReadableDigits) + " (tolerance " +
              message_number(tolerance, kReadableDigits) + ")");
}

// An open level behind the levels above it, whose load and theirs fill
// the station, cannot be served: refused before the extended network
// would report its shadow saturated.
void check_open_levels(const Dense &m, const Shadows &shadows, const LevelLoads &loads) {
  for (std::size_t k = 0; k < m.K; k++)
    for (std::size_t l = 0; l < shadows.levels[k].size(); l++) {
      double open = 0;
      for (std::size_t c = 0; c < m.C; c++)
        if (!m.closed[c] && m.priority[c] == shadows.levels[k][l]) open += m.arrival[c] * m.D(k, c);
      if (open > 0 && loads.above[k][l] + open >= 1)
        throw Error(
            "station " + quoted_name(m.station_names[k]) + ": the open classes of priority " +
            std::to_string(shadows.levels[k][l]) + " and the classes above them load it to " +
            message_number(loads.above[k][l] + open, kReadableDigits) + " (it must stay below 1)");
    }
}

// The extended network solved once: by `method`, or where that is Auto
// by the exact method the automatic choice would take for this network,
// else Linearizer; open classes beside the closed ones as in any mixed
// model.
Result solve_extended(const Dense &ext, const Options &options, Method method = Method::Auto) {
  Options inner = options;
  inner.method = method == Method::Auto ? automatic_method(ext, options) : method;
  bool mixed = std::find(ext.closed.begin(), ext.closed.end(), false) != ext.closed.end();
  try {
    return mixed ? solve_mixed(ext, inner) : solve_closed(ext, inner);
  } catch (const Interrupted &) {
    throw;
  } catch (const Error &e) {
    // Its stations are not the model's: say whose figures these are.
    throw Error(e.kind(), "SCA's network of shadow stations (" + std::to_string(ext.K) +
                " stations): " + e.what());
  }
}

// The real stations' figures from the extended network's: a priority
// station's queue length and residence time are its shadows' sums, its
// utilization the real busy share X × D.
Result real_figures(const Dense &m, const Shadows &shadows, const Result &ext, long passes,
                    double change) {
  const std::vector<double> X = throughputs(ext);
  Table Q(m.C, m.K), U(m.C, m.K), R(m.C, m.K);
  for (std::size_t k = 0; k < m.K; k++) {
    const std::size_t first = shadows.first[k];
    // A priority station no class visits has no shadow station at all.
    const std::size_t count = !serves_by_priority(m.kind[k])
                                  ? 1
                                  : shadows.levels[k].size() *
                                        (m.kind[k] == StationKind::HeadOfLine ? 2 : 1);
    for (std::size_t c = 0; c < m.C; c++) {
      for (std::size_t s = first; s < first + count; s++) {
        Q(c, k) += ext.queue_length(c, s);
        R(c, k) += ext.residence_time(c, s);
      }
      U(c, k) = serves_by_priority(m.kind[k]) ? flow_rate(m, c, X) * m.D(k, c)
                                              : ext.utilization(c, first);
    }
  }
  fill_open_at_priority_stations(m, X, Q, U, R);
  return assemble(m, X, Q, U, R, Method::ShadowServer, passes, change);
}

// The loads as one vector of shares of the server (the residual work
// below over the longest service time there), and back.
std::vector<double> as_shares(const LevelLoads &loads) {
  std::vector<double> x;
  for (std::size_t k = 0; k < loads.above.size(); k++)
    for (std::size_t l = 0; l < loads.above[k].size(); l++) {
      x.push_back(loads.above[k][l]);
      const double longest = loads.longest_below[k][l];
      x.push_back(longest > 0 ? loads.residual_below[k][l] / longest : 0);
    }
  return x;
}

void from_shares(const std::vector<double> &x, LevelLoads &loads) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < loads.above.size(); k++)
    for (std::size_t l = 0; l < loads.above[k].size(); l++) {
      loads.above[k][l] = x[i++];
      loads.residual_below[k][l] = x[i++] * loads.longest_below[k][l];
    }
}

// Anderson's acceleration of the substitution x -> g(x): the next loads
// are the mix of the last few g that the same mix of their residuals
// g - x (least squares) most nearly cancels.  It settles the models whose
// plain substitution swings or creeps; a mix that leaves the loads
// unphysical (a load above 1 or below 0) falls back to g itself.
class Acceleration {
 public:
  explicit Acceleration(std::size_t depth = 3) : depth_(depth) {}

  // A new map whose differences are those of the last (the same map moved
  // by a constant): its history of differences still holds.
  void restart() {
    last_f_.clear();
    last_g_.clear();
  }

  std::vector<double> next(const std::vector<double> &x, const std::vector<double> &g) {
    std::vector<double> f(x.size());
    for (std::size_t i = 0; i < x.size(); i++) f[i] = g[i] - x[i];
    if (!last_g_.empty()) {
      dF_.push_back(difference(f, last_f_));
      dG_.push_back(difference(g, last_g_));
      if (dF_.size() > depth_) dF_.erase(dF_.begin()), dG_.erase(dG_.begin());
    }
    last_f_ = f;
    last_g_ = g;
    std::vector<double> gamma = least_squares(f);
    std::vector<double> mixed = g;
    for (std::size_t j = 0; j < gamma.size(); j++)
      for (std::size_t i = 0; i < mixed.size(); i++) mixed[i] -= gamma[j] * dG_[j][i];
    for (std::size_t i = 0; i < mixed.size(); i++)
      if (!(mixed[i] >= 0 && mixed[i] < 1)) {
        dF_.clear();
        dG_.clear();
        return g;
      }
    return mixed;
  }

 private:
  std::size_t depth_;

  static std::vector<double> difference(const std::vector<double> &a, const std::vector<double> &b) {
    std::vector<double> d(a.size());
    for (std::size_t i = 0; i < a.size(); i++) d[i] = a[i] - b[i];
    return d;
  }

  // gamma minimising |f - dF gamma| by the normal equations (at most
  // depth_ unknowns), or none where they are singular.
  std::vector<double> least_squares(const std::vector<double> &f) {
    const std::size_t n = dF_.size();
    std::vector<double> a(n * n), b(n);
    for (std::size_t i = 0; i < n; i++) {
      for (std::size_t j = 0; j < n; j++) a[i * n + j] = dot(dF_[i], dF_[j]);
      b[i] = dot(dF_[i], f);
    }
    for (std::size_t c = 0; c < n; c++) {
      std::size_t p = c;
      for (std::size_t r = c + 1; r < n; r++)
        if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
      if (!(std::fabs(a[p * n + c]) > 1e-14 * std::fabs(a[0]))) {
        dF_.clear();
        dG_.clear();
        return {};
      }
      for (std::size_t j = 0; j < n; j++) std::swap(a[c * n + j], a[p * n + j]);
      std::swap(b[c], b[p]);
      for (std::size_t r = c + 1; r < n; r++) {
        const double q = a[r * n + c] / a[c * n + c];
        for (std::size_t j = c; j < n; j++) a[r * n + j] -= q * a[c * n + j];
        b[r] -= q * b[c];
      }
    }
    std::vector<double> gamma(n);
    for (std::size_t r = n; r-- > 0;) {
      double v = b[r];
      for (std::size_t j = r + 1; j < n; j++) v -= a[r * n + j] * gamma[j];
      gamma[r] = v / a[r * n + r];
    }
    return gamma;
  }

  static double dot(const std::vector<double> &a, const std::vector<double> &b) {
    double s = 0;
    for (std::size_t i = 0; i < a.size(); i++) s += a[i] * b[i];
    return s;
  }

  std::vector<std::vector<double>> dF_, dG_;
  std::vector<double> last_f_, last_g_;
};

// The extended network with what its passes need: the model, where its
// stations went, and the layout of the loads (their longest service times
// below) that share vectors are read back into.
struct Network {
  const Dense &m;
  const Shadows &shadows;
  Dense ext;
  LevelLoads shape;

  LevelLoads loads_of(const std::vector<double> &shares) const {
    LevelLoads loads = shape;
    from_shares(shares, loads);
    return loads;
  }
};

// One pass: the extended network solved at `loads` by `method` (Auto: the
// automatic choice), and the loads its throughputs yield.
struct Pass {
  Result solved;
  LevelLoads next;
};

Pass solve_at(Network &net, const LevelLoads &loads, const Options &options, Method method) {
  check_open_levels(net.m, net.shadows, loads);
  set_shadow_demands(net.m, net.shadows, loads, net.ext);
  Result solved = solve_extended(net.ext, options, method);
  LevelLoads next = level_loads(net.m, net.shadows, throughputs(solved));
  return {std::move(solved), std::move(next)};
}

// The cheap map: Linearizer on the extended network, some 0.7 ms a solve
// on the benchmark model where an exact solve takes some 9, its loads close to
// the exact ones and moving with them.  Its own fixed point is sought from
// Bard–Schweitzer's (some 30 µs a solve), which lies near.
constexpr Method cheap_method = Method::Linearizer;
constexpr Method starting_method = Method::Schweitzer;
constexpr long cheap_cap = 500;
// The cheap fixed point that the exact phase starts from needs no more
// than this: the exact one lies about 1e-3 away.
constexpr double start_tolerance = 1e-6;
// Each corrected fixed point is settled to this share of the change that
// the exact pass showed (and to a hundredth of the tolerance at most):
// closer buys nothing while the exact loads still move.
constexpr double correction_share = 1e-3;
// The cheap maps have few unknowns (two per level) and their passes are
// cheap: a deeper history than the exact substitution's.
constexpr std::size_t cheap_depth = 8;

Options cheap_options(const Options &options, double tolerance) {
  Options cheap = options;
  cheap.tolerance = tolerance;
  return cheap;
}

// The shares of a cheap map's loads at `loads`, moved by `offset` (and
// kept from going below zero).
std::vector<double> cheap_shares(Network &net, const LevelLoads &loads,
                                 const std::vector<double> &offset, const Options &cheap,
                                 Method method) {
  std::vector<double> g = as_shares(solve_at(net, loads, cheap, method).next);
  for (std::size_t i = 0; i < g.size(); i++) g[i] = std::max(g[i] + offset[i], 0.0);
  return g;
}

// The fixed point of x -> G(x) + offset, G the loads that `method` on the
// extended network yields, from x: accelerated and guarded as the exact
// passes are.  The acceleration's differences carry over from one offset
// to the next (the same map moved).  None where it does not settle within
// cheap_cap passes or the solver refuses the network.
std::optional<std::vector<double>> cheap_fixed_point(Network &net, Method method,
                                                     std::vector<double> x,
                                                     const std::vector<double> &offset,
                                                     const Options &cheap,
                                                     Acceleration &acceleration) {
  acceleration.restart();
  const Interruption stop(cheap);
  try {
    for (long pass = 0; pass < cheap_cap; pass++) {
      stop.ask();
      const LevelLoads loads = net.loads_of(x);
      LevelLoads next = net.loads_of(cheap_shares(net, loads, offset, cheap, method));
      const bool done = largest_change(loads, next).change <= cheap.tolerance;
      // Guarded even when settled: a nearly starved level's free share is
      // far below the tolerance, and unguarded it could close.
      guard_loads(loads, next);
      if (done) return as_shares(next);
      from_shares(acceleration.next(x, as_shares(next)), next);
      guard_loads(loads, next);
      x = as_shares(next);
    }
  } catch (const Interrupted &) {
    throw;
  } catch (const Error &) {
  }
  return std::nullopt;
}

std::vector<double> difference(const std::vector<double> &a, const std::vector<double> &b) {
  std::vector<double> d(a.size());
  for (std::size_t i = 0; i < a.size(); i++) d[i] = a[i] - b[i];
  return d;
}

[[noreturn]] void refuse_cap(const Network &net, const Options &options, const Moving &moving) {
  refuse_cap(net.m, net.shadows, options.max_passes, moving, options.tolerance);
}

// Plain substitution of the exact passes from unloaded stations,
// accelerated: where the extended network is not solved exactly, or the
// cheap phase does not settle.
Result substitution(Network &net, const Options &options) {
  LevelLoads loads = net.shape;
  Acceleration acceleration;
  const Interruption stop(options);
  for (long pass = 1;; pass++) {
    stop.ask();
    Pass p = solve_at(net, loads, options, Method::Auto);
    // Judged before the guard: a load held back by it has not settled.
    const Moving moving = largest_change(loads, p.next);
    guard_loads(loads, p.next);
    if (moving.change <= options.tolerance)
      return real_figures(net.m, net.shadows, p.solved, pass, moving.change);
    if (pass >= options.max_passes) refuse_cap(net, options, moving);
    from_shares(acceleration.next(as_shares(loads), as_shares(p.next)), p.next);
    guard_loads(loads, p.next);
    loads = std::move(p.next);
  }
}

// The exact phase, from the cheap fixed point x: each exact pass is
// followed by the cheap map's fixed point corrected by what it and the
// exact pass disagree on at the same loads, accelerated.  The correction
// is exact at the exact fixed point, and near it the cheap map moves as
// the exact one does, so that each exact pass takes most of the remaining
// error away.  A correction that does not settle falls back to the exact
// pass's loads.  The cheap fixed point lies in [0, 1) already: no guard
// on it, which would let a nearly starved level's free share only halve
// per exact pass.
Result exact_phase(Network &net, const Options &options, std::vector<double> x,
                   Acceleration &cheap_acceleration) {
  Acceleration acceleration;
  const Interruption stop(options);
  for (long pass = 1;; pass++) {
    stop.ask();
    const LevelLoads loads = net.loads_of(x);
    Pass p = solve_at(net, loads, options, Method::Auto);
    const Moving moving = largest_change(loads, p.next);
    if (moving.change <= options.tolerance)
      return real_figures(net.m, net.shadows, p.solved, pass, moving.change);
    if (pass >= options.max_passes) refuse_cap(net, options, moving);
    const Options cheap = cheap_options(
        options, std::max(options.tolerance / 100, moving.change * correction_share));
    std::optional<std::vector<double>> corrected;
    try {
      const std::vector<double> offset = difference(
          as_shares(p.next),
          cheap_shares(net, loads, std::vector<double>(x.size(), 0.0), cheap, cheap_method));
      corrected = cheap_fixed_point(net, cheap_method, x, offset, cheap, cheap_acceleration);
    } catch (const Interrupted &) {
      throw;
    } catch (const Error &) {
    }
    if (corrected) {
      // The mix closes at most half of what the corrected loads leave free.
      LevelLoads mixed = net.loads_of(acceleration.next(x, *corrected));
      guard_loads(net.loads_of(*corrected), mixed);
      x = as_shares(mixed);
      continue;
    }
    guard_loads(loads, p.next);
    x = as_shares(p.next);
  }
}

}  // namespace

Result solve_shadow_server(const Dense &m, const Options &options) {
  if (options.max_passes < 1)
    throw Error(ErrorKind::Request, "SCA needs at least 1 pass, not " + std::to_string(options.max_passes));
  Shadows shadows;
  Network net{m, shadows, shadow_network(m, shadows), {}};
  net.shape = level_loads(m, shadows, std::vector<double>(m.C, 0.0));
  check_open_levels(m, shadows, net.shape);
  set_shadow_demands(m, shadows, net.shape, net.ext);
  if (!exact_method(automatic_method(net.ext, options))) return substitution(net, options);
  const std::vector<double> unloaded = as_shares(net.shape);
  const Options cheap = cheap_options(options, std::max(options.tolerance, start_tolerance));
  Acceleration starting(cheap_depth), cheap_acceleration(cheap_depth);
  const std::vector<double> near =
      cheap_fixed_point(net, starting_method, unloaded, unloaded, cheap, starting)
          .value_or(unloaded);
  std::optional<std::vector<double>> start =
      cheap_fixed_point(net, cheap_method, near, unloaded, cheap, cheap_acceleration);
  return start ? exact_phase(net, options, *start, cheap_acceleration)
               : substitution(net, options);
}

}  // namespace vorn::v2::detail
