// approximate.cpp - the approximate-MVA core shared by Bard–Schweitzer and
// Linearizer: the closed model read as queues, multi-server stations and
// delays, the fixed-point pass over every class and station, its
// convergence test and pass cap, and the assembly of the Result.
#include "approximate.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "stations.h"
#include "vorn_text.h"

namespace vorn::inline v2::detail {

namespace {

[[noreturn]] void refuse_cap(const CoreNetwork &net, const PassBudget &budget) {
  const Dense &m = *net.model;
  const Change &largest = budget.moving;
  std::string what = largest.k == net.K
                         ? "the throughput of class " + quoted_name(m.class_names[largest.c])
                         : "the queue length of class " + quoted_name(m.class_names[largest.c]) +
                               " at station " + quoted_name(m.station_names[largest.k]);
  throw NotConverged(std::string(net.method) + " reached its cap of " +
                            std::to_string(budget.cap) + " passes: " + what + " still changed by " +
                            message_number(largest.change, kReadableDigits) + " (tolerance " +
                            message_number(budget.tolerance, kReadableDigits) + ")");
}

[[noreturn]] void refuse_infinite(const CoreNetwork &net, const CoreState &state, std::size_t c,
                                  const char *figure, std::size_t k) {
  const Dense &m = *net.model;
  std::string where = "class " + quoted_name(m.class_names[c]);
  if (k < net.K) where = "station " + quoted_name(m.station_names[k]) + ", " + where;
  throw Error(where + ": " + net.method + "'s " + figure + " is not finite (population " +
              message_number(state.n[c], kReadableDigits) + ")");
}

// The probabilities of j = 0, 1, ... jobs at a station of rates r(1) ...
// r(L) (r(L) beyond) that receives `rho` work per time unit at its
// nominal speed, as if the work came as a Poisson stream:
// p(j) = p(0) rho^j / (r(1) ... r(j)).  Summed over j < L - 1 into the
// correction of iterate_core, and p(0) itself.  At rho >= r(L) the
// station never empties: both are 0.
struct Marginals {
  double correction = 0;
  double empty = 0;
};

Marginals marginals(double rho, const std::vector<double> &r) {
  const std::size_t L = r.size();
  const double last = r[L - 1], q = rho / last;
  Marginals found;
  if (q >= 1) return found;
  double term = 1, sum = 0, correction = 0;  // rho^j / (r(1) ... r(j)) and sums, scaled alike
  for (std::size_t j = 0; j < L; j++) {
    if (j > 0) term *= rho / r[j - 1];
    sum += term;
    if (j + 1 < L) correction += term * (j + 1) * (last / r[j] - 1);
    if (term > 1e250) {
      term *= 1e-250;
      sum *= 1e-250;
      correction *= 1e-250;
    }
  }
  sum += term * q / (1 - q);  // j >= L: a geometric tail at ratio q
  found.correction = correction / sum;
  found.empty = 1 / sum;
  return found;
}

// The rate corrections each class finds at varying station k, from the
// throughputs of the previous pass: the load there less the arriving
// job's own share, as in Bard–Schweitzer.  found[c] for class c.
void station_rate_corrections(const CoreNetwork &net, const CoreState &state,
                              const std::vector<double> &inverse_n, std::size_t k, double *found) {
  const Dense &m = *net.model;
  double rho = 0;
  for (std::size_t c = 0; c < net.C; c++) rho += state.X[c] * m.D(k, c);
  for (std::size_t c = 0; c < net.C; c++) {
    const double others = std::max(rho - state.X[c] * m.D(k, c) * inverse_n[c], 0.0);
    found[c] = marginals(others, net.rates[k]).correction;
  }
}

void rate_corrections(const CoreNetwork &net, const CoreState &state,
                      const std::vector<double> &inverse_n, std::vector<double> &found) {
  for (std::size_t k : net.varying)
    station_rate_corrections(net, state, inverse_n, k, &found[k * net.C]);
}

// Residence times where jobs may wait, and their sums per class, from the
// queue lengths of the previous pass.  Linearizer's corrections may be
// negative, so the queue found is kept at zero or more.
void residence_times(const CoreNetwork &net, const std::vector<double> *extra, CoreState &state,
                     const std::vector<double> &inverse_n, const std::vector<double> &correction,
                     std::vector<double> &Rsum) {
  const std::size_t K = net.K, C = net.C;
  double *__restrict sum = Rsum.data();
  const double *__restrict inverse = inverse_n.data();
  std::fill(Rsum.begin(), Rsum.end(), 0.0);
  for (std::size_t k = 0; k < K; k++) {
    const double Qk = state.Qtotal[k];
    const double *__restrict D = &net.queue_demand[k * C];
    const double *__restrict Q = &state.Q[k * C];
    double *__restrict R = &state.R[k * C];
    const double *E = extra ? &(*extra)[k * C] : nullptr;
    const double *I = net.rates[k].empty() ? nullptr : &correction[k * C];
    if (E || I) {
      for (std::size_t c = 0; c < C; c++) {
        const double found = queue_found(Qk, Q[c], inverse[c], E ? E[c] : 0.0);
        R[c] = D[c] * (1.0 + found + (I ? I[c] : 0.0));
      }
    } else {
      for (std::size_t c = 0; c < C; c++) R[c] = D[c] * (1.0 + (Qk - Q[c] * inverse[c]));
    }
    for (std::size_t c = 0; c < C; c++) sum[c] += R[c];
  }
}

// One pass of the core; returns the largest relative change it made.
Change one_pass(const CoreNetwork &net, const std::vector<double> *extra, CoreState &state,
                const std::vector<double> &inverse_n, std::vector<double> &correction,
                std::vector<double> &Rsum) {
  const std::size_t K = net.K, C = net.C;
  rate_corrections(net, state, inverse_n, correction);
  residence_times(net, extra, state, inverse_n, correction, Rsum);
  Change largest;
  for (std::size_t c = 0; c < C; c++) {
    if (!std::isfinite(Rsum[c])) refuse_infinite(net, state, c, "response time", K);
    double X = state.n[c] > 0 ? state.n[c] / (net.fixed_time[c] + Rsum[c]) : 0.0;
    if (!std::isfinite(X)) refuse_infinite(net, state, c, "throughput", K);
    largest.note(X, state.X[c], K, c);
    state.X[c] = X;
  }
  for (std::size_t k = 0; k < K; k++) {
    double *Q = &state.Q[k * C];
    const double *Rk = &state.R[k * C];
    double total = 0;
    for (std::size_t c = 0; c < C; c++) {
      double q = state.X[c] * Rk[c];
      largest.note(q, Q[c], k, c);
      Q[c] = q;
      total += q;
    }
    if (!std::isfinite(total))
      for (std::size_t c = 0; c < C; c++)
        if (!std::isfinite(Q[c])) refuse_infinite(net, state, c, "queue length", k);
    state.Qtotal[k] = total;
  }
  return largest;
}

}  // namespace

namespace {

// Jobs of the classes that visit station k: with no more of them than
// servers, nobody waits there.
double visitors(const Dense &m, std::size_t k) {
  double jobs = 0;
  for (std::size_t c = 0; c < m.C; c++)
    if (m.D(k, c) > 0) jobs += m.population[c];
  return jobs;
}

}  // namespace

// The probabilities of the few jobs an arrival finds, estimated from a
// load that the station's own speed feeds back on, make the passes
// oscillate where the rate falls as jobs join; such a station is left to
// the exact method.
void refuse_falling_rate(const Dense &m, std::size_t k, std::size_t c, const char *method) {
  const std::size_t j = falling_rate(m, k);
  if (j == 0) return;
  const std::vector<double> &r = m.rates[k];
  throw Error("station " + quoted_name(m.station_names[k]) + ", class " +
              quoted_name(m.class_names[c]) + ": " + method + " does not solve a " +
              kind_word(m.kind[k]) + " station whose rate falls as jobs join (r(" +
              std::to_string(j + 1) + ") = " + message_number(r[j], kReadableDigits) + " after r(" +
              std::to_string(j) + ") = " + message_number(r[j - 1], kReadableDigits) +
              "); only the exact method does");
}

CoreNetwork core_network(const Dense &m, const char *method) {
  CoreNetwork net;
  net.model = &m;
  net.method = method;
  net.K = m.K;
  net.C = m.C;
  net.queue_demand.assign(m.K * m.C, 0.0);
  net.delay_demand.assign(m.K * m.C, 0.0);
  net.fixed_time.assign(m.C, 0.0);
  net.rates.resize(m.K);
  for (std::size_t c = 0; c < m.C; c++) {
    if (!m.closed[c])
      throw Error("class " + quoted_name(m.class_names[c]) + ": " + method +
                  " solves closed classes only, and this class is open");
    net.fixed_time[c] = m.think[c];
  }
  for (std::size_t k = 0; k < m.K; k++) {
    const double jobs = visitors(m, k);
    net.rates[k] = varying_rates(m, k, jobs);
    if (!net.rates[k].empty()) net.varying.push_back(k);
    const bool delay = acts_as_delay(m, k, jobs);
    const double speed = net.rates[k].empty() ? 1.0 : net.rates[k].back();
    for (std::size_t c = 0; c < m.C; c++) {
      const double D = m.D(k, c);
      if (D == 0) continue;
      refuse_falling_rate(m, k, c, method);
      if (delay) {
        net.delay_demand[k * m.C + c] = D;
        net.fixed_time[c] += D;
      } else {
        net.queue_demand[k * m.C + c] = D / speed;
      }
    }
  }
  return net;
}

CoreState initial_state(const CoreNetwork &net, const std::vector<double> &n) {
  const std::size_t K = net.K, C = net.C;
  CoreState state;
  state.n = n;
  state.X.assign(C, 0.0);
  state.Q.assign(K * C, 0.0);
  state.R.assign(K * C, 0.0);
  state.Qtotal.assign(K, 0.0);
  std::vector<double> stations(C, 0.0);
  for (std::size_t i = 0; i < K * C; i++)
    if (net.queue_demand[i] > 0) stations[i % C] += 1;
  for (std::size_t k = 0; k < K; k++)
    for (std::size_t c = 0; c < C; c++)
      if (net.queue_demand[k * C + c] > 0) {
        state.Q[k * C + c] = n[c] / stations[c];
        state.Qtotal[k] += state.Q[k * C + c];
      }
  return state;
}

PassBudget pass_budget(const CoreNetwork &net, const Options &options) {
  if (options.max_passes < 1)
    throw Error(ErrorKind::Request, std::string(net.method) + ": the pass cap must be at least 1, not " +
                std::to_string(options.max_passes));
  if (!std::isfinite(options.tolerance) || options.tolerance < 0)
    throw Error(ErrorKind::Request, std::string(net.method) + ": the tolerance must be a finite number >= 0, not " +
                message_number(options.tolerance, kReadableDigits));
  PassBudget budget;
  budget.cap = options.max_passes;
  budget.tolerance = options.tolerance;
  budget.stop = Interruption(options);
  return budget;
}

double iterate_core(const CoreNetwork &net, const std::vector<double> *extra, CoreState &state,
                    PassBudget &budget) {
  return iterate_core(net, extra, state, budget, budget.tolerance);
}

void own_shares(const CoreState &state, std::vector<double> &inverse_n) {
  inverse_n.resize(state.n.size());
  // A class of fewer than one job finds none of its own.
  for (std::size_t c = 0; c < inverse_n.size(); c++)
    inverse_n[c] = state.n[c] > 1 ? 1.0 / state.n[c] : 1.0;
}

void rate_corrections_at(const CoreNetwork &net, const CoreState &state,
                         const std::vector<double> &inverse_n, std::size_t k,
                         std::vector<double> &found) {
  found.resize(net.C);
  station_rate_corrections(net, state, inverse_n, k, found.data());
}

double iterate_core(const CoreNetwork &net, const std::vector<double> *extra, CoreState &state,
                    PassBudget &budget, double tolerance) {
  std::vector<double> inverse_n, Rsum(net.C), correction(net.K * net.C);
  own_shares(state, inverse_n);
  const double pass_steps = static_cast<double>(net.K * net.C);
  for (;;) {
    if (budget.made >= budget.cap) refuse_cap(net, budget);
    budget.stop.after(pass_steps);
    Change change = one_pass(net, extra, state, inverse_n, correction, Rsum);
    budget.made++;
    if (change.change <= tolerance) return change.change;
    budget.moving = change;
  }
}

Change largest_change(const CoreNetwork &net, const CoreState &now, const CoreState &before) {
  Change largest;
  for (std::size_t c = 0; c < net.C; c++) largest.note(now.X[c], before.X[c], net.K, c);
  for (std::size_t k = 0; k < net.K; k++)
    for (std::size_t c = 0; c < net.C; c++)
      largest.note(now.Q[k * net.C + c], before.Q[k * net.C + c], k, c);
  return largest;
}

namespace {

// At a load-dependent station each class's share, by its load, of the
// probability that the station is busy, estimated as above from the load
// of every class.
void busy_shares(const CoreNetwork &net, const CoreState &state, std::size_t k, Table &U) {
  const Dense &m = *net.model;
  double rho = 0;
  for (std::size_t c = 0; c < net.C; c++) rho += state.X[c] * m.D(k, c);
  if (rho == 0) return;
  const double busy = 1 - marginals(rho, net.rates[k]).empty;
  for (std::size_t c = 0; c < net.C; c++) U(c, k) = busy * state.X[c] * m.D(k, c) / rho;
}

}  // namespace

// Bard–Schweitzer's fixed point keeps to the bounds; Linearizer's negative
// corrections can carry a station near saturation past 1 per server.
// Neither clamps: clamping one figure would break the laws the others
// keep, and flooring the queue an arrival finds makes the passes
// oscillate.  The automatic choice asks this of Linearizer's solution;
// one asked for by name, and the priority methods', is refused past them.
std::string past_bounds(const Dense &m, const Result &r) {
  const double slack = std::max(1e-12, 10 * r.tolerance_reached);
  const std::string method = r.method == Method::Linearizer   ? "Linearizer"
                             : r.method == Method::Schweitzer ? "Bard-Schweitzer"
                                                              : method_name(r.method);
  for (std::size_t k = 0; k < m.K; k++) {
    if (!can_saturate(m, k) || utilization_is_busy_share(m, k)) continue;
    const double U = r.stations[k].utilization;
    if (U > 1 + slack)
      return "station " + quoted_name(m.station_names[k]) + ": " + method + "'s utilization " +
             message_number(U, kReadableDigits) +
             " per server is above 1, which no solution passes";
  }
  for (std::size_t c = 0; c < m.C; c++) {
    if (!m.closed[c] || !(m.population[c] > 0)) continue;
    const double X = r.classes[c].throughput, bound = asymptotic_throughput_upper(m, c);
    if (X > bound * (1 + slack))
      return "class " + quoted_name(m.class_names[c]) + ": " + method + "'s throughput " +
             message_number(X, kReadableDigits) +
             " is above its bound min(N / (D + Z), 1 / Dmax) = " +
             message_number(bound, kReadableDigits);
  }
  return {};
}

void refuse_past_bounds(const Dense &m, const Result &r, const char *instead) {
  const std::string past = past_bounds(m, r);
  if (!past.empty()) throw Error(past + " (use " + instead + ")");
}

Result finish(const CoreNetwork &net, const CoreState &state, Method method, long passes,
              double tolerance_reached) {
  const Dense &m = *net.model;
  Table Q(net.C, net.K), U(net.C, net.K), R(net.C, net.K);
  for (std::size_t k = 0; k < net.K; k++)
    for (std::size_t c = 0; c < net.C; c++) {
      const std::size_t i = k * net.C + c;
      R(c, k) = state.R[i] + net.delay_demand[i];
      Q(c, k) = state.X[c] * R(c, k);
      const double busy = state.X[c] * m.D(k, c);
      U(c, k) = per_server(m, k, busy);
    }
  for (std::size_t k = 0; k < net.K; k++)
    if (utilization_is_busy_share(m, k)) busy_shares(net, state, k, U);
  return assemble(m, state.X, Q, U, R, method, passes, tolerance_reached);
}

}  // namespace vorn::v2::detail
