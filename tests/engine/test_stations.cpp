// test_stations.cpp - what each kind of station answers the solvers: its
// rates and where they vary, when it acts as a delay, and the open-model
// stretch, checked across kinds that must agree (one server of any kind
// is M/M/1; two servers are the load-dependent rates 1, 2).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "solvers.h"
#include "stations.h"
#include "vorn_engine.h"

namespace {

using namespace vorn::detail;

// Stations: 0 queue, 1 delay, 2 three servers, 3 rates 1, 2, 2.5, 2.5,
// 4 one server, 5 rates 1 (one server as load-dependent), 6 rates 1, 2,
// 7 rates 2, 1, 3 (falling at r(2)), 8 two servers.
Dense stations() {
  vorn::Model m("kinds");
  m.add_queue("queue");
  m.add_delay("delay");
  m.add_multiserver("three", 3);
  m.add_load_dependent("rising", {1, 2, 2.5, 2.5});
  m.add_multiserver("one", 1);
  m.add_load_dependent("constant", {1});
  m.add_load_dependent("like two", {1, 2});
  m.add_load_dependent("falling", {2, 1, 3});
  m.add_multiserver("two", 2);
  m.add_closed("c", 4);
  return flatten(m);
}

TEST(Stations, RateWithNJobs) {
  const Dense m = stations();
  const std::vector<std::vector<double>> rates = {
      {1, 1, 1, 1, 1}, {1, 2, 3, 4, 5}, {1, 2, 3, 3, 3}, {1, 2, 2.5, 2.5, 2.5}};
  for (std::size_t k = 0; k < rates.size(); k++)
    for (long n = 1; n <= 5; n++) EXPECT_EQ(rate_with(m, k, n), rates[k][n - 1]) << k << " " << n;
}

TEST(Stations, WhereTheRateVaries) {
  const Dense m = stations();
  // Trailing repeats and multipliers past the population do not count.
  EXPECT_EQ(varying_length(m, 0, 10), 1);
  EXPECT_EQ(varying_length(m, 1, 10), 1);
  EXPECT_EQ(varying_length(m, 2, 10), 3);
  EXPECT_EQ(varying_length(m, 2, 2), 2);
  EXPECT_EQ(varying_length(m, 3, 10), 3);
  EXPECT_EQ(varying_length(m, 5, 10), 1);
  // m servers vary only where more than m jobs may come.
  EXPECT_EQ(varying_rates(m, 2, 4), (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(varying_rates(m, 2, 3).empty());
  EXPECT_TRUE(varying_rates(m, 4, 4).empty());
  EXPECT_TRUE(varying_rates(m, 0, 4).empty());
  EXPECT_EQ(varying_rates(m, 3, 4), (std::vector<double>{1, 2, 2.5, 2.5}));
  EXPECT_EQ(falling_rate(m, 3), 0u);
  EXPECT_EQ(falling_rate(m, 7), 1u);
  EXPECT_EQ(falling_rate(m, 2), 0u);
}

TEST(Stations, ActsAsADelayWithNoMoreJobsThanServers) {
  const Dense m = stations();
  EXPECT_TRUE(acts_as_delay(m, 1, 100));
  EXPECT_TRUE(acts_as_delay(m, 2, 3));
  EXPECT_FALSE(acts_as_delay(m, 2, 3.5));
  EXPECT_FALSE(acts_as_delay(m, 0, 1));
  EXPECT_FALSE(acts_as_delay(m, 3, 1));  // rates are not servers
}

// Residence per unit of demand of an open job at utilization u.
double mm1(double u) { return 1 / (1 - u); }
double mm2(double load) {
  const double u = load / 2;
  return 1 / (1 - u * u);
}

TEST(Stations, OpenStretchAgreesAcrossKinds) {
  const Dense m = stations();
  for (double load : {0.0, 0.3, 0.9}) {
    EXPECT_DOUBLE_EQ(open_stretch(m, 0, load, 0).stretch, mm1(load));
    EXPECT_DOUBLE_EQ(open_stretch(m, 4, load, 0).stretch, mm1(load));
    EXPECT_DOUBLE_EQ(open_stretch(m, 5, load, 0).stretch, mm1(load));
    EXPECT_NEAR(open_stretch(m, 5, load, 0).busy, load, 1e-15);
    EXPECT_DOUBLE_EQ(open_stretch(m, 1, load, 0).stretch, 1);
  }
  for (double load : {0.0, 0.5, 1.9}) {
    EXPECT_DOUBLE_EQ(open_stretch(m, 8, load, 0).stretch, mm2(load));
    EXPECT_DOUBLE_EQ(open_stretch(m, 6, load, 0).stretch, mm2(load));
  }
  // Closed jobs present at a queue wait ahead of the open one.
  EXPECT_DOUBLE_EQ(open_stretch(m, 0, 0.5, 1.5).stretch, 5);
}

TEST(Stations, OpenCapacityIsTheHighestRate) {
  const Dense m = stations();
  EXPECT_EQ(open_capacity(m, 0), 1);
  EXPECT_EQ(open_capacity(m, 2), 3);
  EXPECT_EQ(open_capacity(m, 3), 2.5);
  EXPECT_FALSE(can_saturate(m, 1));
  EXPECT_TRUE(can_saturate(m, 3));
}

TEST(Stations, ClosedStretchSpansTheJobsPresent) {
  const Dense m = stations();
  const ClosedStretch three = closed_stretch(m, 2, 4);  // 1/1, 2/2, 3/3, then 4/3
  EXPECT_EQ(three.least, 1);
  EXPECT_EQ(three.largest, 4.0 / 3);
  EXPECT_EQ(three.capacity, 3);
  const ClosedStretch falling = closed_stretch(m, 7, 4);  // 1/2, 2/1, 3/3, 4/3
  EXPECT_EQ(falling.least, 0.5);
  EXPECT_EQ(falling.largest, 2);
  EXPECT_EQ(falling.capacity, 3);
  EXPECT_EQ(closed_stretch(m, 0, 4).largest, 4);
  EXPECT_EQ(closed_stretch(m, 1, 4).largest, 1);
  EXPECT_EQ(least_open_stretch(m, 7), 0.5);
}

// What the layers above the engine ask of a station (vorn_engine.h), for
// every kind, and that it is what the solvers read of the same station.
TEST(Stations, WhatTheLayersAboveAskOfEachKind) {
  vorn::Model model("kinds");
  model.add_queue("queue");
  model.add_delay("delay");
  model.add_multiserver("three", 3);
  model.add_multiserver("one", 1);
  model.add_load_dependent("rates", {1, 2});
  model.add_preemptive_resume("preemptive");
  model.add_head_of_line("head of line");
  model.add_closed("c", 4);
  struct Answers {
    bool delay, priority, load, several, saturates, walk;
    const char *refusal;
  };
  const Answers answers[] = {
      {false, false, false, false, true, true, ""},
      {true, false, false, false, false, true,
       "station \"delay\" is a delay station: it has no servers to vary"},
      {false, false, false, true, true, false, ""},
      {false, false, false, false, true, false, ""},
      {false, false, true, false, true, false,
       "station \"rates\" is load-dependent: its rates, not servers, set its speed"},
      {false, true, false, false, true, false,
       "station \"preemptive\" serves by priority: it has one server"},
      {false, true, false, false, true, false,
       "station \"head of line\" serves by priority: it has one server"},
  };
  const Dense m = flatten(model);
  for (std::size_t k = 0; k < model.station_count(); k++) {
    const vorn::Station &s = model.stations()[k];
    const Answers &a = answers[k];
    EXPECT_EQ(vorn::is_delay(s), a.delay) << s.name;
    EXPECT_EQ(vorn::serves_by_priority(s), a.priority) << s.name;
    EXPECT_EQ(vorn::varies_with_load(s), a.load) << s.name;
    EXPECT_EQ(vorn::has_several_servers(s), a.several) << s.name;
    EXPECT_EQ(vorn::can_saturate(s), a.saturates) << s.name;
    EXPECT_EQ(vorn::population_walk_takes(s), a.walk) << s.name;
    EXPECT_EQ(vorn::servers_refusal(s), a.refusal) << s.name;
    // As the solvers read the station.
    EXPECT_EQ(vorn::can_saturate(s), can_saturate(m, k)) << s.name;
    EXPECT_EQ(vorn::is_delay(s), acts_as_delay(m, k, 1e9)) << s.name;
    EXPECT_EQ(vorn::varies_with_load(s), utilization_is_busy_share(m, k)) << s.name;
    EXPECT_EQ(vorn::has_several_servers(s), !varying_rates(m, k, 1e9).empty() &&
                                                !vorn::varies_with_load(s))
        << s.name;
  }
}

}  // namespace
