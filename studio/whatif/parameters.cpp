// parameters.cpp - the table of what-if parameters and what it answers:
// a what-if built from names, its values checked, the model changed.
#include "whatif/parameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "text/table.h"
#include "vorn_text.h"

namespace vorn::inline v2::studio {
namespace {

// Holds one table row per what-if parameter and answers from it: the words for it, what it acts
// on, which values it takes and how it changes a model. what_if_of() looks up the names a row's
// subject calls for and checks them, giving a WhatIf of indexes; check_value() tests a value
// against the row's rule; apply() calls the row's setter. set_the_same() works apart from the
// table, comparing the quantities two what-ifs write. A new parameter needs both a row in kRows
// and a case in settings_of().
constexpr double kNoMost = std::numeric_limits<double>::infinity();
// How close β × total must come to a whole number of jobs.
constexpr double kJobSlack = 1e-6;

[[noreturn]] void refuse(const std::string &problem) { throw SweepError(problem); }

// Multiplies the loads of one kind of class and leaves the other kind alone. Populations are not
// rounded: 5 jobs times 1.5 is passed on as 7.5.
void scale_classes(Model &model, ClassKind kind, double factor) {
  for (std::size_t c = 0; c < model.class_count(); c++) {
    const Class &cls = model.classes()[c];
    if (cls.kind != kind) continue;
    if (kind == ClassKind::Open) model.set_arrival_rate(c, cls.arrival_rate * factor);
    else model.set_population(c, cls.population * factor);
  }
}

void set_population(Model &m, const WhatIf &w, double v) { m.set_population(w.cls, v); }
void set_arrival_rate(Model &m, const WhatIf &w, double v) { m.set_arrival_rate(w.cls, v); }
void set_servers(Model &m, const WhatIf &w, double v) {
  // The cast needs a whole v within int's range, which check_value() tests through the Servers
  // row: whole, at least 1 and at most int's maximum.
  m.set_servers(w.station, static_cast<int>(v));
}
void set_service_time(Model &m, const WhatIf &w, double v) {
  m.set_service_time(w.station, w.cls, v);
}
void set_demand(Model &m, const WhatIf &w, double v) {
  // Demand is visits times service time, so a demand of 2 at 4 visits becomes a service time of
  // 0.5. Without visits there is nothing to divide by and the demand is set directly.
  const double visits = m.visits(w.station, w.cls);
  if (visits > 0) return m.set_service_time(w.station, w.cls, v / visits);
  m.set_demand(w.station, w.cls, v);
}
void set_mix(Model &m, const WhatIf &w, double beta) {
  // Both populations are worked out before either is set, so a refused beta leaves the model
  // unchanged.
  const auto [first, second] = mix_populations(w, beta);
  m.set_population(w.cls, first);
  m.set_population(w.second, second);
}
void set_think_time(Model &m, const WhatIf &w, double v) { m.set_think_time(w.cls, v); }
void scale_populations(Model &m, const WhatIf &, double v) {
  scale_classes(m, ClassKind::Closed, v);
}
void scale_arrival_rates(Model &m, const WhatIf &, double v) {
  scale_classes(m, ClassKind::Open, v);
}
// Scaling the service time scales the demand by the same factor, as demand is visits times service
// time. Classes without demand at the station are skipped.
void scale_demands(Model &m, const WhatIf &w, double v) {
  for (std::size_t c = 0; c < m.class_count(); c++)
    if (m.has_demand(w.station, c))
      m.set_service_time(w.station, c, m.service_time(w.station, c) * v);
}

// The names in braces are replaced by filled(). A class kind of nullopt accepts open and closed
// classes alike, and the row order is the order parameter_words() lists. kNoMost leaves a row
// without an upper limit.
const std::vector<ParameterRow> kRows = {
    {Parameter::Population, "population", "population", "populations",
     "a population what-if", Subject::Class, ClassKind::Closed, ValueUnit::Work,
     ValueRule::AtLeastOne, kNoMost, false, {"Population"}, "population", "Population",
     "population of {class}", "", "population", "Number of Customers", set_population},
    {Parameter::ArrivalRate, "arrival rate", "arrival rate", "arrival rates",
     "an arrival-rate what-if", Subject::Class, ClassKind::Open, ValueUnit::Rate,
     ValueRule::Positive, kNoMost, false, {"Rate"}, "rate", "Arrival rate",
     "arrival rate of {class}", "", "rate", "Arrival Rates", set_arrival_rate},
    {Parameter::Servers, "servers", "servers", "servers", "a servers what-if",
     Subject::Station, std::nullopt, ValueUnit::None, ValueRule::AtLeastOne,
     static_cast<double>(std::numeric_limits<int>::max()), true, {"Servers"}, "servers",
     "Servers", "servers of {station}", "servers", "", "", set_servers},
    {Parameter::ServiceTime, "service time", "service time", "service times",
     "a service-time what-if", Subject::ClassAtStation, std::nullopt, ValueUnit::Time,
     ValueRule::NotNegative, kNoMost, false, {"Service", "time"}, "service_time",
     "Service time", "service time of {class} at {station}", "service", "", "",
     set_service_time},
    {Parameter::Demand, "demand", "demand", "demands", "a demand what-if",
     Subject::ClassAtStation, std::nullopt, ValueUnit::Time, ValueRule::NotNegative, kNoMost,
     false, {"Demand"}, "demand", "Demand", "demand of {class} at {station}", "demand",
     "demand", "Service Demands", set_demand},
    {Parameter::Mix, "mix", "beta", "β values", "a mix", Subject::TwoClasses,
     ClassKind::Closed, ValueUnit::None, ValueRule::Share, kNoMost, false, {"Beta"}, "beta",
     "Beta: share of the total in {class_name}",
     "mix of classes {class_name} and {second_name} at a total of {total}", "mix", "mix",
     "Population Mix", set_mix},
    {Parameter::ThinkTime, "think time", "think time", "think times", "a think-time what-if",
     Subject::Class, ClassKind::Closed, ValueUnit::Time, ValueRule::NotNegative, kNoMost,
     false, {"Think", "time"}, "think_time", "Think time", "think time of {class}", "think",
     "", "", set_think_time},
    {Parameter::PopulationFactor, "population factor", "population factor",
     "population factors", "a population-factor what-if", Subject::EveryClass,
     ClassKind::Closed, ValueUnit::None, ValueRule::Positive, kNoMost, false,
     {"Population", "factor"}, "population_factor", "Every closed population times",
     "population of every closed class times a factor", "populations", "population",
     "Number of Customers", scale_populations},
    {Parameter::ArrivalRateFactor, "arrival rate factor", "arrival rate factor",
     "arrival rate factors", "an arrival-rate-factor what-if", Subject::EveryClass,
     ClassKind::Open, ValueUnit::None, ValueRule::Positive, kNoMost, false, {"Rate", "factor"},
     "rate_factor", "Every arrival rate times",
     "arrival rate of every open class times a factor", "rates", "rate", "Arrival Rates",
     scale_arrival_rates},
    {Parameter::DemandFactor, "demand factor", "demand factor", "demand factors",
     "a demand-factor what-if", Subject::EveryClassAtStation, std::nullopt, ValueUnit::None,
     ValueRule::NotNegative, kNoMost, false, {"Demand", "factor"}, "demand_factor",
     "Every demand at {station_name} times", "demand of every class at {station} times a factor",
     "demands", "demand", "Service Demands", scale_demands},
};

// The engine's own lookups, with its message as the sweep's.
template <typename Lookup>
std::size_t index_of(Lookup lookup) {
  try {
    return lookup();
  } catch (const Error &e) {
    // Only the exception's type changes, so an unknown name surfaces as a SweepError like the
    // other refusals here, with the engine's text.
    refuse(e.what());
  }
}

std::size_t class_of(const Model &model, const std::string &name) {
  return index_of([&] { return model.class_index(name); });
}

std::size_t station_of(const Model &model, const std::string &name) {
  return index_of([&] { return model.station_index(name); });
}

const char *kind_word(ClassKind kind) { return kind == ClassKind::Closed ? "closed" : "open"; }
const char *one_of_kind(ClassKind kind) { return kind == ClassKind::Closed ? "a closed" : "an open"; }

// A class the row names, of the kind the row takes.
void check_class_kind(const Model &model, const ParameterRow &row, std::size_t cls) {
  // No kind in the row means either will do. With an open class, a mix is refused as being "of
  // closed classes".
  if (!row.class_kind || model.classes()[cls].kind == *row.class_kind) return;
  const bool two = row.subject == Subject::TwoClasses;
  refuse(std::string(row.noun) + " is of " +
         (two ? std::string(kind_word(*row.class_kind)) + " classes"
              : std::string(one_of_kind(*row.class_kind)) + " class") +
         ", but " + quoted_name(model.classes()[cls].name) + " is " +
         kind_word(model.classes()[cls].kind));
}

void check_two_classes(const Model &model, const ParameterRow &row, WhatIf &w,
                       const std::string &first, const std::string &second,
                       std::optional<double> total) {
  // Expects w.cls to be set already; what_if_of() does that before calling.
  w.second = class_of(model, second);
  if (w.cls == w.second)
    refuse(std::string(row.noun) + " needs two different classes, not " + quoted_name(first) +
           " twice");
  check_class_kind(model, row, w.cls);
  check_class_kind(model, row, w.second);
  // A missing total turns into 0 and is refused below like any total under 1.
  const double t = total.value_or(0);
  // Infinity equals its own floor, so the whole-number test alone would let it through.
  if (!std::isfinite(t) || t < 1 || t != std::floor(t))
    refuse("the total of " + std::string(row.noun) + " is a whole number of at least 1, not " +
           exact_number(t));
  w.total = t;
}

void check_every_class(const Model &model, const ParameterRow &row) {
  for (const Class &c : model.classes())
    if (!row.class_kind || c.kind == *row.class_kind) return;
  // Reading class_kind needs a kind in the row; both EveryClass rows, the only ones sent here,
  // have one.
  refuse(std::string("the model has no ") + kind_word(*row.class_kind) + " class to scale");
}

// The engine's rule of which stations take servers, its words the sweep's.
void check_servers_vary(const Model &model, std::size_t k) {
  // An empty text means the station's servers may vary.
  if (const std::string why = servers_refusal(model.stations()[k]); !why.empty()) refuse(why);
}

// The search resumes after the inserted text, so a replacement that holds the key itself is not
// expanded again and the loop ends.
void replace_all(std::string &text, const std::string &key, const std::string &by) {
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + by.size()))
    text.replace(at, key.size(), by);
}

}  // namespace

