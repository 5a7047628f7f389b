// test_mixed.cpp - open and closed classes together: the reference model,
// the decomposition's limits (no open load, no closed jobs), stations
// only one side visits, and the refused shared multi-server and
// load-dependent stations.
#include <gtest/gtest.h>

#include "reference.h"
#include "vorn_engine.h"

namespace {

using reference::near;
using vorn::Error;
using vorn::Model;

TEST(MixedReference, AgreesWithPublishedFigures) {
  reference::expect_figures(reference::find("mixed"), 1e-12);
}

TEST(Mixed, AnOpenClassWithoutArrivalsLeavesTheClosedSolution) {
  Model mixed = reference::mixed();
  mixed.set_arrival_rate(0, 0);
  Model closed("closed");
  for (const char *name : {"s1", "s2", "s3"}) closed.add_queue(name);
  closed.add_closed("c2", 3);
  closed.add_closed("c3", 2);
  reference::set_rows(closed, {{0.1, 0.3, 0.5}, {0.3, 0.1, 0.2}});
  vorn::Result a = vorn::solve(mixed), b = vorn::solve(closed);
  for (std::size_t c = 0; c < 2; c++) {
    EXPECT_EQ(a.classes[c + 1].throughput, b.classes[c].throughput);
    for (std::size_t k = 0; k < 3; k++) EXPECT_EQ(a.queue_length(c + 1, k), b.queue_length(c, k));
  }
  // The open class would see the closed queue: D (1 + Q_closed).
  EXPECT_TRUE(near(a.residence_time(0, 1), 0.4 * (1 + b.stations[1].queue_length), 1e-15));
}

// Open class o and closed class c; station kinds vary per case.
Model two_sided() {
  Model m("two-sided");
  m.add_queue("Q");
  m.add_multiserver("M", 2);
  m.add_load_dependent("L", {1, 1.8});
  m.add_delay("D");
  m.add_open("o", 0.5);
  m.add_closed("c", 4, 1);
  return m;
}

TEST(Mixed, StationsVisitedByOneSideOnlyAreSolved) {
  Model m = two_sided();
  m.set_demand("Q", "o", 0.4);
  m.set_demand("Q", "c", 0.2);
  m.set_demand("M", "o", 1.0);  // open only
  m.set_demand("L", "c", 0.3);  // closed only
  m.set_demand("D", "o", 2);
  m.set_demand("D", "c", 2);
  vorn::Result r = vorn::solve(m);

  Model open_alone("open");
  open_alone.add_multiserver("M", 2);
  open_alone.add_open("o", 0.5);
  open_alone.set_demand(0, 0, 1.0);
  vorn::Result o = vorn::solve(open_alone);
  EXPECT_EQ(r.residence_time(0, 1), o.residence_time(0, 0));
  EXPECT_EQ(r.utilization(0, 1), o.utilization(0, 0));
  EXPECT_EQ(r.residence_time(0, 3), 2);
  EXPECT_EQ(r.residence_time(1, 3), 2);
  // The closed class alone with its queue demand inflated by 1 / (1 - 0.2).
  Model closed_alone("closed");
  closed_alone.add_queue("Q");
  closed_alone.add_load_dependent("L", {1, 1.8});
  closed_alone.add_delay("D");
  closed_alone.add_closed("c", 4, 1);
  closed_alone.set_demand(0, 0, 0.2 / 0.8);
  closed_alone.set_demand(1, 0, 0.3);
  closed_alone.set_demand(2, 0, 2);
  vorn::Result c = vorn::solve(closed_alone);
  EXPECT_TRUE(near(r.classes[1].throughput, c.classes[0].throughput, 1e-15));
  EXPECT_TRUE(near(r.utilization(1, 0), c.classes[0].throughput * 0.2, 1e-15));
  EXPECT_TRUE(near(r.utilization(1, 2), c.utilization(0, 1), 1e-15));
  EXPECT_TRUE(near(r.residence_time(0, 0), 0.4 * (1 + c.queue_length(0, 0)) / 0.8, 1e-15));
}

TEST(Mixed, SharedMultiServerAndLoadDependentStationsAreRefusedByName) {
  for (const char *station : {"M", "L"}) {
    Model m = two_sided();
    m.set_demand("Q", "o", 0.1);
    m.set_demand("Q", "c", 0.1);
    m.set_demand(station, "o", 0.2);
    m.set_demand(station, "c", 0.2);
    try {
      vorn::solve(m);
      ADD_FAILURE() << station;
    } catch (const Error &e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("station '") + station + "': a " +
                    (station[0] == 'M' ? "multi-server" : "load-dependent") +
                    " station visited by both open and closed classes is not solved");
    }
  }
}

TEST(Mixed, TheOpenLoadSaturatingAStationIsRefused) {
  Model m = reference::mixed();
  m.set_arrival_rate(0, 2.5);  // 2.5 × 0.4 at s2
  try {
    vorn::solve(m);
    FAIL();
  } catch (const Error &e) {
    EXPECT_STREQ(
        e.what(),
        "station 's2' is saturated by the open classes: utilization 1 (it must stay below 1)");
  }
}

}  // namespace
