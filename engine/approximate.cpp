// approximate.cpp - the approximate-MVA core shared by Bard–Schweitzer and
// Linearizer: the closed model read as queues, multi-server stations and
// delays, the fixed-point pass over every class and station, its
// convergence test and pass cap, and the assembly of the Result.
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

[[noreturn]] void refuse_cap(const Network &net, const PassBudget &budget) {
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

[[noreturn]] void refuse_infinite(const Network &net, const CoreState &state,
                                  std::size_t c, const char *figure, std::size_t k) {
  const Dense &m = *net.model;
  std::string where = "class " + quoted(m.class_names[c]);
  if (k < net.K) where = "station " + quoted(m.station_names[k]) + ", " + where;
  throw Error(where + ": " + net.method + "'s " + figure + " is not finite (population " +
              number(state.n[c]) + ")");
}

// The servers a job arriving at a station of m servers would leave idle:
// the sum over j < m - 1 of (m - 1 - j) p(j), with p(j) the probability
// of j jobs there.  p(j) is estimated from the load rho (in servers) of
// the jobs it finds as p(0) rho^j / j!, with p(0) such that the busy
// servers, the sum of min(j, m) p(j), come to rho; at rho >= m every
// server is busy.
double idle_servers(double rho, int m) {
  if (rho >= m) return 0.0;
  double term = 1, idle = 0, busy = 0;  // rho^j / j! and the sums, scaled alike
  for (int j = 0; j < m; j++) {
    if (j > 0) term *= rho / j;
    idle += (m - 1 - j) * term;
    busy += (m - j) * term;
    if (term > 1e250) {
      term *= 1e-250;
      idle *= 1e-250;
      busy *= 1e-250;
    }
  }
  return (m - rho) * idle / busy;
}

// The idle servers each class finds at the multi-server stations, from
// the throughputs of the previous pass: the load there less the arriving
// job's own share, as in Bard–Schweitzer.
void idle_servers_found(const Network &net, const CoreState &state,
                        const std::vector<double> &inverse_n, std::vector<double> &idle) {
  const Dense &m = *net.model;
  for (std::size_t k : net.multi) {
    double rho = 0;
    for (std::size_t c = 0; c < net.C; c++) rho += state.X[c] * m.D(k, c);
    for (std::size_t c = 0; c < net.C; c++) {
      const double others = std::max(rho - state.X[c] * m.D(k, c) * inverse_n[c], 0.0);
      idle[k * net.C + c] = idle_servers(others, net.servers[k]);
    }
  }
}

// Residence times where jobs may wait, and their sums per class, from the
// queue lengths of the previous pass.  Linearizer's corrections may be
// negative, so the queue found is kept at zero or more.
void residence_times(const Network &net, const std::vector<double> *extra, CoreState &state,
                     const std::vector<double> &inverse_n, const std::vector<double> &idle,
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
    const double *I = net.servers[k] > 1 ? &idle[k * C] : nullptr;
    if (E || I) {
      for (std::size_t c = 0; c < C; c++) {
        const double found = std::max(Qk - Q[c] * inverse[c] + (E ? E[c] : 0.0), 0.0);
        R[c] = D[c] * (1.0 + found + (I ? I[c] : 0.0));
      }
    } else {
      for (std::size_t c = 0; c < C; c++) R[c] = D[c] * (1.0 + (Qk - Q[c] * inverse[c]));
    }
    for (std::size_t c = 0; c < C; c++) sum[c] += R[c];
  }
}

// One pass of the core; returns the largest relative change it made.
Change one_pass(const Network &net, const std::vector<double> *extra, CoreState &state,
                const std::vector<double> &inverse_n, std::vector<double> &idle,
                std::vector<double> &Rsum) {
  const std::size_t K = net.K, C = net.C;
  idle_servers_found(net, state, inverse_n, idle);
  residence_times(net, extra, state, inverse_n, idle, Rsum);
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

Network network(const Dense &m, const char *method) {
  Network net;
  net.model = &m;
  net.method = method;
  net.K = m.K;
  net.C = m.C;
  net.queue_demand.assign(m.K * m.C, 0.0);
  net.delay_demand.assign(m.K * m.C, 0.0);
  net.fixed_time.assign(m.C, 0.0);
  net.servers.assign(m.K, 1);
  for (std::size_t c = 0; c < m.C; c++) {
    if (!m.closed[c])
      throw Error("class " + quoted(m.class_names[c]) + ": " + method +
                  " solves closed classes only, and this class is open");
    net.fixed_time[c] = m.think[c];
  }
  for (std::size_t k = 0; k < m.K; k++) {
    bool delay = m.kind[k] == StationKind::Delay;
    if (m.kind[k] == StationKind::MultiServer) {
      delay = visitors(m, k) <= m.servers[k];
      if (!delay && m.servers[k] > 1) {
        net.servers[k] = m.servers[k];
        net.multi.push_back(k);
      }
    }
    for (std::size_t c = 0; c < m.C; c++) {
      const double D = m.D(k, c);
      if (D == 0) continue;
      if (m.kind[k] == StationKind::LoadDependent)
        throw Error("station " + quoted(m.station_names[k]) + ", class " +
                    quoted(m.class_names[c]) + ": " + method +
                    " does not solve load-dependent stations (only the exact method does)");
      if (delay) {
        net.delay_demand[k * m.C + c] = D;
        net.fixed_time[c] += D;
      } else {
        net.queue_demand[k * m.C + c] = D / net.servers[k];
      }
    }
  }
  return net;
}

CoreState initial_state(const Network &net, const std::vector<double> &n) {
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

PassBudget pass_budget(const Network &net, const Options &options) {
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

double iterate_core(const Network &net, const std::vector<double> *extra, CoreState &state,
                    PassBudget &budget) {
  std::vector<double> inverse_n(net.C), Rsum(net.C), idle(net.K * net.C);
  // A class of fewer than one job finds none of its own.
  for (std::size_t c = 0; c < net.C; c++) inverse_n[c] = state.n[c] > 1 ? 1.0 / state.n[c] : 1.0;
  for (;;) {
    if (budget.made >= budget.cap) refuse_cap(net, budget);
    Change change = one_pass(net, extra, state, inverse_n, idle, Rsum);
    budget.made++;
    if (change.change <= budget.tolerance) return change.change;
    budget.moving = change;
  }
}

Change largest_change(const Network &net, const CoreState &now, const CoreState &before) {
  Change largest;
  for (std::size_t c = 0; c < net.C; c++) largest.note(now.X[c], before.X[c], net.K, c);
  for (std::size_t k = 0; k < net.K; k++)
    for (std::size_t c = 0; c < net.C; c++)
      largest.note(now.Q[k * net.C + c], before.Q[k * net.C + c], k, c);
  return largest;
}

Result finish(const Network &net, const CoreState &state, Method method, long passes,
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