const std::vector<ParameterRow> &parameter_rows() { return kRows; }

const ParameterRow &row_of(Parameter parameter) {
  for (const ParameterRow &row : kRows)
    if (row.parameter == parameter) return row;
  // A logic_error and not a SweepError, as it means kRows lacks a row, not that a request was
  // wrong.
  throw std::logic_error("a parameter without a row");
}

const ParameterRow *row_named(const std::string &word) {
  for (const ParameterRow &row : kRows)
    if (word == row.word) return &row;
  return nullptr;
}

std::string parameter_words() {
  std::string words;
  // Joins as "a, b or c": the last word is preceded by "or", the others after the first by a
  // comma.
  for (std::size_t i = 0; i < kRows.size(); i++)
    words += std::string(i == 0 ? "" : i + 1 == kRows.size() ? " or " : ", ") + kRows[i].word;
  return words;
}

const char *parameter_name(Parameter parameter) { return row_of(parameter).value; }

// Says whether w.cls holds a class index. The every-class subjects are left out, as what_if_of()
// looks up no class for them.
bool names_class(Subject s) {
  return s == Subject::Class || s == Subject::ClassAtStation || s == Subject::TwoClasses;
}

bool names_station(Subject s) {
  return s == Subject::Station || s == Subject::ClassAtStation ||
         s == Subject::EveryClassAtStation;
}

