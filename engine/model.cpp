// model.cpp - the engine's Model: stations, classes and demands, each
// mutator checking its arguments, and validate() checking the model as a
// whole before a solve.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "stations.h"
#include "vorn_engine.h"
#include "vorn_text.h"

namespace vorn::inline v2 {

namespace {

// Emptiness is tested before the encoding, so each fault gets its own message. Neither message
// repeats the name: one has nothing to show, the other holds bytes that are not valid text.
void check_name(const std::string &what, const std::string &name) {
  if (name.empty()) throw Error(ErrorKind::Model, what + " name is empty");
  if (!valid_utf8(name)) throw Error(ErrorKind::Model, what + " name is not valid UTF-8");
}

// Throws unless v is finite and >= 0; `where` names the station/class.
void check_nonnegative(const std::string &where, const char *figure, double v) {
  // The isfinite test also catches NaN, which would pass v < 0 because every comparison with NaN
  // is false. Zero is accepted, and so is a fractional figure such as a population of 2.5.
  if (!std::isfinite(v) || v < 0)
    throw Error(ErrorKind::Model, where + ": " + figure + " must be a finite number >= 0, not " + message_number(v));
}

std::string station_label(const Station &s) { return "station " + quoted_name(s.name); }
std::string class_label(const Class &c) { return "class " + quoted_name(c.name); }

void check_servers(const std::string &where, int servers) {
  if (servers < 1)
    throw Error(ErrorKind::Model, where + ": servers must be at least 1, not " + std::to_string(servers));
}

// Indices are unsigned, so one comparison covers the whole range. With a count of 0 every index is
// refused. The plural is passed in because "class" does not take a plain "s".
void check_index(std::size_t index, std::size_t count, const char *what, const char *plural) {
  if (index >= count)
    throw Error(ErrorKind::Model, std::string(what) + " index " + std::to_string(index) + " is out of range (" +
                std::to_string(count) + " " + plural + ")");
}

// The list must hold at least one multiplier and each must be strictly positive, since a rate of 0
// would mean a station that never finishes a job. Entry i is reported as r(i + 1), the rate with i
// + 1 jobs present: a bad rates[0] is named r(1).
void check_rates(const std::string &where, const std::vector<double> &rates) {
  if (rates.empty()) throw Error(ErrorKind::Model, where + ": the list of rate multipliers is empty");
  for (std::size_t i = 0; i < rates.size(); i++)
    if (!std::isfinite(rates[i]) || rates[i] <= 0)
      throw Error(ErrorKind::Model, where + ": rate multiplier r(" + std::to_string(i + 1) +
                  ") must be a finite number > 0, not " + message_number(rates[i]));
}

}  // namespace

namespace {

// Widens [station * stride + class] entries to a stride of `wider`.
template <typename Entries>
void widen_rows(Entries &entries, std::size_t stations, std::size_t stride, std::size_t wider) {
  // The new table starts out with default entries, so the columns from the old stride up to the
  // new one read as unset. An entry keeps its station and class but changes position: with a
  // stride of 4 widened to 8, station 1, class 2 moves from 6 to 10.
  Entries widened(stations * wider);
  for (std::size_t k = 0; k < stations; k++)
    for (std::size_t c = 0; c < stride; c++) widened[k * wider + c] = entries[k * stride + c];
  entries = std::move(widened);
}

}  // namespace

Model::Model(std::string name) : name_(std::move(name)) {}

// ---- stations

namespace {

// Refuses a name that is not usable or that `index` already holds; `what`
// is "station" or "class".
void check_new_name(const std::unordered_map<std::string, std::size_t> &index, const char *what,
                    const std::string &name) {
  // Validity comes first, so that the name quoted in the "already exists" message is known to be
  // readable text. Stations and classes have separate indexes, so a station and a class may share
  // a name.
  check_name(what, name);
  if (index.count(name))
    throw Error(ErrorKind::Model, std::string(what) + " " + quoted_name(name) + " already exists");
}

}  // namespace

// All the station adders end here. The name is checked before anything changes, so a refused name
// leaves the model as it was. The index takes the current size as the new position and copies the
// name before the station is moved away.
std::size_t Model::append_station(Station s) {
  check_new_name(station_at_, "station", s.name);
  station_at_.emplace(s.name, stations_.size());
  stations_.push_back(std::move(s));
  // Keeps entries_ at stations times stride_, one full row per station. Rows are stored one after
  // another, so growing the end adds a row of unset entries and moves no existing one. While no
  // class has been added and stride_ is 0, this adds nothing; add_class creates the rows later.
  entries_.resize(stations_.size() * stride_);
  return stations_.size() - 1;
}

std::size_t Model::add_queue(std::string name, Discipline discipline) {
  Station s;
  s.name = std::move(name);
  s.discipline = discipline;
  return append_station(std::move(s));
}

// Appended as a plain queue and then given its kind, so naming and indexing stay in one place. The
// priority kinds below do the same.
std::size_t Model::add_delay(std::string name) {
  std::size_t k = add_queue(std::move(name));
  stations_[k].kind = StationKind::Delay;
  return k;
}

std::size_t Model::add_multiserver(std::string name, int servers) {
  // The name is checked here, ahead of append_station's own check, because the next line quotes it
  // in its message. The server count is checked before the append, so a refused count leaves no
  // half-made station behind.
  check_name("station", name);
  check_servers("station " + quoted_name(name), servers);
  std::size_t k = add_queue(std::move(name));
  stations_[k].kind = StationKind::MultiServer;
  stations_[k].servers = servers;
  return k;
}

std::size_t Model::add_load_dependent(std::string name, std::vector<double> rates) {
  check_name("station", name);
  // As with the server count, the rates are checked before the station is appended, so a refusal
  // leaves the model unchanged.
  check_rates("station " + quoted_name(name), rates);
  std::size_t k = add_queue(std::move(name));
  stations_[k].kind = StationKind::LoadDependent;
  stations_[k].rates = std::move(rates);
  return k;
}

std::size_t Model::add_preemptive_resume(std::string name) {
  std::size_t k = add_queue(std::move(name));
  stations_[k].kind = StationKind::PreemptiveResume;
  return k;
}

std::size_t Model::add_head_of_line(std::string name) {
  std::size_t k = add_queue(std::move(name));
  stations_[k].kind = StationKind::HeadOfLine;
  return k;
}

// Rebuilds the station through the adder for its kind, so a station copied from elsewhere passes
// the same checks as one given by hand. A field that its kind's adder does not take, such as the
// server count of a delay, is ignored.
std::size_t Model::add_station(const Station &s) {
  switch (s.kind) {
    case StationKind::Queue:
      return add_queue(s.name, s.discipline);
    case StationKind::Delay:
      return add_delay(s.name);
    case StationKind::MultiServer:
      return add_multiserver(s.name, s.servers);
    case StationKind::LoadDependent:
      return add_load_dependent(s.name, s.rates);
    case StationKind::PreemptiveResume:
      return add_preemptive_resume(s.name);
    case StationKind::HeadOfLine:
      return add_head_of_line(s.name);
  }
  // Reached only when kind holds a value outside the cases above; the station is then added as a
  // queue.
  return add_queue(s.name, s.discipline);
}

// ---- classes

std::size_t Model::add_class(Class c) {
  // Expects a class whose name and figures the caller has already checked. The name is indexed
  // before c is moved from, and before the push, while size() is still the new class's position.
  class_at_.emplace(c.name, classes_.size());
  classes_.push_back(std::move(c));
  // A row has room for stride_ classes, and the table is laid out anew only when that room runs
  // out. The stride goes 0, 4, 8, 16, so the first, fifth and ninth classes trigger a widening and
  // those between use spare columns that are already there.
  if (classes_.size() > stride_) {
    const std::size_t wider = std::max<std::size_t>(4, 2 * stride_);
    widen_rows(entries_, stations_.size(), stride_, wider);
    stride_ = wider;
  }
  return classes_.size() - 1;
}

std::size_t Model::add_closed(std::string name, double population, double think_time) {
  Class c;
  c.name = std::move(name);
  // Reads c.name, since name has been moved from. All three checks run before add_class, so a
  // refused class leaves no trace in the model.
  check_new_name(class_at_, "class", c.name);
  check_nonnegative(class_label(c), "population", population);
  check_nonnegative(class_label(c), "think time", think_time);
  c.population = population;
  c.think_time = think_time;
  return add_class(std::move(c));
}

std::size_t Model::add_open(std::string name, double arrival_rate) {
  Class c;
  c.name = std::move(name);
  c.kind = ClassKind::Open;
  check_new_name(class_at_, "class", c.name);
  check_nonnegative(class_label(c), "arrival rate", arrival_rate);
  c.arrival_rate = arrival_rate;
  return add_class(std::move(c));
}

// ---- removal

namespace {

// Rebuilds the whole map after a removal, because everything behind the removed item has moved
// down by one and its stored position is out of date.
template <typename Named>
void index_names(std::unordered_map<std::string, std::size_t> &at, const std::vector<Named> &all) {
  at.clear();
  for (std::size_t i = 0; i < all.size(); i++) at.emplace(all[i].name, i);
}

}  // namespace

// Stations after the removed one move down by one, so indices the caller holds for them no longer
// fit. The demand row is erased along with the station, which keeps row k belonging to station k.
void Model::remove_station(std::size_t station) {
  check_index(station, stations_.size(), "station", "stations");
  stations_.erase(stations_.begin() + static_cast<std::ptrdiff_t>(station));
  const auto row = entries_.begin() + static_cast<std::ptrdiff_t>(station * stride_);
  entries_.erase(row, row + static_cast<std::ptrdiff_t>(stride_));
  index_names(station_at_, stations_);
}

// Later classes move down by one, and in each station's row their entries shift left to match. The
// stride stays as it is, so the freed column becomes spare room for the next class.
void Model::remove_class(std::size_t cls) {
  check_index(cls, classes_.size(), "class", "classes");
  classes_.erase(classes_.begin() + static_cast<std::ptrdiff_t>(cls));
  for (std::size_t k = 0; k < stations_.size(); k++) {
    const auto row = entries_.begin() + static_cast<std::ptrdiff_t>(k * stride_);
    // Shifts the full stride, spare columns included, then resets the last one. With a stride of 4
    // and class 1 removed, columns 2 and 3 move to 1 and 2, and column 3 is cleared. Without the
    // reset a class added later could inherit a stale demand.
    std::move(row + static_cast<std::ptrdiff_t>(cls) + 1,
              row + static_cast<std::ptrdiff_t>(stride_), row + static_cast<std::ptrdiff_t>(cls));
    *(row + static_cast<std::ptrdiff_t>(stride_) - 1) = Entry{};
  }
  index_names(class_at_, classes_);
}

// ---- demands

Model::Entry &Model::entry(std::size_t station, std::size_t cls) {
  // Goes through the const overload so that the range checks and the index arithmetic exist once.
  // Casting const away is well defined because this overload runs on a non-const Model.
  return const_cast<Entry &>(std::as_const(*this).entry(station, cls));
}

// The class is checked against the number of classes, not the stride, so a spare column cannot be
// reached from outside.
const Model::Entry &Model::entry(std::size_t station, std::size_t cls) const {
  check_index(station, stations_.size(), "station", "stations");
  check_index(cls, classes_.size(), "class", "classes");
  return entries_[station * stride_ + cls];
}

namespace {

std::string pair_label(const Station &s, const Class &c) {
  return "station " + quoted_name(s.name) + ", class " + quoted_name(c.name);
}

}  // namespace

void Model::set_demand(std::size_t station, std::size_t cls, double demand) {
  // Taken first because it checks both indices, which the label on the next line uses without a
  // check of its own.
  Entry &e = entry(station, cls);
  check_nonnegative(pair_label(stations_[station], classes_[cls]), "demand", demand);
  // A demand given directly is stored as one visit with that service time, so demand() returns it
  // unchanged. It replaces any visits set before.
  e = Entry{1, demand, true};
}

void Model::set_visits(std::size_t station, std::size_t cls, double visits, double service_time) {
  Entry &e = entry(station, cls);
  std::string where = pair_label(stations_[station], classes_[cls]);
  check_nonnegative(where, "visits", visits);
  check_nonnegative(where, "service time", service_time);
  e = Entry{visits, service_time, true};
}

void Model::set_demand(const std::string &station, const std::string &cls, double demand) {
  set_demand(station_index(station), class_index(cls), demand);
}

void Model::set_visits(const std::string &station, const std::string &cls, double visits,
                       double service_time) {
  set_visits(station_index(station), class_index(cls), visits, service_time);
}

// Changes the service time and keeps the visits. After 3 visits of 0.2, a new time of 0.5 makes
// the demand 1.5; for a pair never set, one visit is assumed and the demand is 0.5.
void Model::set_service_time(std::size_t station, std::size_t cls, double service_time) {
  Entry &e = entry(station, cls);
  check_nonnegative(pair_label(stations_[station], classes_[cls]), "service time", service_time);
  if (!e.set) e.visits = 1;
  e.service = service_time;
  e.set = true;
}

// ---- what-if changes

namespace {

// The class at `cls`, refused unless it is of `kind` (which has `figure`).
Class &class_with(std::vector<Class> &classes, std::size_t cls, ClassKind kind,
                  const char *figure) {
  check_index(cls, classes.size(), "class", "classes");
  Class &c = classes[cls];
  // The message names the opposite kind: asking a closed-only figure of a class that fails this
  // test means the class is open.
  if (c.kind != kind)
    throw Error(ErrorKind::Model, class_label(c) + (kind == ClassKind::Closed ? " is open" : " is closed") +
                ": it has no " + figure);
  return c;
}

}  // namespace

void Model::set_population(std::size_t cls, double population) {
  Class &c = class_with(classes_, cls, ClassKind::Closed, "population");
  check_nonnegative(class_label(c), "population", population);
  c.population = population;
}

void Model::set_think_time(std::size_t cls, double think_time) {
  Class &c = class_with(classes_, cls, ClassKind::Closed, "think time");
  check_nonnegative(class_label(c), "think time", think_time);
  c.think_time = think_time;
}

void Model::set_arrival_rate(std::size_t cls, double arrival_rate) {
  Class &c = class_with(classes_, cls, ClassKind::Open, "arrival rate");
  check_nonnegative(class_label(c), "arrival rate", arrival_rate);
  c.arrival_rate = arrival_rate;
}

void Model::set_servers(std::size_t station, int servers) {
  check_index(station, stations_.size(), "station", "stations");
  Station &s = stations_[station];
  check_servers(station_label(s), servers);
  // A priority station accepts a count of 1 as no change and returns early, because going on would
  // turn it into a multi-server station and lose its priority rule.
  if (serves_by_priority(s)) {
    if (servers == 1) return;
    throw Error(ErrorKind::Model, station_label(s) + ": a " + detail::kind_word(s.kind) +
                " station has one server, not " + std::to_string(servers));
  }
  // An empty string means no objection. The refusal comes before the first assignment, so a
  // refused station keeps its kind and rates.
  if (std::string why = servers_refusal(s); !why.empty()) throw Error(ErrorKind::Model, why);
  s.kind = StationKind::MultiServer;
  s.servers = servers;
  s.rates.clear();
  s.class_rates.clear();
}

// Replaces the station's kind as well as its rates: it becomes load-dependent, and a server count
// set earlier goes back to 1. The rates are checked before any of this.
void Model::set_rates(std::size_t station, std::vector<double> rates) {
  check_index(station, stations_.size(), "station", "stations");
  Station &s = stations_[station];
  check_rates(station_label(s), rates);
  s.kind = StationKind::LoadDependent;
  s.servers = 1;
  s.rates = std::move(rates);
}

void Model::set_class_rates(std::size_t station, std::size_t cls, std::vector<double> rates) {
  check_index(station, stations_.size(), "station", "stations");
  check_index(cls, classes_.size(), "class", "classes");
  Station &s = stations_[station];
  check_rates(station_label(s) + ", " + class_label(classes_[cls]), rates);
  // A station of another kind first becomes load-dependent with the single multiplier 1, a
  // constant rate, and one server. One that is load-dependent already keeps its own rates.
  if (s.kind != StationKind::LoadDependent) {
    s.kind = StationKind::LoadDependent;
    s.servers = 1;
    s.rates = {1};
  }
  // The list is indexed by class and grows only as far as needed. Setting class 2 first gives it
  // length 3, with empty lists for classes 0 and 1.
  if (s.class_rates.size() <= cls) s.class_rates.resize(cls + 1);
  s.class_rates[cls] = std::move(rates);
}

void Model::set_priority(std::size_t cls, int priority) {
  check_index(cls, classes_.size(), "class", "classes");
  classes_[cls].priority = priority;
}

void Model::set_priority(const std::string &cls, int priority) {
  set_priority(class_index(cls), priority);
}

// ---- queries

std::size_t Model::station_index(const std::string &name) const {
  const auto found = station_at_.find(name);
  if (found == station_at_.end()) throw Error(ErrorKind::Model, "unknown station " + quoted_name(name));
  return found->second;
}

std::size_t Model::class_index(const std::string &name) const {
  const auto found = class_at_.find(name);
  if (found == class_at_.end()) throw Error(ErrorKind::Model, "unknown class " + quoted_name(name));
  return found->second;
}

double Model::demand(std::size_t station, std::size_t cls) const {
  const Entry &e = entry(station, cls);
  return e.visits * e.service;
}

double Model::visits(std::size_t station, std::size_t cls) const {
  return entry(station, cls).visits;
}

double Model::service_time(std::size_t station, std::size_t cls) const {
  return entry(station, cls).service;
}

// Tells a demand set to 0 from one never set, which demand() alone cannot do.
bool Model::has_demand(std::size_t station, std::size_t cls) const {
  return entry(station, cls).set;
}

// ---- the model as a whole

namespace {

void check_demand_finite(const Model &m, std::size_t k, std::size_t c) {
  // visits × service time can overflow although both are finite.
  double d = m.demand(k, c);
  if (!std::isfinite(d))
    throw Error(ErrorKind::Model, "station " + quoted_name(m.stations()[k].name) + ", class " +
                quoted_name(m.classes()[c].name) +
                ": demand (visits × service time) is not finite");
}

// A closed class with a think time and no demand only thinks (solve gives
// it N / Z); any other class needs a demand somewhere.
void check_class_has_demand(const Model &m, std::size_t c, bool idle_allowed) {
  // One positive demand is enough. Visits of 0 with a positive service time give a product of 0
  // and do not count.
  for (std::size_t k = 0; k < m.station_count(); k++)
    if (m.demand(k, c) > 0) return;
  const Class &cls = m.classes()[c];
  // Only closed classes can be excused. An open class with no demand is refused even when idle
  // classes are allowed.
  if (cls.kind == ClassKind::Closed && (cls.think_time > 0 || idle_allowed)) return;
  throw Error(ErrorKind::Model, "class " + quoted_name(cls.name) + " has no demand at any station");
}

}  // namespace

void Model::validate() const { validate(false); }

// Throws at the first problem found. Empty models are refused first, then every product is checked
// to be finite, and only then does each class have its demands compared with 0, so an infinite
// demand is reported as such and not taken for a usable one.
void Model::validate(bool idle_classes_allowed) const {
  if (stations_.empty()) throw Error(ErrorKind::Model, "model " + quoted_name(name_) + " has no stations");
  if (classes_.empty()) throw Error(ErrorKind::Model, "model " + quoted_name(name_) + " has no classes");
  for (std::size_t k = 0; k < stations_.size(); k++)
    for (std::size_t c = 0; c < classes_.size(); c++) check_demand_finite(*this, k, c);
  for (std::size_t c = 0; c < classes_.size(); c++)
    check_class_has_demand(*this, c, idle_classes_allowed);
}

}  // namespace vorn::v2
