// approximate.cpp - the approximate-MVA core shared by Bard–Schweitzer and
// Linearizer: stations split into queueing and delay parts, the fixed-point
// pass over every class and station, its convergence test and pass cap,
// and the assembly of the Result.
#include "approximate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace vorn::detail {

namespace {

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string quoted(const std::string &name) { return "'" + name + "'"; }

[[noreturn]] void refuse_cap(const SplitNetwork &net, const PassBudget &budget) {
  const Dense &m = *net.model;
  const Change &largest = budget.moving;
  std::string what = largest.k == net.K
                         ? "the throughput of class " + quoted(m.class_names[largest.c])
                         : "the queue length of class " + quoted(m.class_names[largest.c]) +
                               " at station " + quoted(m.station_names[largest.k]);
  throw Error(std::string(net.method) + " reached its cap of " + std::to_string(budget.cap) +
              " passes: " + what + " still changed by " + number(largest.change) + " (tolerance " +
              number(budget.tolerance) + ")");
}

[[noreturn]] void refuse_infinite(const SplitNetwork &net, const CoreState &state,
                                  std::size_t c, const char *figure, std::size_t k) {
  const Dense &m = *net.model;
  std::string where = "class " + quoted(m.class_names[c]);
  if (k < net.K) where = "station " + quoted(m.station_names[k]) + ", " + where;
  throw Error(where + ": " + net.method + "'s " + figure + " is not finite (population " +
              number(state.n[c]) + ")");
}

// Residence times of the queueing parts and their sums per class, from
// the queue lengths of the previous pass.  Linearizer's corrections may
// be negative, so the queue found is kept at zero or more.
void residence_times(const SplitNetwork &net, const std::vector<double> *extra,
                     CoreState &state, const std::vector<double> &inverse_n,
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
    if (extra) {
      const double *__restrict E = &(*extra)[k * C];
      for (std::size_t c = 0; c < C; c++)
        R[c] = D[c] * (1.0 + std::max(Qk - Q[c] * inverse[c] + E[c], 0.0));
    } else {
      for (std::size_t c = 0; c < C; c++)
        R[c] = D[c] * (1.0 + (Qk - Q[c] * inverse[c]));
    }
    for (std::size_t c = 0; c < C; c++) sum[c] += R[c];
  }
}

// One pass of the core; returns the largest relative change it made.
Change one_pass(const SplitNetwork &net, const std::vector<double> *extra, CoreState &state,
                 const std::vector<double> &inverse_n, std::vector<double> &Rsum) {
  const std::size_t K = net.K, C = net.C;
  residence_times(net, extra, state, inverse_n, Rsum);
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

SplitNetwork split_stations(const Dense &m, const char *method) {
  SplitNetwork net;
  net.model = &m;
  net.method = method;
  net.K = m.K;
  net.C = m.C;
  net.queue_demand.assign(m.K * m.C, 0.0);
  net.delay_demand.assign(m.K * m.C, 0.0);
  net.fixed_time.assign(m.C, 0.0);
  for (std::size_t c = 0; c < m.C; c++) {
    if (!m.closed[c])
      throw Error("class " + quoted(m.class_names[c]) + ": " + method +
                  " solves closed classes only, and this class is open");
    net.fixed_time[c] = m.think[c];
  }
  for (std::size_t k = 0; k < m.K; k++)
    for (std::size_t c = 0; c < m.C; c++) {
      const double D = m.D(k, c);
      if (D == 0) continue;
      double queued = D;
      switch (m.kind[k]) {
        case StationKind::Queue: break;
        case StationKind::Delay: queued = 0; break;
        case StationKind::MultiServer: queued = D / m.servers[k]; break;
        case StationKind::LoadDependent:
          throw Error("station " + quoted(m.station_names[k]) + ", class " +
                      quoted(m.class_names[c]) + ": " + method +
                      " does not solve load-dependent stations (only the exact method does)");
      }
      net.queue_demand[k * m.C + c] = queued;
      net.delay_demand[k * m.C + c] = D - queued;
      net.fixed_time[c] += D - queued;
    }
  return net;
}

CoreState initial_state(const SplitNetwork &net, const std::vector<double> &n) {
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

PassBudget pass_budget(const SplitNetwork &net, const Options &options) {
  if (options.max_passes < 1)
    throw Error(std::string(net.method) + ": the pass cap must be at least 1, not " +
                std::to_string(options.max_passes));
  if (!std::isfinite(options.tolerance) || options.tolerance < 0)
    throw Error(std::string(net.method) + ": the tolerance must be a finite number >= 0, not " +
                number(options.tolerance));
  PassBudget budget;
  budget.cap = options.max_passes;
  budget.tolerance = options.tolerance;
  return budget;
}

double iterate_core(const SplitNetwork &net, const std::vector<double> *extra, CoreState &state,
                    PassBudget &budget) {
  std::vector<double> inverse_n(net.C), Rsum(net.C);
  // A class of fewer than one job finds none of its own.
  for (std::size_t c = 0; c < net.C; c++) inverse_n[c] = state.n[c] > 1 ? 1.0 / state.n[c] : 1.0;
  for (;;) {
    if (budget.made >= budget.cap) refuse_cap(net, budget);
    Change change = one_pass(net, extra, state, inverse_n, Rsum);
    budget.made++;
    if (change.change <= budget.tolerance) return change.change;
    budget.moving = change;
  }
}

Change largest_change(const SplitNetwork &net, const CoreState &now, const CoreState &before) {
  Change largest;
  for (std::size_t c = 0; c < net.C; c++) largest.note(now.X[c], before.X[c], net.K, c);
  for (std::size_t k = 0; k < net.K; k++)
    for (std::size_t c = 0; c < net.C; c++)
      largest.note(now.Q[k * net.C + c], before.Q[k * net.C + c], k, c);
  return largest;
}

Result finish(const SplitNetwork &net, const CoreState &state, Method method, long passes,
              double tolerance_reached) {
  const Dense &m = *net.model;
  Table Q(net.C, net.K), U(net.C, net.K), R(net.C, net.K);
  for (std::size_t k = 0; k < net.K; k++)
    for (std::size_t c = 0; c < net.C; c++) {
      const std::size_t i = k * net.C + c;
      R(c, k) = state.R[i] + net.delay_demand[i];
      Q(c, k) = state.X[c] * R(c, k);
      const double busy = state.X[c] * m.D(k, c);
      U(c, k) = m.kind[k] == StationKind::MultiServer ? busy / m.servers[k] : busy;
    }
  return assemble(m, state.X, Q, U, R, method, passes, tolerance_reached);
}

}  // namespace vorn::detail
