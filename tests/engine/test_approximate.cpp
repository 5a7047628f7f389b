// test_approximate.cpp - what Bard–Schweitzer and Linearizer share:
// convergence judged over every class, the pass cap and its refusal,
// classes of population 0, populations so large that a figure overflows,
// the options they refuse, load-dependent stations, and the laws their
// solutions keep on random models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "random_models.h"
#include "reference.h"
#include "vorn_engine.h"

namespace {

using vorn::Method;
using vorn::Model;
using vorn::Options;
using vorn::Result;

struct Approximation {
  Method method;
  const char *label;  // as messages name it
  // How far above 100 % a station may come out.  Linearizer keeps a
  // saturated station within 1 as near as its rounds settle: a few 1e-11
  // over on the random models below, where the exact figure is 100.00 %.
  double utilization_slack;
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
                " reached its cap of 2 passes: the queue length of class \"early\" at station \"T\""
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
            "class \"a\": " + label() + "'s response time is not finite (population 1e+308)");
}

// Rates 1, 2, 3 are three servers: the same queues and response times,
// the utilization a busy probability instead of a per-server figure.
TEST_P(Approximate, LoadDependentStationWithServerRatesIsAMultiServerStation) {
  auto model = [](bool load_dependent) {
    Model m(load_dependent ? "rates" : "servers");
    m.add_queue("CPU");
    if (load_dependent) {
      m.add_load_dependent("Disks", {1, 2, 3});
    } else {
      m.add_multiserver("Disks", 3);
    }
    m.add_closed("users", 6, 1);
    m.add_closed("batch", 2);
    m.set_demand("CPU", "users", 0.2);
    m.set_demand("Disks", "users", 0.6);
    m.set_demand("CPU", "batch", 0.1);
    m.set_demand("Disks", "batch", 0.6);
    return m;
  };
  const Result rates = solve(model(true)), servers = solve(model(false));
  for (std::size_t c = 0; c < 2; c++) {
    EXPECT_DOUBLE_EQ(rates.classes[c].throughput, servers.classes[c].throughput);
    for (std::size_t k = 0; k < 2; k++)
      EXPECT_DOUBLE_EQ(rates.queue_length(c, k), servers.queue_length(c, k)) << c << "," << k;
  }
  // Busy with at least the load over the top rate, at most always.
  const double load = servers.stations[1].utilization * 3;
  EXPECT_GT(rates.stations[1].utilization, load / 3);
  EXPECT_LT(rates.stations[1].utilization, std::min(load, 1.0));
}

TEST_P(Approximate, LoadDependentStationWhoseRateFallsIsRefused) {
  Model m("thrashing");
  m.add_queue("CPU");
  m.add_load_dependent("Memory", {1, 1.8, 2.2, 1.5});
  m.add_closed("users", 4, 1);
  m.set_demand("CPU", "users", 0.2);
  m.set_demand("Memory", "users", 0.3);
  EXPECT_EQ(refusal(m), "station \"Memory\", class \"users\": " + label() +
                            " does not solve a load-dependent station whose rate falls as jobs "
                            "join (r(4) = 1.5 after r(3) = 2.2); only the exact method does");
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

// Laws that hold at every pass, converged or not: Little's law, forced
// flow, closed populations conserved, the utilization law; and what the fixed point
// keeps: no station above 100 % (per server), no residence time below the
// demand, throughputs within their asymptotic bounds.
void expect_laws(const Model &m, const Result &r, double utilization_slack) {
  const double tol = 1e-12;
  const std::vector<vorn::ClassBounds> bounds = vorn::bounds(m);
  for (std::size_t c = 0; c < m.class_count(); c++) {
    const vorn::Class &cls = m.classes()[c];
    const double X = r.classes[c].throughput;
    for (std::size_t k = 0; k < m.station_count(); k++) {
      const vorn::Station &s = m.stations()[k];
      EXPECT_TRUE(reference::near(r.queue_length(c, k), X * r.residence_time(c, k), tol));
      EXPECT_TRUE(reference::near(r.throughput(c, k), X * m.visits(k, c), tol)) << c << "," << k;
      if (s.kind == vorn::StationKind::LoadDependent) continue;
      EXPECT_TRUE(reference::near(r.utilization(c, k), X * m.demand(k, c) / s.servers, tol));
      EXPECT_GE(r.residence_time(c, k) * (1 + tol), m.demand(k, c)) << c << "," << k;
    }
    EXPECT_TRUE(reference::near(r.classes[c].jobs + X * cls.think_time, cls.population, tol));
    if (cls.population == 0) continue;
    EXPECT_LE(X, bounds[c].throughput_upper * (1 + utilization_slack)) << "class " << c;
    if (bounds[c].max_demand > 0) {
      EXPECT_LE(X * bounds[c].max_demand, 1 + utilization_slack) << "class " << c;
    }
    EXPECT_GE(r.classes[c].response_time * (1 + tol), bounds[c].response_lower) << "class " << c;
  }
  for (std::size_t k = 0; k < m.station_count(); k++) {
    const vorn::Station &s = m.stations()[k];
    if (s.kind == vorn::StationKind::Delay) continue;
    EXPECT_LE(r.stations[k].utilization, 1 + utilization_slack) << "station " << k;
    if (s.kind != vorn::StationKind::LoadDependent) continue;
    // A busy probability: at least the load over the top rate.
    double load = 0;
    for (std::size_t c = 0; c < m.class_count(); c++)
      load += r.classes[c].throughput * m.demand(k, c);
    const double top = *std::max_element(s.rates.begin(), s.rates.end());
    EXPECT_GE(r.stations[k].utilization * (1 + tol), load / top) << "station " << k;
  }
}

bool rate_falls_somewhere(const Model &m) {
  for (const vorn::Station &s : m.stations())
    if (!std::is_sorted(s.rates.begin(), s.rates.end())) return true;
  return false;
}

// Both solve every model whose rates do not fall, Linearizer too where its
// corrections once carried a station near saturation past 1 (some 10 %
// of these models) and it refused the solution.
TEST_P(Approximate, LawsHoldOnRandomModels) {
  random_models::Generator generator(20261222);
  random_models::Shape shape;
  shape.max_population = 12;
  for (int i = 0, solved = 0; solved < 150; i++) {
    shape.closed = generator.integer(1, 4);
    shape.stations = generator.integer(1, 6);
    const Model m = generator.model(shape);
    if (rate_falls_somewhere(m)) continue;
    SCOPED_TRACE("model " + std::to_string(i));
    expect_laws(m, solve(m), GetParam().utilization_slack);
    solved++;
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, Approximate,
    testing::Values(Approximation{Method::Schweitzer, "Bard-Schweitzer", 1e-12},
                    Approximation{Method::Linearizer, "Linearizer", 1e-9}),
    [](const testing::TestParamInfo<Approximation> &info) {
      return std::string(vorn::method_name(info.param.method));
    });

}  // namespace
