// test_results.cpp - a Result read by name and by checked index: every
// figure by name is the one at its indexes, a name the result lacks and an
// index past a table are refused, never read; and a priority method asked
// of a model without a priority station says, in the result, what it did.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "vorn_engine.h"

namespace {

using vorn::Model;
using vorn::Result;

// Two closed classes and an open one at a queue, a delay and two servers.
Model mixed() {
  // The open class loads the CPU by 0.5 * 0.2 = 0.1 and each Disk server by 0.5 * 0.3 / 2 = 0.075,
  // so the model is far from saturation and can be solved. Three classes at three stations make 2
  // the last valid index either way, which the refusals below depend on.
  Model m("mixed");
  m.add_queue("CPU");
  m.add_delay("Think");
  m.add_multiserver("Disk", 2);
  m.add_closed("users", 3, 1);
  m.add_closed("batch", 2);
  m.add_open("web", 0.5);
  for (std::size_t k = 0; k < 3; k++)
    for (std::size_t c = 0; c < 3; c++) m.set_demand(k, c, 0.1 + 0.05 * static_cast<double>(k + c));
  return m;
}

TEST(Results, EveryFigureByNameIsTheOneAtItsIndexes) {
  const Result r = vorn::solve(mixed());
  for (std::size_t c = 0; c < r.classes.size(); c++) {
    const std::string &cls = r.classes[c].name;
    EXPECT_EQ(r.class_index(cls), c);
    // Comparing addresses shows that the lookup gives the result's own entry, not a copy with
    // equal figures.
    EXPECT_EQ(&r.class_named(cls), &r.classes[c]);
    for (std::size_t k = 0; k < r.stations.size(); k++) {
      const std::string &station = r.stations[k].name;
      EXPECT_EQ(r.station_index(station), k);
      EXPECT_EQ(&r.station_named(station), &r.stations[k]);
      for (const vorn::Table *t : {&r.utilization, &r.queue_length, &r.residence_time, &r.throughput})
        EXPECT_EQ(r.at(*t, cls, station), (*t)(c, k)) << cls << " at " << station;
    }
  }
}

// Runs one read and returns the message it was refused with. A read that goes through returns
// "read", which matches no expected message, so the caller's comparison fails. The kind is checked
// with EXPECT, which does not stop the function, so the message still gets back.
std::string refusal(const std::function<void()> &read) {
  try {
    read();
  } catch (const vorn::Error &e) {
    EXPECT_EQ(e.kind(), vorn::ErrorKind::Request) << e.what();
    return e.what();
  }
  return "read";
}

TEST(Results, ANameOrIndexTheResultLacksIsRefused) {
  const Result r = vorn::solve(mixed());
  // The lambdas hold r by reference, which is sound because r outlives the table. Index 3 is the
  // first past the end, and the row with both indexes wrong expects both in its message.
  const struct {
    const char *what;
    std::function<void()> read;
    const char *message;
  } cases[] = {
      {"an unknown class", [&] { r.class_named("nobody"); }, "the result has no class \"nobody\""},
      {"an unknown station", [&] { r.station_index("Tape"); }, "the result has no station \"Tape\""},
      {"a station's name as a class's", [&] { r.at(r.utilization, "CPU", "CPU"); },
       "the result has no class \"CPU\""},
      {"both indexes past the table", [&] { r.utilization(5, 99); },
       "class 5, station 99 is out of range of a table of 3 classes at 3 stations"},
      {"the class past the table", [&] { r.queue_length(3, 0); },
       "class 3, station 0 is out of range of a table of 3 classes at 3 stations"},
      {"the station past the table", [&] { r.throughput(0, 3); },
       "class 0, station 3 is out of range of a table of 3 classes at 3 stations"},
  };
  for (const auto &c : cases) EXPECT_EQ(refusal(c.read), c.message) << c.what;
  // The reads above go through a const Result; this checks the same refusal on a table that can be
  // written, before the assignment takes place.
  vorn::Table writable(2, 2);
  EXPECT_EQ(refusal([&] { writable(2, 0) = 1; }),
            "class 2, station 0 is out of range of a table of 2 classes at 2 stations");
}

TEST(Results, APriorityMethodWithoutAPriorityStationSaysHowItSolved) {
  const Model m = mixed();
  const Result automatic = vorn::solve(m);
  // AUTO leaves no note of its own here, so the single note expected below comes from asking for a
  // priority method.
  EXPECT_TRUE(automatic.notes.empty());
  for (vorn::Method method : {vorn::Method::ShadowServer, vorn::Method::ChandyLakshmi}) {
    vorn::Options options;
    options.method = method;
    const Result r = vorn::solve(m, options);
    EXPECT_EQ(r.method, automatic.method);
    // The values are compared exactly, without a tolerance, since the fallback must take the same
    // path as AUTO.
    EXPECT_EQ(r.queue_length.values, automatic.queue_length.values);
    // ASSERT, because the next check reads notes[0] and must not run on an empty list.
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], std::string(vorn::method_name(method)) +
                              " is for priority stations and the model has none: solved as "
                              "AUTO solves it, by EXACT");
  }
  // The counterpart: once a priority station exists, visited here by 'users' alone, the method
  // applies and the note must be gone.
  Model priority = mixed();
  priority.add_preemptive_resume("P");
  priority.set_demand("P", "users", 0.1);
  vorn::Options sca;
  sca.method = vorn::Method::ShadowServer;
  EXPECT_TRUE(vorn::solve(priority, sca).notes.empty());
}

}  // namespace
