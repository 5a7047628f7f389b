// test_model.cpp - building an engine Model: what the mutators store, that
// demands survive adding stations and classes in any order, and every
// refusal with its exact message.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "reference.h"
#include "vorn_engine.h"

namespace {

using vorn::Discipline;
using vorn::Error;
using vorn::Model;
using vorn::Station;
using vorn::StationKind;

// Every ordered comparison with a NaN is false, so a check written only as x < 0 would let it
// through. The refusal cases below need it beside the negative values.
constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();
// Infinity satisfies >= 0, so only a test for finiteness can refuse it.
constexpr double inf_ = std::numeric_limits<double>::infinity();

// Stations and classes are added alternately, with entries set in between, so each addition has to
// keep what is already stored. The entries are read back only at the end: 3 visits of 0.25 at B
// must still give a demand of 0.75, and 2 visits of 0.5 at A a demand of 1.
TEST(Model, DemandsSurviveAddingStationsAndClassesInAnyOrder) {
  Model m("order");
  m.add_queue("A");
  m.add_closed("c1", 2);
  m.set_demand("A", "c1", 0.5);
  m.add_delay("B");
  m.set_visits("B", "c1", 3, 0.25);
  m.add_open("o", 1);
  m.add_multiserver("C", 2);
  m.set_demand(2, 1, 0.125);
  m.add_closed("c2", 1, 4);
  m.set_visits(0, 2, 2, 0.5);

  EXPECT_EQ(m.demand(0, 0), 0.5);
  EXPECT_EQ(m.visits(0, 0), 1);
  EXPECT_EQ(m.demand(1, 0), 0.75);
  EXPECT_EQ(m.visits(1, 0), 3);
  EXPECT_EQ(m.service_time(1, 0), 0.25);
  EXPECT_EQ(m.demand(2, 1), 0.125);
  EXPECT_EQ(m.demand(0, 2), 1.0);
  // The pair B, o was never set. Such an entry reads as absent, with zero visits and zero demand,
  // and asking for it is no error.
  EXPECT_FALSE(m.has_demand(1, 1));
  EXPECT_EQ(m.visits(1, 1), 0);
  EXPECT_EQ(m.demand(2, 2), 0);
  EXPECT_EQ(m.station_index("C"), 2u);
  EXPECT_EQ(m.class_index("c2"), 2u);
  EXPECT_EQ(m.stations()[2].servers, 2);
  EXPECT_EQ(m.classes()[2].think_time, 4);
}

// The table of entries grows in steps as classes come: every demand set
// on the way, and every name, is found again at the end, in a copy too;
// a refused name leaves the model as it was.
TEST(Model, ManyStationsAndClassesAddedInTurnKeepEveryDemandAndName) {
  Model m("growing");
  // The class index stays below 100, so k * 100 + c is different for each pair and an entry that
  // lands in the wrong place shows. These are whole numbers and their halves, which a double holds
  // exactly, so the test may compare with EXPECT_EQ.
  auto value = [](std::size_t k, std::size_t c) { return 1.0 + static_cast<double>(k * 100 + c); };
  for (std::size_t i = 0; i < 40; i++) {
    m.add_queue(reference::numbered("s", static_cast<int>(i)));
    m.add_closed(reference::numbered("c", static_cast<int>(i)), 1);
    // Step i fills row i up to the diagonal with demands, and column i above the diagonal with
    // visits. After 40 steps the whole square is set, and each widening of the table happened with
    // earlier entries in place.
    for (std::size_t j = 0; j <= i; j++) {
      m.set_demand(i, j, value(i, j));
      if (j < i) m.set_visits(j, i, 2, value(j, i) / 2);
    }
  }
  // One refused name was added early and the other last, so the lookup of names has to cover both
  // ends. The counts of 40 checked below show that neither refusal left a station or class behind.
  EXPECT_THROW(m.add_delay("s7"), Error);
  EXPECT_THROW(m.add_open("c39", 1), Error);
  const Model copy = m;
  // The cast gives both pointers the same type, which the braced list needs to deduce its element
  // type. The copy is read through its own lookups, so names as well as demands must have been
  // copied.
  for (const Model *model : {static_cast<const Model *>(&m), &copy}) {
    ASSERT_EQ(model->station_count(), 40u);
    ASSERT_EQ(model->class_count(), 40u);
    for (std::size_t k = 0; k < 40; k++) {
      EXPECT_EQ(model->station_index(reference::numbered("s", static_cast<int>(k))), k);
      EXPECT_EQ(model->class_index(reference::numbered("c", static_cast<int>(k))), k);
      for (std::size_t c = 0; c < 40; c++) {
        EXPECT_EQ(model->demand(k, c), value(k, c)) << k << ", " << c;
        // Pairs above the diagonal were set by set_visits with 2 visits, the rest by set_demand,
        // which counts as one visit.
        EXPECT_EQ(model->visits(k, c), k < c ? 2 : 1);
      }
    }
  }
}

// Six classes (past the first widening of a station's row) and four
// stations, demands and visits, every station and class removed in turn:
// the model left is the one built without it, entry for entry, by name,
// and solves to the same bits.
std::string class_named(int c) {
  std::string name = "c";
  return name += std::to_string(c);
}

// Builds the reference model with one station or class left out; -1 leaves nothing out. The loop
// numbers k and c always mean positions in the full model, so the values of an entry do not depend
// on what was skipped.
Model removal_model(int skip_station, int skip_class) {
  Model m("removal");
  const char *stations[] = {"cpu", "disk", "link", "net"};
  for (int k = 0; k < 4; k++) {
    // Stations and classes are skipped before they are added, so the later ones move down by one
    // index. That is why the entries below are set by name and not by k and c.
    if (k == skip_station) continue;
    if (k == 1) m.add_multiserver(stations[k], 2);
    else if (k == 3) m.add_delay(stations[k]);
    else m.add_queue(stations[k], k == 2 ? Discipline::PS : Discipline::FCFS);
  }
  for (int c = 0; c < 6; c++) {
    if (c == skip_class) continue;
    const std::string name = class_named(c);
    if (c == 4) m.add_open(name, 0.05);
    else m.add_closed(name, 1 + c, 0.5 * c);
    // Priorities repeat as 0, 1, 2, so neighbouring classes differ and a priority left at its old
    // index after a removal is noticed.
    m.set_priority(name, c % 3);
  }
  for (int k = 0; k < 4; k++)
    for (int c = 0; c < 6; c++) {
      // The last condition leaves one entry unset at each station, such as class c4 at cpu (0 + 4)
      // and c3 at disk (1 + 3). Removal must therefore move empty entries as well as full ones.
      if (k == skip_station || c == skip_class || (k + c) % 5 == 4) continue;
      const std::string cls = class_named(c);
      // Odd classes get visits that vary with the station, even ones a plain demand. For c1 at
      // link this gives 3 visits of 0.02 / 3, so visits and service time can be told apart after a
      // removal.
      if (c % 2) m.set_visits(stations[k], cls, 1 + k, 0.01 * (1 + c) / 3);
      else m.set_demand(stations[k], cls, 0.02 + 0.01 * k * c / 7);
    }
  return m;
}

// Compares entry by entry without tolerance: removal should move values, never recompute them. The
// counts are asserted first because the loops run to a's sizes and index b with the same numbers.
void expect_same_model(const Model &a, const Model &b) {
  ASSERT_EQ(a.station_count(), b.station_count());
  ASSERT_EQ(a.class_count(), b.class_count());
  for (std::size_t k = 0; k < a.station_count(); k++) {
    EXPECT_EQ(a.stations()[k].name, b.stations()[k].name);
    EXPECT_EQ(a.stations()[k].kind, b.stations()[k].kind);
    // Looks b's name up in a, which checks the index kept by name and not just the list. Once cpu
    // is removed, disk must be found at 0 and no longer at 1.
    EXPECT_EQ(a.station_index(b.stations()[k].name), k);
  }
  for (std::size_t c = 0; c < a.class_count(); c++) {
    EXPECT_EQ(a.classes()[c].name, b.classes()[c].name);
    EXPECT_EQ(a.classes()[c].priority, b.classes()[c].priority);
    EXPECT_EQ(a.class_index(b.classes()[c].name), c);
    for (std::size_t k = 0; k < a.station_count(); k++) {
      // Visits and service time are compared separately, since the same demand can come from
      // different pairs of them.
      EXPECT_EQ(a.has_demand(k, c), b.has_demand(k, c));
      EXPECT_EQ(a.visits(k, c), b.visits(k, c));
      EXPECT_EQ(a.service_time(k, c), b.service_time(k, c));
    }
  }
}

TEST(Model, RemovingAStationOrClassLeavesTheModelBuiltWithoutIt) {
  for (int k = 0; k < 4; k++) {
    SCOPED_TRACE("station " + std::to_string(k));
    Model m = removal_model(-1, -1);
    m.remove_station(static_cast<std::size_t>(k));
    expect_same_model(m, removal_model(k, -1));
    if (k == 1 || k == 2) {  // a queue is left for the closed classes
      const vorn::Result a = vorn::solve(m), b = vorn::solve(removal_model(k, -1));
      // The vectors are compared with ==, so not even the last digit may differ. This holds only
      // if the model after removal presents its entries to the solver as the rebuilt one does.
      EXPECT_EQ(a.queue_length.values, b.queue_length.values);
    }
  }
  // Each class is removed from a fresh full model, the open one (c4) included, so first, middle
  // and last positions are all covered.
  for (int c = 0; c < 6; c++) {
    SCOPED_TRACE("class " + std::to_string(c));
    Model m = removal_model(-1, -1);
    m.remove_class(static_cast<std::size_t>(c));
    expect_same_model(m, removal_model(-1, c));
    const vorn::Result a = vorn::solve(m), b = vorn::solve(removal_model(-1, c));
    EXPECT_EQ(a.queue_length.values, b.queue_length.values);
    EXPECT_EQ(a.throughput.values, b.throughput.values);
  }
  // Removing c0 moves c1 to c5 down to indices 0 to 4, so the class added next takes index 5,
  // where c5 was. Station 1 had an entry for c5, so a leftover there would show up as a demand of
  // the new class.
  Model m = removal_model(-1, -1);
  m.remove_class(0);
  const std::size_t added = m.add_closed("again", 2);
  m.set_demand(0, added, 0.3);
  EXPECT_EQ(m.demand(0, added), 0.3);
  EXPECT_FALSE(m.has_demand(1, added));  // the row's freed entry starts empty
  // The model has four stations and six classes at this point, so index 9 is out of range for
  // both.
  EXPECT_THROW(m.remove_station(9), Error);
  EXPECT_THROW(m.remove_class(9), Error);
  // The name must be forgotten with its class, even though index 0 is in use again, now by c1.
  EXPECT_THROW(m.class_index("c0"), Error);
}

TEST(Model, WhatIfChangesReplaceTheStoredValues) {
  Model m;
  m.add_queue("A");
  m.add_closed("c", 2);
  m.add_open("o", 1);
  m.set_visits(0, 0, 4, 0.5);
  // Replaces the service time and keeps the 4 visits, so the demand goes from 2 to 4 × 0.25 = 1.
  m.set_service_time(0, 0, 0.25);
  EXPECT_EQ(m.visits(0, 0), 4);
  EXPECT_EQ(m.demand(0, 0), 1.0);
  m.set_service_time(0, 1, 0.3);  // unset before: one visit
  EXPECT_EQ(m.visits(0, 1), 1);
  m.set_population(0, 7);
  m.set_think_time(0, 1.5);
  m.set_arrival_rate(1, 0.25);
  EXPECT_EQ(m.classes()[0].population, 7);
  EXPECT_EQ(m.classes()[0].think_time, 1.5);
  EXPECT_EQ(m.classes()[1].arrival_rate, 0.25);
  // The three changes of station 0 build on each other: the queue becomes multi-server with 3
  // servers, then load-dependent. The server count must return to 1 at the last step, so that the
  // 3 does not linger beside the rates.
  m.set_servers(0, 3);
  EXPECT_EQ(m.stations()[0].kind, StationKind::MultiServer);
  EXPECT_EQ(m.stations()[0].servers, 3);
  m.set_rates(0, {1, 1.5});
  EXPECT_EQ(m.stations()[0].kind, StationKind::LoadDependent);
  EXPECT_EQ(m.stations()[0].servers, 1);
  EXPECT_EQ(m.stations()[0].rates, (std::vector<double>{1, 1.5}));
}

// A priority station has one server: a server count of 1 keeps it what
// it is, any other is refused (set_rates still makes any station
// load-dependent).
TEST(Model, PriorityStationsAndClassPriorities) {
  Model m;
  m.add_preemptive_resume("P");
  m.add_head_of_line("H");
  m.add_closed("c", 2);
  m.add_open("o", 1);
  EXPECT_EQ(m.stations()[0].kind, StationKind::PreemptiveResume);
  EXPECT_EQ(m.stations()[1].kind, StationKind::HeadOfLine);
  EXPECT_EQ(m.classes()[0].priority, 0);
  m.set_priority(0, 3);
  m.set_priority("o", -2);
  EXPECT_EQ(m.classes()[0].priority, 3);
  EXPECT_EQ(m.classes()[1].priority, -2);
  m.set_servers(1, 1);
  EXPECT_EQ(m.stations()[1].kind, StationKind::HeadOfLine);
  // The calls all capture the same model and run in turn, so each refusal must leave it usable for
  // the next. A count of 0 at H gets the general message about servers, not the one about priority
  // stations, which fixes the order of the two checks.
  struct Refusal {
    std::function<void()> call;
    const char *message;
  } refusals[] = {
      {[&] { m.set_servers(0, 2); },
       "station \"P\": a preemptive-resume priority station has one server, not 2"},
      {[&] { m.set_servers(1, 4); },
       "station \"H\": a head-of-line priority station has one server, not 4"},
      {[&] { m.set_servers(1, 0); }, "station \"H\": servers must be at least 1, not 0"},
      {[&] { m.set_priority(2, 1); }, "class index 2 is out of range (2 classes)"},
      {[&] { m.set_priority("x", 1); }, "unknown class \"x\""},
      {[&] { m.add_head_of_line("P"); }, "station \"P\" already exists"},
  };
  for (const Refusal &r : refusals) {
    try {
      r.call();
      ADD_FAILURE() << "no refusal: " << r.message;
    } catch (const Error &e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }
  // The refused set_servers(0, 2) must not have turned P into a multi-server station, as it would
  // have turned a queue.
  EXPECT_EQ(m.stations()[0].kind, StationKind::PreemptiveResume);
}

// Servers vary at a queue (which becomes multi-server) and at a
// multi-server station; a refusal elsewhere leaves the station as it was.
TEST(Model, ServersAreSetWhereServersCanVary) {
  Model m;
  m.add_queue("Q", Discipline::PS);
  m.add_multiserver("M", 2);
  m.add_delay("D");
  m.add_load_dependent("L", {1, 2});
  // Even a count of 1 turns a queue into a multi-server station, unlike at a priority station,
  // where 1 changes nothing.
  m.set_servers(0, 1);
  EXPECT_EQ(m.stations()[0].kind, StationKind::MultiServer);
  m.set_servers(1, 5);
  EXPECT_EQ(m.stations()[1].servers, 5);
  // A delay station refuses even the count of 1 that its stored servers field holds.
  EXPECT_THROW(m.set_servers(2, 1), Error);
  EXPECT_THROW(m.set_servers(3, 2), Error);
  EXPECT_EQ(m.stations()[2].kind, StationKind::Delay);
  EXPECT_EQ(m.stations()[3].kind, StationKind::LoadDependent);
  EXPECT_EQ(m.stations()[3].rates, (std::vector<double>{1, 2}));
}

// A station as another model holds it: each kind with what it uses, and
// the checks of its add_ call.
TEST(Model, AddStationCopiesAStationOfAnyKind) {
  Model from;
  from.add_queue("Q", Discipline::LCFS_PR);
  from.add_delay("D");
  from.add_multiserver("M", 3);
  from.add_load_dependent("L", {1, 1.5});
  from.add_preemptive_resume("P");
  from.add_head_of_line("H");
  Model to;
  // Stations are added in their order in the source model, so each must get the same index there,
  // which the loop below checks by name.
  for (const Station &s : from.stations()) to.add_station(s);
  ASSERT_EQ(to.station_count(), from.station_count());
  for (std::size_t k = 0; k < from.station_count(); k++) {
    const Station &a = from.stations()[k], &b = to.stations()[k];
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.kind, a.kind) << a.name;
    EXPECT_EQ(b.discipline, a.discipline) << a.name;
    EXPECT_EQ(b.servers, a.servers) << a.name;
    EXPECT_EQ(b.rates, a.rates) << a.name;
    EXPECT_EQ(to.station_index(a.name), k);
  }
  // Fields that a delay station does not use are filled in on purpose. add_station must drop them,
  // so the stored station shows the defaults FCFS and 1 server, not PS and 4.
  Station delay;
  delay.name = "Think";
  delay.kind = StationKind::Delay;
  delay.discipline = Discipline::PS;
  delay.servers = 4;
  to.add_station(delay);
  EXPECT_EQ(to.stations().back().discipline, Discipline::FCFS);
  EXPECT_EQ(to.stations().back().servers, 1);
  // A Station can be filled in by hand without any check, so add_station has to refuse the same
  // values as add_multiserver, with the same message.
  Station none;
  none.name = "None";
  none.kind = StationKind::MultiServer;
  none.servers = 0;
  try {
    to.add_station(none);
    FAIL() << "accepted";
  } catch (const Error &e) {
    EXPECT_STREQ(e.what(), "station \"None\": servers must be at least 1, not 0");
  }
  EXPECT_THROW(to.add_station(from.stations()[0]), Error);  // 'Q' already exists
}

TEST(Model, NamesHaveNoLengthLimitAndMayBeAnyUtf8) {
  Model m;
  std::string long_name(100000, 'x');
  m.add_queue(long_name);
  m.add_closed("Benutzer \xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", 1);
  m.set_demand(long_name, "Benutzer \xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", 1);
  EXPECT_EQ(m.station_index(long_name), 0u);
  // One demand at one queue is enough for a valid model, so validation can only fail here over the
  // names.
  EXPECT_NO_THROW(m.validate());
}

// One row of the table: what describes the case and also becomes its test name, call makes the
// mistake on a fresh model, and message is the full text expected.
struct Refusal {
  const char *what;
  std::function<void(Model &)> call;
  const char *message;
};

// A model with stations Q (queue), M (2 servers), D (delay) and classes
// c (closed) and o (open), every demand set: each case makes one mistake.
Model base() {
  Model m("base");
  m.add_queue("Q");
  m.add_multiserver("M", 2);
  m.add_delay("D");
  m.add_closed("c", 2, 1);
  m.add_open("o", 0.1);
  // Both classes have the same service time at each station, M included. The tests at the end
  // change one entry at M to make them differ.
  for (std::size_t k = 0; k < 3; k++)
    for (std::size_t c = 0; c < 2; c++) m.set_visits(k, c, 1, 0.5);
  return m;
}

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, SayWhatIsWrongAndWhere) {
  Model m = base();
  try {
    // Most mistakes throw in the call itself. A class without demand is made of calls that are
    // each allowed, so it takes validate to refuse it. FAIL is reached only when neither throws.
    GetParam().call(m);
    m.validate();
    FAIL() << "accepted";
  } catch (const Error &e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

// Each message is compared whole, so a change of wording in the engine needs the same change here.
// In the cases, stations Q, M and D have indices 0 to 2 and classes c and o indices 0 and 1;
// anything a case adds starts at 3 or 2.
const Refusal refusals[] = {
    {"duplicate station", [](Model &m) { m.add_delay("Q"); }, "station \"Q\" already exists"},
    {"duplicate class", [](Model &m) { m.add_open("c", 1); }, "class \"c\" already exists"},
    {"empty station name", [](Model &m) { m.add_queue(""); }, "station name is empty"},
    {"empty class name", [](Model &m) { m.add_closed("", 1); }, "class name is empty"},
    {"bad UTF-8", [](Model &m) { m.add_queue("a\xC3"); }, "station name is not valid UTF-8"},
    {"overlong UTF-8", [](Model &m) { m.add_open("\xC0\xAF", 1); },
     "class name is not valid UTF-8"},
    {"surrogate", [](Model &m) { m.add_open("\xED\xA0\x80", 1); }, "class name is not valid UTF-8"},
    {"no servers", [](Model &m) { m.add_multiserver("S", 0); },
     "station \"S\": servers must be at least 1, not 0"},
    {"servers set to -1", [](Model &m) { m.set_servers(0, -1); },
     "station \"Q\": servers must be at least 1, not -1"},
    {"servers at a delay station", [](Model &m) { m.set_servers(2, 2); },
     "station \"D\" is a delay station: it has no servers to vary"},
    {"no servers at a delay station", [](Model &m) { m.set_servers(2, 0); },
     "station \"D\": servers must be at least 1, not 0"},
    {"servers at a load-dependent station",
     [](Model &m) {
       m.add_load_dependent("L", {1, 2});
       m.set_servers(3, 4);
     },
     "station \"L\" is load-dependent: its rates, not servers, set its speed"},
    {"servers after rates", [](Model &m) {
       // After set_rates the station counts as load-dependent, so it refuses a server count even
       // though it was built as a multi-server station.
       m.set_rates(1, {1, 2});
       m.set_servers(1, 1);
     },
     "station \"M\" is load-dependent: its rates, not servers, set its speed"},
    {"no rates", [](Model &m) { m.add_load_dependent("L", {}); },
     "station \"L\": the list of rate multipliers is empty"},
    {"zero rate",
     [](Model &m) {
       // The message counts rates from 1, so the zero in second place is reported as r(2).
       m.add_load_dependent("L", {1, 0});
     },
     "station \"L\": rate multiplier r(2) must be a finite number > 0, not 0"},
    {"NaN rate", [](Model &m) { m.set_rates(1, {nan_}); },
     "station \"M\": rate multiplier r(1) must be a finite number > 0, not nan"},
    {"negative population", [](Model &m) { m.add_closed("d", -1); },
     "class \"d\": population must be a finite number >= 0, not -1"},
    {"infinite population", [](Model &m) { m.set_population(0, inf_); },
     "class \"c\": population must be a finite number >= 0, not inf"},
    {"NaN think time", [](Model &m) { m.add_closed("d", 1, nan_); },
     "class \"d\": think time must be a finite number >= 0, not nan"},
    {"negative think time", [](Model &m) { m.set_think_time(0, -0.5); },
     "class \"c\": think time must be a finite number >= 0, not -0.5"},
    {"negative arrival rate", [](Model &m) { m.add_open("p", -2); },
     "class \"p\": arrival rate must be a finite number >= 0, not -2"},
    {"infinite arrival rate", [](Model &m) { m.set_arrival_rate(1, inf_); },
     "class \"o\": arrival rate must be a finite number >= 0, not inf"},
    {"population of an open class", [](Model &m) { m.set_population(1, 3); },
     "class \"o\" is open: it has no population"},
    {"think time of an open class", [](Model &m) { m.set_think_time(1, 3); },
     "class \"o\" is open: it has no think time"},
    {"arrival rate of a closed class", [](Model &m) { m.set_arrival_rate(0, 3); },
     "class \"c\" is closed: it has no arrival rate"},
    {"negative demand", [](Model &m) { m.set_demand(0, 0, -1); },
     "station \"Q\", class \"c\": demand must be a finite number >= 0, not -1"},
    {"NaN visits", [](Model &m) { m.set_visits("D", "o", nan_, 1); },
     "station \"D\", class \"o\": visits must be a finite number >= 0, not nan"},
    {"infinite service time", [](Model &m) { m.set_visits(2, 1, 1, inf_); },
     "station \"D\", class \"o\": service time must be a finite number >= 0, not inf"},
    {"negative service time", [](Model &m) { m.set_service_time(0, 1, -0.25); },
     "station \"Q\", class \"o\": service time must be a finite number >= 0, not -0.25"},
    {"negative round visits", [](Model &m) { m.set_visits(0, 1, -20, 1); },
     "station \"Q\", class \"o\": visits must be a finite number >= 0, not -20"},
    {"overflowing demand", [](Model &m) { m.set_visits(0, 0, 1e200, 1e200); },
     "station \"Q\", class \"c\": demand (visits × service time) is not finite"},
    {"unknown station", [](Model &m) { m.set_demand("Disk", "c", 1); }, "unknown station \"Disk\""},
    {"unknown class", [](Model &m) { m.set_demand("Q", "batch", 1); }, "unknown class \"batch\""},
    {"station index", [](Model &m) { m.set_demand(3, 0, 1); },
     "station index 3 is out of range (3 stations)"},
    {"class index", [](Model &m) { m.set_visits(0, 2, 1, 1); },
     "class index 2 is out of range (2 classes)"},
    {"what-if class index", [](Model &m) { m.set_population(5, 1); },
     "class index 5 is out of range (2 classes)"},
    {"what-if station index", [](Model &m) { m.set_rates(9, {1}); },
     "station index 9 is out of range (3 stations)"},
    {"class without demand",
     [](Model &m) {
       m.add_closed("idle", 1);
       // Setting a demand of zero is allowed but does not count as a demand, so the class is
       // refused as if it had no entry.
       m.set_demand(0, 2, 0);
     },
     "class \"idle\" has no demand at any station"},
};

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique.
// "servers set to -1" becomes servers_set_to__1; two descriptions that differ only in punctuation
// would collide.
INSTANTIATE_TEST_SUITE_P(Table, Refusals, ::testing::ValuesIn(refusals), [](const auto &info) {
  std::string name = info.param.what;
  for (char &ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

TEST(Model, EmptyModelsAreRefusedByName) {
  Model none("empty");
  EXPECT_THROW(
      {
        try {
          none.validate();
        } catch (const Error &e) {
          EXPECT_STREQ(e.what(), "model \"empty\" has no stations");
          // Thrown again so that EXPECT_THROW sees it. The inner handler checks the text but would
          // pass silently if validate threw nothing; the outer check catches that case.
          throw;
        }
      },
      Error);
  // With a station present, the missing classes are reported. The empty model above lacked both
  // and named the stations, so stations are checked first.
  none.add_queue("Q");
  try {
    none.validate();
    FAIL();
  } catch (const Error &e) {
    EXPECT_STREQ(e.what(), "model \"empty\" has no classes");
  }
}

TEST(Model, AMultiServerStationIgnoresClassesThatDoNotVisitIt) {
  Model m = base();
  m.set_visits(1, 1, 0, 0.25);  // no demand there: its service time does not matter
  EXPECT_NO_THROW(m.validate());
}

// Only the exact method refuses them (test_seidmann.cpp); the others
// approximate.
TEST(Model, AMultiServerStationWhoseClassesDifferInServiceTimeIsAModel) {
  Model m = base();
  // 2 visits of 0.25 keep the demand at 0.5, equal to that of class c. Only the service times
  // differ, 0.25 against 0.5, and validation accepts that.
  m.set_visits(1, 1, 2, 0.25);
  EXPECT_NO_THROW(m.validate());
}

// Callers may catch the engine's errors as std::runtime_error without naming the engine's own
// type.
TEST(Model, ErrorIsARuntimeError) {
  Model m;
  EXPECT_THROW(m.station_index("x"), std::runtime_error);
}

}  // namespace
