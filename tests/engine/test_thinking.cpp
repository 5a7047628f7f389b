// test_thinking.cpp - a closed class with a think time and no demand at any
// station: all its jobs think, X = N / Z, and every other figure is the
// model's without it, to the last bit, whatever the method and the mix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn_engine.h"

namespace {

using vorn::Method;
using vorn::Model;

// Two closed classes and an open one at a queue, a delay and two servers.
Model busy_model(bool with_open) {
  Model m("busy");
  m.add_queue("CPU");
  m.add_delay("LAN");
  m.add_multiserver("Pool", 2);
  m.add_closed("users", 4, 1.5);
  m.add_closed("batch", 2);
  if (with_open) m.add_open("web", 0.5);
  m.set_demand("CPU", "users", 0.2);
  m.set_demand("LAN", "users", 0.1);
  m.set_demand("Pool", "users", 0.3);
  m.set_demand("CPU", "batch", 0.4);
  m.set_demand("Pool", "batch", 0.3);
  if (with_open) m.set_demand("CPU", "web", 0.3);
  return m;
}

// The same with a class of 3 jobs thinking 2 s between requests that need
// nothing of any station, added second.
Model with_thinker(const Model &base) {
  Model m("busy");
  for (const vorn::Station &s : base.stations()) {
    if (s.kind == vorn::StationKind::Delay) m.add_delay(s.name);
    else if (s.kind == vorn::StationKind::MultiServer) m.add_multiserver(s.name, s.servers);
    else m.add_queue(s.name);
  }
  const std::vector<vorn::Class> &classes = base.classes();
  for (std::size_t c = 0; c < classes.size(); c++) {
    if (c == 1) m.add_closed("reader", 3, 2.0);
    const vorn::Class &cls = classes[c];
    if (cls.kind == vorn::ClassKind::Open) m.add_open(cls.name, cls.arrival_rate);
    else m.add_closed(cls.name, cls.population, cls.think_time);
  }
  for (std::size_t k = 0; k < base.station_count(); k++)
    for (std::size_t c = 0; c < base.class_count(); c++)
      if (base.has_demand(k, c)) m.set_demand(k, c < 1 ? c : c + 1, base.demand(k, c));
  return m;
}

TEST(Thinking, AClassThatOnlyThinksLeavesTheOthersAsTheyWere) {
  for (bool with_open : {false, true})
    for (Method method : {Method::Exact, Method::Schweitzer, Method::Linearizer, Method::Auto}) {
      SCOPED_TRACE(std::string(vorn::method_name(method)) + (with_open ? " mixed" : " closed"));
      const Model base = busy_model(with_open);
      const vorn::Result alone = vorn::solve(base, {method});
      const vorn::Result r = vorn::solve(with_thinker(base), {method});
      ASSERT_EQ(r.classes.size(), alone.classes.size() + 1);
      const vorn::ClassResult &reader = r.classes[1];
      EXPECT_EQ(reader.name, "reader");
      EXPECT_EQ(reader.throughput, 3.0 / 2.0);
      EXPECT_EQ(reader.response_time, 0.0);
      EXPECT_EQ(reader.jobs, 0.0);
      for (std::size_t k = 0; k < r.stations.size(); k++) {
        EXPECT_EQ(r.queue_length(1, k), 0.0);
        EXPECT_EQ(r.utilization(1, k), 0.0);
        EXPECT_EQ(r.residence_time(1, k), 0.0);
        EXPECT_EQ(r.stations[k].queue_length, alone.stations[k].queue_length);
        EXPECT_EQ(r.stations[k].utilization, alone.stations[k].utilization);
        EXPECT_EQ(r.stations[k].residence_time, alone.stations[k].residence_time);
      }
      for (std::size_t c = 0; c < alone.classes.size(); c++) {
        const std::size_t at = c < 1 ? c : c + 1;
        EXPECT_EQ(r.classes[at].throughput, alone.classes[c].throughput);
        EXPECT_EQ(r.classes[at].response_time, alone.classes[c].response_time);
        for (std::size_t k = 0; k < r.stations.size(); k++)
          EXPECT_EQ(r.queue_length(at, k), alone.queue_length(c, k));
      }
      EXPECT_EQ(r.method, alone.method);
      EXPECT_EQ(r.passes, alone.passes);
    }
}

TEST(Thinking, AModelOfThinkersAloneNeedsNoSolver) {
  Model m("idle office");
  m.add_queue("CPU");
  m.add_closed("a", 4, 2.0);
  m.add_closed("b", 1, 0.5);
  const vorn::Result r = vorn::solve(m);
  EXPECT_EQ(r.method, Method::Exact);
  EXPECT_EQ(r.classes[0].throughput, 2.0);
  EXPECT_EQ(r.classes[1].throughput, 2.0);
  EXPECT_EQ(r.stations[0].utilization, 0.0);
  EXPECT_EQ(r.stations[0].queue_length, 0.0);
  // Its bounds: N / Z both ways.
  const vorn::ClassBounds b = vorn::bounds(m)[0];
  EXPECT_EQ(b.throughput_upper, 2.0);
  EXPECT_EQ(b.throughput_lower, 2.0);
  EXPECT_EQ(b.response_lower, 0.0);
}

// Without a think time there is nothing for its jobs to do.
TEST(Thinking, AClassWithNeitherDemandNorThinkTimeIsRefused) {
  Model m = busy_model(false);
  m.add_closed("idle", 1);
  try {
    vorn::solve(m);
    FAIL() << "solved";
  } catch (const vorn::Error &e) {
    EXPECT_STREQ(e.what(), "class \"idle\" has no demand at any station");
  }
}

}  // namespace
