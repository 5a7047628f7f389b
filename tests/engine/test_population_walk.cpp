// test_population_walk.cpp - the walk through every population of one
// closed class agrees with a solve at each population, and refuses what
// it cannot walk.
#include <gtest/gtest.h>

#include <random>

#include "vorn_engine.h"

namespace {

TEST(PopulationWalk, EveryPointAgreesWithASolveThere) {
  // The fixed seed repeats the same demands on each run, so a failing trial can be reproduced.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> demand(0.01, 1.0);
  for (int trial = 0; trial < 20; trial++) {
    vorn::Model m("walk");
    // Trials cycle through 1 to 4 stations. Odd trials, those with 2 or 4 stations, also get a
    // think time.
    const int stations = 1 + trial % 4;
    m.add_closed("c", 1, trial % 2 ? demand(rng) * 5 : 0);
    for (int k = 0; k < stations; k++) {
      const std::string name = k == 0 ? "q0" : k == 1 ? "d1" : k == 2 ? "q2" : "q3";
      // Only the second station is a delay, so the walk is tried with and without one.
      k == 1 ? m.add_delay(name) : m.add_queue(name);
      m.set_demand(static_cast<std::size_t>(k), 0, demand(rng));
    }
    // The model itself holds a population of 1; the walk's length comes from its argument alone.
    const std::vector<vorn::PopulationPoint> walk = vorn::population_walk(m, 60);
    ASSERT_EQ(walk.size(), 60u);
    for (long n : {1L, 2L, 17L, 60L}) {
      vorn::Model at = m;
      at.set_population(0, static_cast<double>(n));
      const vorn::Result r = vorn::solve(at);
      // Points start at population 1, so population n sits at index n - 1: 17 is walk[16].
      const vorn::PopulationPoint &p = walk[static_cast<std::size_t>(n - 1)];
      EXPECT_EQ(p.population, n);
      EXPECT_NEAR(p.throughput, r.classes[0].throughput, 1e-12 * r.classes[0].throughput);
      EXPECT_NEAR(p.response_time, r.classes[0].response_time, 1e-12 * r.classes[0].response_time);
      for (std::size_t k = 0; k < m.station_count(); k++) {
        EXPECT_NEAR(p.utilization[k], r.stations[k].utilization, 1e-12);
        // The tolerance grows with n because a queue can hold up to n jobs.
        EXPECT_NEAR(p.queue_length[k], r.stations[k].queue_length, 1e-12 * n);
      }
    }
  }
}

TEST(PopulationWalk, RefusesWhatItCannotWalk) {
  vorn::Model two("two");
  two.add_queue("q");
  two.add_closed("a", 2);
  two.add_closed("b", 2);
  two.set_demand("q", "a", 1);
  two.set_demand("q", "b", 1);
  vorn::Model multi("multi");
  multi.add_multiserver("m", 2);
  multi.add_closed("a", 2);
  multi.set_demand("m", "a", 1);
  vorn::Model fine("fine");
  fine.add_queue("q");
  fine.add_closed("a", 2);
  fine.set_demand("q", "a", 1);
  // Each model breaks one rule only: two has a second class, multi a multi-server station, and
  // fine is solvable, so that its population of 0 is the sole reason to refuse.
  const struct {
    const vorn::Model *model;
    long population;
    const char *message;
  } cases[] = {
      {&two, 4, "a population walk takes a model of one closed class"},
      {&multi, 4, "a population walk takes queues and delay stations only, not station \"m\""},
      {&fine, 0, "a population walk runs to a population of at least 1"},
  };
  for (const auto &c : cases) {
    try {
      vorn::population_walk(*c.model, c.population);
      ADD_FAILURE() << c.message;
    } catch (const vorn::Error &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
