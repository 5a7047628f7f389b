// cautions.cpp - where an approximate result is not to be trusted, class
// by class.  The rules and their thresholds come from the errors of each
// method against MARKOV on the random families of docs/accuracy.md: past
// them a class's errors run to hundreds of percent, below them the
// largest stays within some 80 % (most classes within a few).
// Bard–Schweitzer and Linearizer alone, on product-form stations, miss no
// class that badly (at most some 30 % and 6 %), and caution none.
#include "cautions.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "vorn_text.h"
#include "stations.h"

namespace vorn::inline v2::detail {

namespace {

// A class at a priority station whose higher levels keep it at least
// this busy (the method's own figures).
constexpr double priority_load = 0.5;
// A class at a station solved by Seidmann's approximation that is at
// least this busy per server, whose service time there differs from the
// station's mean (weighted by work) by at least this factor.
constexpr double seidmann_load = 0.7;
constexpr double seidmann_ratio = 1.5;

std::string percent(double share) { return message_number(std::round(100 * share), kReadableDigits) + " %"; }

// The busiest share that the levels above class c keep a priority station
// it visits, and that station; K where it visits none.
struct Above {
  double load = 0;
  std::size_t station;
};

Above load_above(const Model &model, const Result &r, std::size_t c) {
  Above a{0, model.station_count()};
  for (std::size_t k = 0; k < model.station_count(); k++) {
    if (!serves_by_priority(model.stations()[k].kind) || model.demand(k, c) <= 0) continue;
    double load = 0;
    for (std::size_t h = 0; h < model.class_count(); h++)
      if (model.classes()[h].priority > model.classes()[c].priority) load += r.utilization(h, k);
    if (load > a.load) a = {load, k};
  }
  return a;
}

void caution_priorities(const Model &model, Result &r) {
  for (std::size_t c = 0; c < model.class_count(); c++) {
    if (model.classes()[c].kind != ClassKind::Closed) continue;
    const Above a = load_above(model, r, c);
    if (a.load < priority_load) continue;
    r.classes[c].caution = "the classes above it keep station " +
                           quoted_name(model.stations()[a.station].name) + " " + percent(a.load) +
                           " busy, where " + method_name(r.method) +
                           " misses a class's figures badly";
  }
}

void caution_seidmann(const Model &model, const std::vector<DifferingServiceTimes> &approximated,
                      Result &r) {
  for (const DifferingServiceTimes &d : approximated) {
    if (d.never_full) continue;
    const std::size_t k = d.station;
    if (r.stations[k].utilization < seidmann_load) continue;
    double work = 0, weighted = 0;
    for (std::size_t c = 0; c < model.class_count(); c++) {
      const double busy = r.classes[c].throughput * model.demand(k, c);
      work += busy;
      weighted += busy * model.service_time(k, c);
    }
    if (work <= 0) continue;
    const double mean = weighted / work;
    for (std::size_t c = 0; c < model.class_count(); c++) {
      if (model.demand(k, c) <= 0 || !r.classes[c].caution.empty()) continue;
      const double ratio = model.service_time(k, c) / mean;
      if (ratio < seidmann_ratio && ratio > 1 / seidmann_ratio) continue;
      r.classes[c].caution = "its service time at station " + quoted_name(model.stations()[k].name) + " is " +
                             message_number(ratio, 2) + " times the station's mean and the station is " +
                             percent(r.stations[k].utilization) +
                             " busy per server, where Seidmann's approximation misses a class's "
                             "figures badly";
    }
  }
}

}  // namespace

void add_cautions(const Model &model, const std::vector<DifferingServiceTimes> &approximated,
                  Result &r) {
  if (r.method == Method::Markov || r.classes.size() != model.class_count()) return;
  if (priority_method(r.method)) caution_priorities(model, r);
  if (first_approximated(approximated)) caution_seidmann(model, approximated, r);
  for (const ClassResult &c : r.classes)
    if (!c.caution.empty()) r.approximations.push_back("class " + quoted_name(c.name) + ": " + c.caution);
}

}  // namespace vorn::v2::detail
