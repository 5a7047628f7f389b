// test_open.cpp - open networks: the reference model with a three-server
// station, each station kind against its closed form, the load-dependent
// station against the equivalent multi-server and queue, and the refusal
// of saturated stations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "reference.h"
#include "vorn_engine.h"

namespace {

using reference::near;
using vorn::Error;
using vorn::Model;

TEST(OpenReference, ThreeServerStationAgreesWithTheWorkedFigures) {
  reference::expect_figures(reference::find("open_three_server"), 1e-12);
}

// One open class of rate 2 at a queue (0.3), a delay (1.5) and a
// two-server station (0.4 per visit, 2 visits).
Model three_kinds() {
  Model m("kinds");
  m.add_queue("Q");
  m.add_delay("D");
  m.add_multiserver("M", 2);
  m.add_open("o", 2);
  m.set_demand(0, 0, 0.3);
  m.set_demand(1, 0, 1.5);
  m.set_visits(2, 0, 2, 0.4);
  return m;
}

TEST(Open, EachStationKindFollowsItsClosedForm) {
  vorn::Result r = vorn::solve(three_kinds());
  // M/M/1: D / (1 - U).
  EXPECT_TRUE(near(r.residence_time(0, 0), 0.3 / (1 - 0.6), 1e-15));
  EXPECT_TRUE(near(r.utilization(0, 0), 0.6, 1e-15));
  // Delay: the demand, whatever the load.
  EXPECT_EQ(r.residence_time(0, 1), 1.5);
  EXPECT_TRUE(near(r.queue_length(0, 1), 3.0, 1e-15));
  // M/M/2 with a = 1.6 (u = 0.8): C = 2 u^2 / (1 + u) ... per visit S + C S / (2 (1 - u)).
  double u = 0.8, C = 2 * u * u / (1 + u);
  EXPECT_TRUE(near(r.residence_time(0, 2), 2 * (0.4 + C * 0.4 / (2 * (1 - u))), 1e-14));
  EXPECT_TRUE(near(r.utilization(0, 2), 0.8, 1e-15));
  EXPECT_TRUE(near(r.throughput(0, 2), 4.0, 1e-15));
  EXPECT_EQ(r.method, vorn::Method::Exact);
}

TEST(Open, LoadDependentStationMatchesTheStationItDescribes) {
  Model multi = three_kinds();
  Model rates = three_kinds();
  rates.set_rates(2, {1, 2});  // r(n) = min(n, 2)
  rates.set_rates(0, {1});     // a queue
  vorn::Result a = vorn::solve(multi), b = vorn::solve(rates);
  for (std::size_t k = 0; k < 3; k++) {
    EXPECT_TRUE(near(b.residence_time(0, k), a.residence_time(0, k), 1e-13)) << k;
    EXPECT_TRUE(near(b.queue_length(0, k), a.queue_length(0, k), 1e-13)) << k;
  }
  // Busy probability of M/M/2 at u: 1 - P0, P0 = (1 - u) / (1 + u).
  EXPECT_TRUE(near(b.utilization(0, 2), 1 - 0.2 / 1.8, 1e-14));
  EXPECT_TRUE(near(b.utilization(0, 0), 0.6, 1e-15));
}

TEST(Open, LoadDependentClassesShareByTheirLoad) {
  // Rates 1, 1.5, 2 (then 2): birth-death by hand with load 1.2.
  Model m("ld");
  m.add_load_dependent("L", {1, 1.5, 2});
  m.add_open("a", 1);
  m.add_open("b", 2);
  m.set_demand(0, 0, 0.4);
  m.set_demand(0, 1, 0.4);
  vorn::Result r = vorn::solve(m);
  double rho = 1.2, w1 = rho, w2 = w1 * rho / 1.5, w3 = w2 * rho / 2, a = rho / 2;
  double total = 1 + w1 + w2 + w3 / (1 - a);
  double mean = w1 + 2 * w2 + w3 * (3 / (1 - a) + a / ((1 - a) * (1 - a)));
  double Q = mean / total;
  EXPECT_TRUE(near(r.stations[0].queue_length, Q, 1e-14));
  EXPECT_TRUE(near(r.queue_length(0, 0), Q / 3, 1e-14));
  EXPECT_TRUE(near(r.queue_length(1, 0), 2 * Q / 3, 1e-14));
  EXPECT_TRUE(near(r.classes[0].response_time, Q / 3, 1e-14));  // rate 1
  EXPECT_TRUE(near(r.stations[0].utilization, 1 - 1 / total, 1e-14));
  EXPECT_TRUE(near(r.utilization(1, 0), 2 * (1 - 1 / total) / 3, 1e-14));
}

TEST(Open, ZeroArrivalRateGivesTheResponseAJobWouldSee) {
  Model m = three_kinds();
  m.add_open("quiet", 0);
  m.set_demand(0, 1, 0.1);
  m.add_load_dependent("L", {2, 4});
  m.set_demand(3, 1, 1);
  vorn::Result r = vorn::solve(m);
  EXPECT_EQ(r.classes[1].throughput, 0);
  EXPECT_EQ(r.classes[1].jobs, 0);
  EXPECT_TRUE(near(r.residence_time(1, 0), 0.1 / 0.4, 1e-15));
  EXPECT_TRUE(near(r.residence_time(1, 3), 0.5, 1e-15));  // alone: 1 / r(1)
}

TEST(Open, ManyServersStayFinite) {
  Model m("big");
  m.add_multiserver("pool", 5000);
  m.add_load_dependent("farm", std::vector<double>(3000, 1.0));
  m.set_rates(1, [] {
    std::vector<double> r;
    for (int n = 1; n <= 3000; n++) r.push_back(n);
    return r;
  }());
  m.add_open("o", 4000);
  m.set_demand(0, 0, 1.2);  // 4800 of 5000 servers busy
  m.set_demand(1, 0, 0.7);  // 2800 of 3000
  vorn::Result r = vorn::solve(m);
  EXPECT_TRUE(near(r.utilization(0, 0), 0.96, 1e-14));
  EXPECT_GT(r.residence_time(0, 0), 1.2);
  EXPECT_LT(r.residence_time(0, 0), 1.3);
  EXPECT_GT(r.residence_time(0, 1), 0.7);
  EXPECT_LT(r.residence_time(0, 1), 0.8);
}

struct Saturation {
  const char *name;
  double rate;
  const char *message;
};

class Saturated : public ::testing::TestWithParam<Saturation> {};

// Queue Q of demand 0.5, two-server M of demand 1, load-dependent L of
// rates 1, 3 (demand 0.75), delay D of demand 100: each case's rate
// saturates one of them first.
TEST_P(Saturated, IsRefusedWithItsNameAndUtilization) {
  Model m("sat");
  m.add_queue("Q");
  m.add_multiserver("M", 2);
  m.add_load_dependent("L", {1, 3});
  m.add_delay("D");
  m.add_open("o", GetParam().rate);
  m.set_demand(0, 0, 0.5);
  m.set_demand(1, 0, 1);
  m.set_demand(2, 0, 0.75);
  m.set_demand(3, 0, 100);
  try {
    vorn::solve(m);
    FAIL() << "solved";
  } catch (const Error &e) {
    EXPECT_STREQ(e.what(), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stations, Saturated,
    ::testing::Values(
        Saturation{
            "queue_at_exactly_100_percent", 2,
            "station \"Q\" is saturated by the open classes: utilization 1 (it must stay below 1)"},
        Saturation{"queue", 2.5,
                   "station \"Q\" is saturated by the open classes: utilization 1.25 (it must stay "
                   "below 1)"}));

TEST(Open, SaturationOfEachKindIsNamed) {
  struct Case {
    int kind;
    const char *message;
  } cases[] = {
      {1,
       "station \"S\" is saturated by the open classes: utilization 1 per server (it must stay below "
       "1)"},
      {2,
       "station \"S\" is saturated by the open classes: utilization 1.5 of its highest rate (it must "
       "stay below 1)"},
  };
  for (const Case &c : cases) {
    Model m("sat");
    if (c.kind == 1) m.add_multiserver("S", 3);
    if (c.kind == 2) m.add_load_dependent("S", {1, 2});
    m.add_open("o", 3);
    m.set_demand(0, 0, 1);
    try {
      vorn::solve(m);
      ADD_FAILURE() << "solved";
    } catch (const Error &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(Open, AStationOfABillionServersIsADelay) {
  Model m("cloud");
  m.add_multiserver("lambda", 1000000000);
  m.add_open("calls", 5000);
  m.set_demand(0, 0, 0.2);
  vorn::Result r = vorn::solve(m);
  EXPECT_EQ(r.residence_time(0, 0), 0.2);
  EXPECT_TRUE(near(r.utilization(0, 0), 1e-6, 1e-15));
}

TEST(Open, ADelayNeverSaturates) {
  Model m("delay");
  m.add_delay("think");
  m.add_open("o", 1e6);
  m.set_demand(0, 0, 1e3);
  vorn::Result r = vorn::solve(m);
  EXPECT_EQ(r.residence_time(0, 0), 1e3);
  EXPECT_EQ(r.queue_length(0, 0), 1e9);
}

}  // namespace
