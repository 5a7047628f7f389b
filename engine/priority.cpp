// priority.cpp - models with priority stations (preemptive-resume and
// head-of-line, one server each).  Open classes there have the exact
// M/G/1 priority formulas (exponential service); closed classes have no
// exact solution and are solved by the shadow-server approximation (SCA,
// shadow_server.cpp) or by Chandy and Lakshmi's priority MVA (CL,
// priority_mva.cpp); see
// docs/accuracy.md.  Classes of equal priority share a priority level as
// at a FCFS queue; a class is slowed only by the levels above its own
// (and, head-of-line, by the residual service of a lower class found in
// service).
#include <algorithm>
#include <string>

#include "approximate.h"
#include "solvers.h"
#include "stations.h"
#include "vorn_text.h"

namespace vorn::inline v2::detail {

// ---- Open classes at a priority station

// Class c's throughput at station k: its arrival rate when open, X when closed.
double flow_rate(const Dense &m, std::size_t c, const std::vector<double> &X) {
  return m.closed[c] ? X[c] : m.arrival[c];
}

// The residence time of class c at priority station k when every class
// there arrives as a Poisson stream at rate X[c] (the open classes' own
// rates): an M/G/1 queue with priority levels and exponential service,
// so that a class's mean residual service is its mean service time.  With
// rho the utilizations, W0 the mean residual work (sum of rate × demand ×
// service time) over the levels at and above c's (preemptive-resume) or
// over all classes (head-of-line, Cobham), and sigma the utilization of the
// levels above c's and at and above it, the time per visit is
//   preemptive-resume: S / (1 - sigma_above) + W0 / ((1 - sigma_above) (1 - sigma_at))
//   head-of-line:      S + W0 / ((1 - sigma_above) (1 - sigma_at)).
double m_g_1_residence(const Dense &m, std::size_t k, std::size_t c,
                       const std::vector<double> &X) {
  const bool preemptive = m.kind[k] == StationKind::PreemptiveResume;
  double above = 0, at = 0, residual_at = 0, residual_all = 0;
  for (std::size_t i = 0; i < m.C; i++) {
    const double D = m.D(k, i);
    if (D <= 0) continue;
    const double busy = flow_rate(m, i, X) * D;
    const double residual = busy * D / m.V(k, i);
    residual_all += residual;
    if (m.priority[i] > m.priority[c]) above += busy;
    if (m.priority[i] >= m.priority[c]) {
      at += busy;
      residual_at += residual;
    }
  }
  const double D = m.D(k, c);
  if (D <= 0) return 0;
  if (at >= 1)
    throw Error("station " + quoted_name(m.station_names[k]) + ", class " +
                quoted_name(m.class_names[c]) +
                ": the classes of its priority and above use all of the "
                "station (utilization " +
                message_number(at, kReadableDigits) + ")");
  const double wait = (preemptive ? residual_at : residual_all) / ((1 - above) * (1 - at));
  return (preemptive ? D / (1 - above) : D) + m.V(k, c) * wait;
}

// Replaces the open classes' figures at every priority station by the
// M/G/1 priority formulas, the closed classes there counted as Poisson
// streams at their throughputs.
void fill_open_at_priority_stations(const Dense &m, const std::vector<double> &X, Table &Q,
                                    Table &U, Table &R) {
  for (std::size_t k = 0; k < m.K; k++) {
    if (!serves_by_priority(m.kind[k])) continue;
    for (std::size_t c = 0; c < m.C; c++) {
      if (m.closed[c]) continue;
      R(c, k) = m_g_1_residence(m, k, c, X);
      Q(c, k) = m.arrival[c] * R(c, k);
      U(c, k) = m.arrival[c] * m.D(k, c);
    }
  }
}

std::vector<double> throughputs(const Result &r) {
  std::vector<double> X;
  for (const ClassResult &c : r.classes) X.push_back(c.throughput);
  return X;
}

namespace {

std::string station_words(const Dense &m, std::size_t k) {
  return "station " + quoted_name(m.station_names[k]) + ": a " + std::string(kind_word(m.kind[k])) +
         " station";
}


[[noreturn]] void refuse_method(const Dense &m, std::size_t k, Method method) {
  if (exact_method(method))
    throw Error(station_words(m, k) +
                " visited by closed classes has no exact solution; use SCA or CL");
  throw Error(station_words(m, k) + " is not solved by " + method_name(method) +
              "; use SCA or CL");
}


// No closed class visits a priority station: the model solved as if they
// were queues, then the open classes' figures there from the formulas.
Result solve_open_priorities(const Dense &m, const Options &options) {
  Options inner = options;
  inner.method = automatic_method(m, options);
  const bool asked = options.method == Method::Schweitzer ||
                     options.method == Method::Linearizer || exact_method(options.method);
  if (asked) inner.method = options.method;
  bool open_only = std::find(m.closed.begin(), m.closed.end(), true) == m.closed.end();
  Result r = open_only ? solve_open(m)
                       : solve_falling_back(m, inner, !asked, [&](const Options &o) {
                           return solve_mixed(m, o);
                         });
  const std::vector<double> X = throughputs(r);
  Table Q = r.queue_length, U = r.utilization, R = r.residence_time;
  fill_open_at_priority_stations(m, X, Q, U, R);
  Result solved = assemble(m, X, Q, U, R, r.method, r.passes, r.tolerance_reached);
  solved.outer_iterations = r.outer_iterations;
  return solved;
}

}  // namespace

std::size_t closed_priority_station(const Dense &m) {
  for (std::size_t k = 0; k < m.K; k++)
    if (serves_by_priority(m.kind[k]) && visited(m, k, true)) return k;
  return m.K;
}

bool has_priority_station(const Dense &m) {
  for (std::size_t k = 0; k < m.K; k++)
    if (serves_by_priority(m.kind[k])) return true;
  return false;
}

Result solve_priority(const Dense &m, const Options &options) {
  check_open_saturation(m, open_loads(m));
  const std::size_t k = closed_priority_station(m);
  if (k == m.K) return solve_open_priorities(m, options);
  switch (options.method) {
    case Method::Auto:
    case Method::ShadowServer: {
      Result r = solve_shadow_server(m, options);
      refuse_past_bounds(m, r, "CL");
      return r;
    }
    case Method::ChandyLakshmi:
    case Method::PriorityArrival: {
      Result r = solve_priority_mva(m, options);
      refuse_past_bounds(m, r, "SCA or AUTO");
      return r;
    }
    default:
      refuse_method(m, k, options.method);
  }
}

}  // namespace vorn::v2::detail
