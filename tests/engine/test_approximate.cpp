// test_approximate.cpp - what Bard–Schweitzer and Linearizer share:
// convergence judged over every class, the pass cap and its refusal,
// classes of population 0, populations so large that a figure overflows,
// and the stations they refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vorn_engine.h"

namespace {

using vorn::Method;
using vorn::Model;
using vorn::Options;
using vorn::Result;

struct Approximation {
  Method method;
  const char *label;  // as messages name it
};

class Approximate : public testing::TestWithParam<Approximation> {
 protected:
  Result solve(const Model &model, long max_passes = 100000) const {
    Options options;
    options.method = GetParam().method;
    options.max_passes = max_passes;
    return vorn::solve(model, options);
  }

  std::string refusal(const Model &model, long max_passes = 100000) const {
    try {
      solve(model, max_passes);
    } catch (const vorn::Error &e) {
      return e.what();
    }
    return "(solved)";
  }

  std::string label() const { return GetParam().label; }
};

// "early" spreads 50 jobs over two nearly balanced stations and needs many
// passes; "last" is alone at its station and settles in two.  A solver
// that watched only the last class would stop with "early" above its
// bound of 1 / 1.0.
Model last_class_settles_first(bool last_first = false) {
  Model m("last class settles first");
  m.add_queue("S");
  m.add_queue("T");
  m.add_queue("B");
  auto add_early = [&] {
    m.add_closed("early", 50, 0);
    m.set_demand("S", "early", 1.0);
    m.set_demand("T", "early", 0.9);
  };
  auto add_last = [&] {
    m.add_closed("last", 1, 0);
    m.set_demand("B", "last", 1.0);
  };
  if (last_first) {
    add_last();
    add_early();
  } else {
    add_early();
    add_last();
  }
  return m;
}

TEST_P(Approximate, EarlierClassStillMovingKeepsThePassesGoing) {
  const Result r = solve(last_class_settles_first());
  EXPECT_GT(r.passes, 10);
  EXPECT_LE(r.tolerance_reached, Options{}.tolerance);
  EXPECT_LE(r.classes[0].throughput, 1.0);
  EXPECT_GT(r.classes[0].throughput, 0.99);
  EXPECT_LE(r.stations[0].utilization, 1.0);
  EXPECT_DOUBLE_EQ(r.classes[1].throughput, 1.0);

  // The class order changes nothing but the order of the rows.
  const Result swapped = solve(last_class_settles_first(true));
  EXPECT_NEAR(swapped.classes[1].throughput, r.classes[0].throughput, 1e-9);
  EXPECT_NEAR(swapped.queue_length(1, 0), r.queue_length(0, 0), 1e-8);
  EXPECT_NEAR(swapped.queue_length(1, 1), r.queue_length(0, 1), 1e-8);
}

TEST_P(Approximate, PassCapReachedIsRefusedWithWhereTheChangeWas) {
  EXPECT_EQ(refusal(last_class_settles_first(), 2),
            label() +
                " reached its cap of 2 passes: the queue length of class 'early' at station 'T'"
                " still changed by 0.0530878 (tolerance 1e-10)");
}

TEST_P(Approximate, PassCapOfThePassesNeededIsEnough) {
  const Model model = last_class_settles_first();
  const long needed = solve(model).passes;
  EXPECT_EQ(solve(model, needed).passes, needed);
  EXPECT_EQ(refusal(model, needed - 1).rfind(label() + " reached its cap of " +
                                                 std::to_string(needed - 1) + " passes: ",
                                             0),
            0u);
}

TEST_P(Approximate, ClassOfPopulationZeroHasNoJobsAndChangesNothing) {
  Model with_idle = last_class_settles_first();
  const std::size_t idle = with_idle.add_closed("idle", 0, 2);
  with_idle.set_demand("S", "idle", 0.5);
  with_idle.set_demand("B", "idle", 0.5);
  const Result r = solve(with_idle);
  const Result without = solve(last_class_settles_first());
  EXPECT_EQ(r.classes[idle].throughput, 0.0);
  EXPECT_EQ(r.classes[idle].jobs, 0.0);
  for (std::size_t k = 0; k < 3; k++) {
    EXPECT_EQ(r.queue_length(idle, k), 0.0);
    EXPECT_EQ(r.utilization(idle, k), 0.0);
    EXPECT_DOUBLE_EQ(r.stations[k].queue_length, without.stations[k].queue_length);
  }
  for (std::size_t c = 0; c < 2; c++)
    EXPECT_DOUBLE_EQ(r.classes[c].throughput, without.classes[c].throughput);
  // A job of the empty class would find the queues of the others.
  EXPECT_NEAR(r.classes[idle].response_time,
              0.5 * (1 + without.stations[0].queue_length) +
                  0.5 * (1 + without.stations[2].queue_length),
              1e-8);
}

TEST_P(Approximate, HugePopulationGivesFiniteFigures) {
  Model m("huge population");
  m.add_queue("S");
  m.add_queue("T");
  m.add_delay("L");
  m.add_closed("many", 1e300, 1);
  m.add_closed("few", 3, 0);
  m.set_demand("S", "many", 1.0);
  m.set_demand("T", "many", 0.5);
  m.set_demand("L", "many", 0.5);
  m.set_demand("T", "few", 0.5);
  const Result r = solve(m);
  EXPECT_NEAR(r.classes[0].throughput, 1.0, 1e-9);
  EXPECT_NEAR(r.classes[0].jobs, 1e300, 1e291);
  for (double v : r.queue_length.values) EXPECT_TRUE(std::isfinite(v));
  for (double v : r.residence_time.values) EXPECT_TRUE(std::isfinite(v));
  for (const vorn::ClassResult &c : r.classes) EXPECT_TRUE(std::isfinite(c.response_time));
}

TEST_P(Approximate, PopulationThatOverflowsIsRefusedNamingClassAndFigure) {
  Model m("overflow");
  m.add_queue("S");
  m.add_closed("a", 1e308, 0);
  m.add_closed("b", 1e308, 0);
  m.set_demand("S", "a", 1.0);
  m.set_demand("S", "b", 1.0);
  EXPECT_EQ(refusal(m),
            "class 'a': " + label() + "'s response time is not finite (population 1e+308)");
}

TEST_P(Approximate, LoadDependentStationIsRefusedNamingIt) {
  Model m("load-dependent");
  m.add_queue("CPU");
  m.add_load_dependent("Disk", {1, 1.8});
  m.add_closed("users", 4, 1);
  m.set_demand("CPU", "users", 0.2);
  m.set_demand("Disk", "users", 0.3);
  EXPECT_EQ(refusal(m), "station 'Disk', class 'users': " + label() +
                            " does not solve load-dependent stations (only the exact method does)");
}

TEST_P(Approximate, OptionsOutOfRangeAreRefused) {
  const Model model = last_class_settles_first();
  struct Case {
    long max_passes;
    double tolerance;
    std::string message;
  };
  const Case cases[] = {
      {0, 1e-10, ": the pass cap must be at least 1, not 0"},
      {-5, 1e-10, ": the pass cap must be at least 1, not -5"},
      {100, -1e-3, ": the tolerance must be a finite number >= 0, not -0.001"},
      {100, std::nan(""), ": the tolerance must be a finite number >= 0, not nan"},
      {100, INFINITY, ": the tolerance must be a finite number >= 0, not inf"},
  };
  for (const Case &c : cases) {
    Options options;
    options.method = GetParam().method;
    options.max_passes = c.max_passes;
    options.tolerance = c.tolerance;
    try {
      vorn::solve(model, options);
      ADD_FAILURE() << "solved: " << c.message;
    } catch (const vorn::Error &e) {
      EXPECT_EQ(e.what(), label() + c.message);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, Approximate,
                         testing::Values(Approximation{Method::Schweitzer, "Bard-Schweitzer"},
                                         Approximation{Method::Linearizer, "Linearizer"}),
                         [](const testing::TestParamInfo<Approximation> &info) {
                           return std::string(vorn::method_name(info.param.method));
                         });

}  // namespace
