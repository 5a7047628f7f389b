// seidmann.cpp - multi-server FCFS stations whose classes differ in
// service time there, which have no product form, by the approximation of
// Seidmann, Schweitzer and Shalev-Oren (1987): m servers of service time
// S_c act as one server of service time S_c / m followed by a delay of
// S_c (m - 1) / m, each class with its own S_c.  The network so
// transformed is solved by the method asked for, and its figures are
// mapped back onto the one station.  Where the closed jobs can never fill
// the servers nobody waits, and the station is exactly a delay.
#include "seidmann.h"

#include <string>

#include "stations.h"
#include "vorn_text.h"

namespace vorn::inline v2::detail {

namespace {

// Station k's first two classes (by number) that differ in service time
// there, if it is a multi-server station of two servers or more.
bool first_differing_classes(const Model &model, std::size_t k, DifferingServiceTimes &found) {
  const Station &s = model.stations()[k];
  if (!needs_one_service_time(s.kind) || s.servers < 2) return false;
  const std::size_t none = model.class_count();
  std::size_t first = none;
  for (std::size_t c = 0; c < model.class_count(); c++) {
    if (model.demand(k, c) <= 0) continue;
    if (first == none) {
      first = c;
    } else if (model.service_time(k, c) != model.service_time(k, first)) {
      found = {k, first, c};
      return true;
    }
  }
  return false;
}

bool never_full(const Model &model, std::size_t k) {
  double jobs = 0;
  for (std::size_t c = 0; c < model.class_count(); c++) {
    if (model.demand(k, c) <= 0) continue;
    const Class &cls = model.classes()[c];
    if (cls.kind == ClassKind::Open) return false;
    jobs += cls.population;
  }
  return jobs <= model.stations()[k].servers;
}

}  // namespace

std::vector<DifferingServiceTimes> differing_service_times(const Model &model) {
  std::vector<DifferingServiceTimes> all;
  for (std::size_t k = 0; k < model.station_count(); k++) {
    DifferingServiceTimes found;
    if (!first_differing_classes(model, k, found)) continue;
    found.never_full = never_full(model, k);
    all.push_back(found);
  }
  return all;
}

const DifferingServiceTimes *first_approximated(const std::vector<DifferingServiceTimes> &stations) {
  for (const DifferingServiceTimes &d : stations)
    if (!d.never_full) return &d;
  return nullptr;
}

void refuse_exact(const Model &model, const DifferingServiceTimes &d) {
  const std::string &first = model.classes()[d.first].name, &second = model.classes()[d.second].name;
  throw Error("station " + quoted_name(model.stations()[d.station].name) + ": classes " +
              quoted_name(first) + " and " + quoted_name(second) +
              " have different service times there (" +
              message_number(model.service_time(d.station, d.first)) + " and " +
              message_number(model.service_time(d.station, d.second)) +
              "), which the exact solution of a multi-server station needs to be "
              "equal; use "
              "AUTO, APPROX or LINEARIZER, which take Seidmann's approximation");
}

std::vector<std::string> seidmann_notes(const Model &model,
                                        const std::vector<DifferingServiceTimes> &stations) {
  std::vector<std::string> notes;
  for (const DifferingServiceTimes &d : stations) {
    if (d.never_full) continue;
    const Station &s = model.stations()[d.station];
    notes.push_back("station " + quoted_name(s.name) + ": " + std::to_string(s.servers) +
                    " servers whose classes differ in service time, by "
                    "Seidmann's approximation");
  }
  return notes;
}

namespace {

std::size_t approximated_count(const std::vector<DifferingServiceTimes> &stations) {
  std::size_t n = 0;
  for (const DifferingServiceTimes &d : stations) n += d.never_full ? 0 : 1;
  return n;
}

}  // namespace

Dense seidmann_network(const Dense &m, const std::vector<DifferingServiceTimes> &stations) {
  Dense t = m;
  t.K = m.K + approximated_count(stations);
  t.demand.assign(t.K * t.C, 0.0);
  t.visits.assign(t.K * t.C, 0.0);
  for (std::size_t k = 0; k < m.K; k++)
    for (std::size_t c = 0; c < m.C; c++) {
      t.demand[k * t.C + c] = m.D(k, c);
      t.visits[k * t.C + c] = m.V(k, c);
    }
  std::size_t delay = m.K;
  for (const DifferingServiceTimes &d : stations) {
    const std::size_t k = d.station;
    if (d.never_full) {
      t.kind[k] = StationKind::Delay;
      t.servers[k] = 1;
      continue;
    }
    const double servers = m.servers[k];
    t.kind[k] = StationKind::Queue;
    t.servers[k] = 1;
    t.station_names.push_back(m.station_names[k]);
    t.kind.push_back(StationKind::Delay);
    t.servers.push_back(1);
    t.rates.emplace_back();
    for (std::size_t c = 0; c < m.C; c++) {
      t.demand[k * t.C + c] = m.D(k, c) / servers;
      t.demand[delay * t.C + c] = m.D(k, c) * (servers - 1) / servers;
      t.visits[delay * t.C + c] = m.V(k, c);
    }
    delay++;
  }
  return t;
}

Result seidmann_figures(const Dense &m, const std::vector<DifferingServiceTimes> &stations,
                        const Result &solved) {
  std::vector<double> X(m.C, 0.0);
  Table Q(m.C, m.K), U(m.C, m.K), R(m.C, m.K);
  for (std::size_t c = 0; c < m.C; c++) {
    X[c] = solved.classes[c].throughput;
    for (std::size_t k = 0; k < m.K; k++) {
      Q(c, k) = solved.queue_length(c, k);
      U(c, k) = solved.utilization(c, k);
      R(c, k) = solved.residence_time(c, k);
    }
  }
  std::size_t delay = m.K;
  for (const DifferingServiceTimes &d : stations) {
    const std::size_t k = d.station;
    for (std::size_t c = 0; c < m.C; c++) {
      if (!d.never_full) {
        Q(c, k) += solved.queue_length(c, delay);
        R(c, k) += solved.residence_time(c, delay);
      }
      U(c, k) = per_server(m, k, X[c] * m.D(k, c));
    }
    if (!d.never_full) delay++;
  }
  return assemble(m, X, Q, U, R, solved.method, solved.passes, solved.tolerance_reached);
}

}  // namespace vorn::v2::detail