// Narrower than names_class(): a mix moves two classes, so no single one is returned for it.
std::optional<std::size_t> bounded_class(const WhatIf &w) {
  const Subject s = row_of(w.parameter).subject;
  if (s == Subject::Class || s == Subject::ClassAtStation) return w.cls;
  return std::nullopt;
}

Parameter load_of(ClassKind kind) {
  return kind == ClassKind::Closed ? Parameter::Population : Parameter::ArrivalRate;
}

WhatIf what_if_of(const Model &model, Parameter parameter, const std::string &cls,
                  const std::string &station, const std::string &second,
                  std::optional<double> total) {
  const ParameterRow &row = row_of(parameter);
  WhatIf w;
  w.parameter = parameter;
  // Only names the subject uses are looked up; the others are ignored, which lets what_if_class()
  // pass an empty station.
  if (names_station(row.subject)) w.station = station_of(model, station);
  if (names_class(row.subject)) {
    w.cls = class_of(model, cls);
    if (row.subject == Subject::TwoClasses) check_two_classes(model, row, w, cls, second, total);
    else check_class_kind(model, row, w.cls);
  }
  if (row.subject == Subject::EveryClass) check_every_class(model, row);
  if (parameter == Parameter::Servers) check_servers_vary(model, w.station);
  return w;
}

WhatIf what_if_class(const Model &model, const std::string &cls) {
  // The class is looked up first because its kind decides the parameter: a closed one varies its
  // population, an open one its arrival rate.
  const std::size_t c = class_of(model, cls);
  return what_if_of(model, load_of(model.classes()[c].kind), cls, "");
}

