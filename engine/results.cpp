// results.cpp - the model flattened for the solvers, and the assembly of a
// Result from what a solver computed: residence and response times,
// station throughputs and totals, and the refusal of any figure that did
// not come out finite.
#include <algorithm>
#include <cmath>
#include <string>

#include "solvers.h"
#include "stations.h"
#include "vorn_text.h"

namespace vorn::inline v2::detail {

// Copies a Model into the flat arrays of a Dense and, from throughputs, queue lengths and
// utilizations computed elsewhere, builds a Result. The flat demand and visit arrays run station
// by station, while the result tables are addressed class first. Assembly keeps a fixed order:
// class sums, then station totals, then the finiteness check, which throws rather than let a
// Result holding nan or infinity out.
Dense flatten(const Model &model) {
  Dense m;
  m.K = model.station_count();
  m.C = model.class_count();
  m.model = model.name();
  for (const Station &s : model.stations()) {
    m.station_names.push_back(s.name);
    flatten_station(s, m);
  }
  for (const Class &c : model.classes()) {
    bool closed = c.kind == ClassKind::Closed;
    m.class_names.push_back(c.name);
    m.closed.push_back(closed);
    // Fields that don't apply to a class's kind are stored as 0 rather than left out, so index c
    // means the same class in each of these arrays.
    m.population.push_back(closed ? c.population : 0);
    m.think.push_back(closed ? c.think_time : 0);
    m.arrival.push_back(closed ? 0 : c.arrival_rate);
    m.priority.push_back(c.priority);
  }
  m.demand.resize(m.K * m.C);
  m.visits.resize(m.K * m.C);
  for (std::size_t k = 0; k < m.K; k++)
    for (std::size_t c = 0; c < m.C; c++) {
      // With 3 classes, station 2 and class 1 land at 2 * 3 + 1 = 7.
      m.demand[k * m.C + c] = model.demand(k, c);
      m.visits[k * m.C + c] = model.visits(k, c);
    }
  flatten_class_rates(model, m);
  return m;
}

// An open class gives false even when all its demands are zero; the question is asked of closed
// classes only.
bool visits_no_station(const Dense &m, std::size_t c) {
  if (!m.closed[c]) return false;
  for (std::size_t k = 0; k < m.K; k++)
    if (m.D(k, c) > 0) return false;
  return true;
}

bool visited(const Dense &m, std::size_t k, bool closed) {
  for (std::size_t c = 0; c < m.C; c++)
    if (m.closed[c] == closed && m.D(k, c) > 0) return true;
  return false;
}

long closed_population(const Dense &m) {
  double total = 0;
  for (std::size_t c = 0; c < m.C; c++)
    if (m.closed[c]) total += m.population[c];
  // The sum is capped before the cast, so a total of 3e20 counts as 1e15, which a 64-bit long can
  // hold.
  return static_cast<long>(std::min(total, 1e15));
}

namespace {

// What follows the figure's name in the refusal of a value not finite.
std::string not_finite(double v) {
  // Expects a value already found not finite, so whatever isn't nan must be infinite; minus
  // infinity also reads "inf".
  return std::string(" is not finite (") + (std::isnan(v) ? "nan" : "inf") + ")";
}

void check_class_figure(const Dense &m, std::size_t c, const char *figure, double v) {
  if (!std::isfinite(v))
    throw Error("class " + quoted_name(m.class_names[c]) + ": " + figure + not_finite(v));
}

void check_station_figure(const Dense &m, std::size_t k, std::size_t c, const char *figure,
                          double v) {
  if (!std::isfinite(v))
    throw Error("station " + quoted_name(m.station_names[k]) + ", class " +
                quoted_name(m.class_names[c]) + ": " + figure + not_finite(v));
}

void check_total_figure(const Dense &m, std::size_t k, const char *figure, double v) {
  if (!std::isfinite(v))
    throw Error("station " + quoted_name(m.station_names[k]) + ": total " + figure + not_finite(v));
}

// The first bad figure throws, classes before station totals. Totals need their own check because
// finite cells can still add up to infinity.
void check_finite(const Dense &m, const Result &r) {
  for (std::size_t c = 0; c < m.C; c++) {
    check_class_figure(m, c, "throughput", r.classes[c].throughput);
    check_class_figure(m, c, "response time", r.classes[c].response_time);
    check_class_figure(m, c, "jobs in the system", r.classes[c].jobs);
    for (std::size_t k = 0; k < m.K; k++) {
      check_station_figure(m, k, c, "utilization", r.utilization(c, k));
      check_station_figure(m, k, c, "queue length", r.queue_length(c, k));
      check_station_figure(m, k, c, "residence time", r.residence_time(c, k));
      check_station_figure(m, k, c, "throughput", r.throughput(c, k));
    }
  }
  for (std::size_t k = 0; k < m.K; k++) {
    check_total_figure(m, k, "utilization", r.stations[k].utilization);
    check_total_figure(m, k, "queue length", r.stations[k].queue_length);
    check_total_figure(m, k, "throughput", r.stations[k].throughput);
    check_total_figure(m, k, "residence time", r.stations[k].residence_time);
  }
}

// Needs the class throughputs and all four tables filled in first, and adds onto the station
// figures, so it must run once per Result.
void fill_totals(const Dense &m, Result &r) {
  double all_classes = 0;
  for (std::size_t c = 0; c < m.C; c++) all_classes += r.classes[c].throughput;
  for (std::size_t k = 0; k < m.K; k++) {
    StationResult &s = r.stations[k];
    s.name = m.station_names[k];
    for (std::size_t c = 0; c < m.C; c++) {
      s.utilization += r.utilization(c, k);
      s.queue_length += r.queue_length(c, k);
      s.throughput += r.throughput(c, k);
    }
    // Divides by the throughput of the whole system, not of this station: queues of 2 and 4 with
    // class throughputs 1 and 2 give 6 / 3 = 2. The zero case avoids 0 / 0, whose nan check_finite
    // would refuse.
    s.residence_time = all_classes > 0 ? s.queue_length / all_classes : 0;
  }
}

}  // namespace

Result assemble(const Dense &m, const std::vector<double> &X, const Table &Q, const Table &U,
                const Table &R, Method method, long passes, double tolerance_reached) {
  Result r;
  r.model = m.model;
  r.method = method;
  r.passes = passes;
  r.tolerance_reached = tolerance_reached;
  r.classes.resize(m.C);
  r.stations.resize(m.K);
  r.utilization = U;
  r.queue_length = Q;
  r.residence_time = R;
  r.throughput = Table(m.C, m.K);
  for (std::size_t c = 0; c < m.C; c++) {
    ClassResult &cr = r.classes[c];
    cr.name = m.class_names[c];
    cr.throughput = X[c];
    for (std::size_t k = 0; k < m.K; k++) {
      // A class completing 0.5 jobs per unit of time with 4 visits here passes through the station
      // at rate 2.
      r.throughput(c, k) = X[c] * m.V(k, c);
      // Sums residence over the stations only; a closed class's think time is not added.
      cr.response_time += R(c, k);
      cr.jobs += Q(c, k);
    }
  }
  fill_totals(m, r);
  check_finite(m, r);
  return r;
}

Result assemble(const Dense &m, const std::vector<double> &X, const Table &Q, const Table &U,
                Method method, long passes, double tolerance_reached) {
  Table R(m.C, m.K);
  // Little's law gives the residence time: a queue of 3 at throughput 1.5 means 2. A class with no
  // throughput gets 0, though its queue still counts towards its jobs.
  for (std::size_t c = 0; c < m.C; c++)
    for (std::size_t k = 0; k < m.K; k++) R(c, k) = X[c] > 0 ? Q(c, k) / X[c] : 0;
  return assemble(m, X, Q, U, R, method, passes, tolerance_reached);
}

}  // namespace vorn::v2::detail

namespace vorn::inline v2 {

SystemFigures system_figures(const Result &result) {
  std::vector<double> throughputs, jobs;
  for (const ClassResult &c : result.classes) {
    throughputs.push_back(c.throughput);
    jobs.push_back(c.jobs);
  }
  return system_figures(throughputs, jobs);
}

// The loop is bounded by throughputs alone, so jobs must hold at least as many entries, in the
// same class order.
SystemFigures system_figures(const std::vector<double> &throughputs,
                             const std::vector<double> &jobs) {
  SystemFigures f{0, 0, 0};
  for (std::size_t c = 0; c < throughputs.size(); c++) {
    f.throughput += throughputs[c];
    f.residency += jobs[c];
  }
  // Little's law over the whole system, so busier classes weigh more: throughputs 1 and 3 with
  // jobs 4 and 6 give 10 / 4 = 2.5, not the plain mean of 4 and 2.
  f.response = f.residency / f.throughput;
  return f;
}

}  // namespace vorn::v2
