// test_laws.cpp - operational laws as properties of exact, open and mixed
// solutions of random models: Little's law per station and class, the
// utilization and forced-flow laws, closed populations conserved, totals
// adding up, and exact throughputs and response times within the bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "convolution.h"
#include "priority_models.h"
#include "random_models.h"
#include "reference.h"
#include "vorn_engine.h"

namespace {

using reference::near;
using vorn::StationKind;

// No station above 100 % by more than `capacity_slack` (an approximation
// may pass it by what its tolerance leaves, or more; docs/accuracy.md).
void expect_laws(const vorn::Model &m, const vorn::Result &r, double capacity_slack = 1e-12) {
  const double tol = 1e-12;
  for (std::size_t c = 0; c < m.class_count(); c++) {
    const vorn::Class &cls = m.classes()[c];
    const double X = r.classes[c].throughput;
    double Rsum = 0, Qsum = 0;
    for (std::size_t k = 0; k < m.station_count(); k++) {
      const vorn::Station &s = m.stations()[k];
      // Forced flow: visits per time unit.
      EXPECT_TRUE(near(r.throughput(c, k), X * m.visits(k, c), tol)) << c << "," << k;
      // Little's law at the station.
      EXPECT_TRUE(near(r.queue_length(c, k), X * r.residence_time(c, k), tol)) << c << "," << k;
      // Utilization law; at a load-dependent station the busy share.
      if (s.kind != StationKind::LoadDependent) {
        EXPECT_TRUE(near(r.utilization(c, k), X * m.demand(k, c) / s.servers, tol))
            << c << "," << k;
      }
      // No job leaves a station faster than its service (none queues at a delay).
      if (X > 0 && s.kind != StationKind::LoadDependent) {
        EXPECT_GE(r.residence_time(c, k) * (1 + tol), m.demand(k, c)) << c << "," << k;
      }
      Rsum += r.residence_time(c, k);
      Qsum += r.queue_length(c, k);
    }
    EXPECT_TRUE(near(r.classes[c].response_time, Rsum, tol));
    EXPECT_TRUE(near(r.classes[c].jobs, Qsum, tol));
    if (cls.kind == vorn::ClassKind::Closed) {
      EXPECT_TRUE(near(Qsum + X * cls.think_time, cls.population, tol)) << "class " << c;
    } else {
      EXPECT_EQ(X, cls.arrival_rate);
    }
  }
  for (std::size_t k = 0; k < m.station_count(); k++) {
    const vorn::Station &s = m.stations()[k];
    double U = 0, load = 0;
    for (std::size_t c = 0; c < m.class_count(); c++) {
      U += r.utilization(c, k);
      load += r.classes[c].throughput * m.demand(k, c);
    }
    EXPECT_TRUE(near(r.stations[k].utilization, U, tol));
    if (s.kind == StationKind::LoadDependent) {
      // Busy probability: at most 1, and at least the load over the top rate.
      double top = *std::max_element(s.rates.begin(), s.rates.end());
      EXPECT_LE(U, 1 + tol);
      EXPECT_GE(U * (1 + tol), load / top);
      for (std::size_t c = 0; c < m.class_count() && load > 0; c++) {
        EXPECT_TRUE(
            near(r.utilization(c, k), U * r.classes[c].throughput * m.demand(k, c) / load, 1e-11));
      }
    } else if (s.kind != StationKind::Delay) {
      EXPECT_LE(U, 1 + capacity_slack);
    }
  }
}

void expect_within_bounds(const vorn::Model &m, const vorn::Result &r) {
  std::vector<vorn::ClassBounds> b = vorn::bounds(m);
  const double slack = 1e-12;
  for (std::size_t c = 0; c < m.class_count(); c++) {
    const double X = r.classes[c].throughput, R = r.classes[c].response_time;
    if (m.classes()[c].kind == vorn::ClassKind::Open) {
      EXPECT_LT(X, b[c].saturation_rate);
      EXPECT_GE(R * (1 + slack), b[c].response_lower);
      continue;
    }
    if (m.classes()[c].population == 0) continue;
    EXPECT_LE(X, b[c].throughput_upper * (1 + slack)) << "class " << c;
    EXPECT_GE(X * (1 + slack), b[c].throughput_lower) << "class " << c;
    EXPECT_GE(R * (1 + slack), b[c].response_lower) << "class " << c;
    EXPECT_LE(R, b[c].response_upper * (1 + slack)) << "class " << c;
  }
}

// The normalizing constants, which the solve takes past sixteen varying
// stations or the budget of the walk, on the closed families' models.
TEST(Laws, HoldForTheNormalizingConstants) {
  random_models::Generator gen(20261225);
  for (int i = 0; i < 150; i++) {
    random_models::Shape shape{gen.integer(1, 3), 0, gen.integer(1, 6), true, 6};
    vorn::Model m = gen.model(shape);
    try {
      m.validate();
    } catch (const vorn::Error &) {
      continue;  // a class with neither demand nor think time
    }
    const vorn::Result r = vorn::detail::solve_by_convolution(vorn::detail::flatten(m));
    SCOPED_TRACE("model " + std::to_string(i));
    expect_laws(m, r);
    expect_within_bounds(m, r);
    if (HasFailure()) return;
  }
}

struct Family {
  const char *name;
  random_models::Shape shape;
};

class Laws : public ::testing::TestWithParam<Family> {};

TEST_P(Laws, HoldOnRandomModels) {
  random_models::Generator gen(20261222);
  for (int i = 0; i < 150; i++) {
    random_models::Shape shape = GetParam().shape;
    shape.closed = shape.closed ? gen.integer(1, shape.closed) : 0;
    shape.open = shape.open ? gen.integer(1, shape.open) : 0;
    shape.stations = gen.integer(1, shape.stations);
    vorn::Model m = gen.model(shape);
    vorn::Options o;
    o.method = vorn::Method::Exact;
    vorn::Result r = vorn::solve(m, o);
    SCOPED_TRACE("model " + std::to_string(i));
    expect_laws(m, r);
    expect_within_bounds(m, r);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, Laws,
    ::testing::Values(Family{"closed_one_class", {1, 0, 6, true, 30}},
                      Family{"closed_one_class_balanced", {1, 0, 6, false, 30}},
                      Family{"closed_queues_and_delays", {4, 0, 6, false, 5}},
                      Family{"closed_every_kind", {3, 0, 6, true, 5}},
                      Family{"open", {0, 4, 6, true, 0}}, Family{"mixed", {2, 2, 6, true, 5}},
                      Family{"mixed_shared_varying", {2, 2, 5, true, 4, true}}),
    [](const auto &info) { return std::string(info.param.name); });

// Each class's service time at a multi-server station scaled down by its
// own factor, so that the classes differ there and no open load grows; the
// rates of load-dependent stations sorted, since the approximate methods
// refuse a rate that falls.
void differ_at_multiservers(vorn::Model &m) {
  for (std::size_t k = 0; k < m.station_count(); k++) {
    std::vector<double> rates = m.stations()[k].rates;
    std::sort(rates.begin(), rates.end());
    if (m.stations()[k].kind == StationKind::LoadDependent) m.set_rates(k, rates);
    if (m.stations()[k].kind != StationKind::MultiServer) continue;
    for (std::size_t c = 1; c < m.class_count(); c++)
      m.set_service_time(k, c, m.service_time(k, c) / (1 + 0.4 * static_cast<double>(c)));
  }
}

class LawsUnderSeidmann : public ::testing::TestWithParam<Family> {};

TEST_P(LawsUnderSeidmann, HoldForEveryMethodThatTakesIt) {
  random_models::Generator gen(20261225);
  bool approximated = false;  // the family does reach the approximation
  for (int i = 0; i < 60; i++) {
    random_models::Shape shape = GetParam().shape;
    shape.closed = shape.closed ? gen.integer(1, shape.closed) : 0;
    shape.open = shape.open ? gen.integer(1, shape.open) : 0;
    vorn::Model m = gen.model(shape);
    differ_at_multiservers(m);
    for (vorn::Method method :
         {vorn::Method::Auto, vorn::Method::Schweitzer, vorn::Method::Linearizer}) {
      if (shape.closed == 0 && method != vorn::Method::Auto) continue;
      SCOPED_TRACE("model " + std::to_string(i) + " by " + vorn::method_name(method));
      const vorn::Result r = reference::solve_by(m, method);
      approximated = approximated || !r.approximations.empty();
      expect_laws(m, r);
    }
    if (HasFailure()) return;
  }
  EXPECT_TRUE(approximated);
}

INSTANTIATE_TEST_SUITE_P(Models, LawsUnderSeidmann,
                         ::testing::Values(Family{"closed", {3, 0, 5, true, 5}},
                                           Family{"open", {0, 3, 5, true, 0}},
                                           Family{"mixed", {2, 2, 5, true, 4}}),
                         [](const auto &info) { return std::string(info.param.name); });

// Priority stations, closed and mixed, by both approximations.  CL may
// refuse a model where its recursion finds the levels above a class using
// the whole station, and either method one where an open class of low
// priority cannot be served behind the closed ones.
TEST(Laws, HoldAtPriorityStations) {
  random_models::Generator gen(20261226);
  int solved = 0;
  for (int i = 0; i < 200; i++) {
    const StationKind kind = i % 2 ? StationKind::HeadOfLine : StationKind::PreemptiveResume;
    const vorn::Model m = priority_models::model(gen, {kind, i % 4 < 2 ? 0 : 1});
    for (vorn::Method method : {vorn::Method::ShadowServer, vorn::Method::ChandyLakshmi}) {
      vorn::Options o;
      o.method = method;
      vorn::Result r;
      try {
        r = vorn::solve(m, o);
      } catch (const vorn::Error &e) {
        const std::string message = e.what();
        EXPECT_TRUE(method == vorn::Method::ChandyLakshmi ||
                    message.find("must stay below 1") != std::string::npos)
            << message;
        continue;
      }
      solved++;
      SCOPED_TRACE("model " + std::to_string(i) + " by " + vorn::method_name(method));
      // SCA settles the loads above each level to 1e-10; CL's recursion
      // keeps no bound (docs/accuracy.md).
      expect_laws(m, r, method == vorn::Method::ShadowServer ? 1e-9 : 1.0);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(solved, 340);
}

TEST(Bounds, BalancedJobBoundsTightenTheAsymptoticOnes) {
  vorn::Model m("one class");
  m.add_queue("a");
  m.add_queue("b");
  m.add_delay("net");
  m.add_closed("users", 10, 2);
  m.set_demand(0, 0, 0.4);
  m.set_demand(1, 0, 0.2);
  m.set_demand(2, 0, 0.5);
  vorn::ClassBounds b = vorn::bounds(m)[0];
  EXPECT_EQ(b.max_demand, 0.4);
  EXPECT_TRUE(near(b.total_demand, 1.1, 1e-15));
  EXPECT_TRUE(near(b.optimal_population, 3.1 / 0.4, 1e-15));
  // D = 0.6 at the queues, Z = 2.5 with the delay, Davg = 0.3.
  const double D = 0.6, Z = 2.5, N = 10;
  EXPECT_TRUE(near(b.throughput_upper, 1 / 0.4, 1e-15));
  EXPECT_TRUE(near(b.throughput_lower, N / (D + Z + (N - 1) * 0.4 / (1 + Z / (N * D))), 1e-15));
  EXPECT_TRUE(near(b.response_lower, N * 0.4 - 2, 1e-15));
  EXPECT_LT(b.response_upper, N * 1.1);
  EXPECT_TRUE(std::isinf(b.saturation_rate));
}

TEST(Bounds, OpenSaturationCountsTheOtherOpenClasses) {
  vorn::Model m("open");
  m.add_queue("cpu");
  m.add_multiserver("pool", 4);
  m.add_delay("net");
  m.add_open("web", 2);
  m.add_open("batch", 1);
  m.add_open("ping", 5);
  m.set_demand(0, 0, 0.1);
  m.set_demand(1, 0, 1);
  m.set_demand(0, 1, 0.3);
  m.set_visits(1, 1, 0.5, 1);  // the same service time as web
  m.set_demand(2, 2, 1);
  std::vector<vorn::ClassBounds> b = vorn::bounds(m);
  // web: cpu (1 - 0.3) / 0.1 = 7, pool (4 - 0.5) / 1 = 3.5.
  EXPECT_TRUE(near(b[0].saturation_rate, 3.5, 1e-15));
  EXPECT_TRUE(near(b[1].saturation_rate, (1 - 0.2) / 0.3, 1e-15));
  EXPECT_TRUE(std::isinf(b[2].saturation_rate));
  EXPECT_EQ(b[0].throughput_upper, b[0].saturation_rate);
  // Just below the rate it solves; at it the pool is saturated.
  m.set_arrival_rate(0, 3.5 * (1 - 1e-9));
  EXPECT_NO_THROW(vorn::solve(m));
  m.set_arrival_rate(0, 3.5);
  EXPECT_THROW(vorn::solve(m), vorn::Error);
}

}  // namespace