namespace {

// One quantity of the model a what-if sets: a class's population, arrival
// rate or think time, a station's servers, or a class's service time at a
// station (which a demand sets too); `cls` kEveryClass where it sets
// every class's.
struct Setting {
  enum Quantity { Population, ArrivalRate, ThinkTime, Servers, ServiceTime } quantity;
  // Quantities without a station or a class leave 0 in that field, so overlap() finds it equal and
  // the other fields decide.
  std::size_t station = 0;
  std::size_t cls = 0;
};
constexpr std::size_t kEveryClass = std::numeric_limits<std::size_t>::max();

std::vector<Setting> settings_of(const WhatIf &w) {
  switch (w.parameter) {
    case Parameter::Population: return {{Setting::Population, 0, w.cls}};
    case Parameter::ArrivalRate: return {{Setting::ArrivalRate, 0, w.cls}};
    case Parameter::Servers: return {{Setting::Servers, w.station, 0}};
    case Parameter::ServiceTime:
    // A demand is written as a service time, so the two clash for the same class and station.
    case Parameter::Demand: return {{Setting::ServiceTime, w.station, w.cls}};
    case Parameter::Mix:
      return {{Setting::Population, 0, w.cls}, {Setting::Population, 0, w.second}};
    case Parameter::ThinkTime: return {{Setting::ThinkTime, 0, w.cls}};
    case Parameter::PopulationFactor: return {{Setting::Population, 0, kEveryClass}};
    case Parameter::ArrivalRateFactor: return {{Setting::ArrivalRate, 0, kEveryClass}};
    case Parameter::DemandFactor: return {{Setting::ServiceTime, w.station, kEveryClass}};
  }
  throw std::logic_error("a parameter that sets nothing");
}

bool overlap(const Setting &a, const Setting &b) {
  // A factor on every population overlaps a mix, since kEveryClass matches either of its classes;
  // demand factors at two different stations do not overlap.
  return a.quantity == b.quantity && a.station == b.station &&
         (a.cls == b.cls || a.cls == kEveryClass || b.cls == kEveryClass);
}

}  // namespace

bool set_the_same(const WhatIf &a, const WhatIf &b) {
  for (const Setting &x : settings_of(a))
    for (const Setting &y : settings_of(b))
      if (overlap(x, y)) return true;
  return false;
}

std::pair<double, double> mix_populations(const WhatIf &w, double beta) {
  // With a total of 10, 0.3 gives 3 and 7 jobs, while 0.25 gives 2.5 and is refused. The slack
  // absorbs binary rounding in the product, and subtracting the rounded count keeps the sum at the
  // total.
  const double jobs = beta * w.total, whole = std::round(jobs);
  if (std::fabs(jobs - whole) > kJobSlack)
    refuse("β " + exact_number(beta) + " of a total of " + exact_number(w.total) + " gives " +
           exact_number(jobs) + " jobs, not a whole number; use β values that are multiples of 1/" +
           exact_number(w.total));
  return {whole, w.total - whole};
}

void check_value(Parameter parameter, const std::string &flag, double value) {
  const ParameterRow &row = row_of(parameter);
  const std::string what = row.values;
  const std::string at = ": " + flag + " " + exact_number(value);
  switch (row.rule) {
    case ValueRule::AtLeastOne:
      // Tested before the minimum, so 0.5 is called not whole instead of too small. NaN is refused
      // here too, as it differs from itself.
      if (value != std::floor(value)) refuse(what + " are whole numbers" + at);
      if (value < 1) refuse(what + " are at least 1" + at);
      if (value > row.most) refuse(what + " are at most " + exact_number(row.most) + at);
      return;
    case ValueRule::Positive:
      // Written as a negation so that NaN is refused as well.
      if (!(value > 0)) refuse(what + " are greater than 0" + at);
      return;
    case ValueRule::NotNegative:
      if (value < 0) refuse(what + " are not negative" + at);
      return;
    case ValueRule::Share:
      // Both ends are allowed and put all jobs in one class. Whether the share gives whole jobs
      // depends on the total, which mix_populations() checks.
      if (value < 0 || value > 1) refuse("β runs from 0 to 1" + at);
      return;
  }
}

// Changes the model in place and does not test the value against the row's rule; check_value()
// does that and belongs before this call.
void apply(Model &model, const WhatIf &w, double value) { row_of(w.parameter).apply(model, w, value); }

Model at_value(const Model &model, const WhatIf &w, double value) {
  Model point = model;
  apply(point, w, value);
  return point;
}

// Fills only the braces that fit the subject: demand of {class} at {station} becomes demand of
// class "A" at station "Disk". The closing brace is part of each key, so {class} does not match
// inside {class_name}.
std::string filled(const char *text, const Model &model, const WhatIf &w) {
  std::string out = text;
  const Subject s = row_of(w.parameter).subject;
  const auto quoted = [](const std::string &name) { return "\"" + name + "\""; };
  if (names_class(s)) {
    const std::string &name = model.classes()[w.cls].name;
    replace_all(out, "{class}", "class " + quoted(name));
    replace_all(out, "{class_name}", quoted(name));
  }
  if (s == Subject::TwoClasses) {
    replace_all(out, "{second_name}", quoted(model.classes()[w.second].name));
    replace_all(out, "{total}", exact_number(w.total));
  }
  if (names_station(s)) {
    const std::string &name = model.stations()[w.station].name;
    replace_all(out, "{station}", "station " + quoted(name));
    replace_all(out, "{station_name}", quoted(name));
  }
  return out;
}

}  // namespace vorn::v2::studio
