// test_schweitzer.cpp - Bard–Schweitzer: the published figures of the
// four-class reference model, and the equations its solution satisfies
// at queueing, delay and multi-server stations.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "reference.h"
#include "vorn_engine.h"

namespace {

using vorn::Method;
using vorn::Model;
using vorn::Options;
using vorn::Result;
using vorn::StationKind;

Result schweitzer(const Model &model, double tolerance = 1e-10) {
  Options options;
  options.method = Method::Schweitzer;
  options.tolerance = tolerance;
  return vorn::solve(model, options);
}

void expect_relative(double actual, double expected, double tolerance, const std::string &what) {
  EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected)) << what;
}

TEST(Schweitzer, FourClassReferenceAtTolerance1e12) {
  Options options;
  options.tolerance = 1e-12;
  reference::expect_figures(reference::find("four_classes_schweitzer"), 1e-9, options);
  const Result r = schweitzer(reference::four_classes(), 1e-12);
  EXPECT_EQ(r.method, Method::Schweitzer);
  EXPECT_GT(r.passes, 1);
  EXPECT_LE(r.tolerance_reached, 1e-12);
}

// The equations of the method, written from the model: at a queue
// R = D (1 + Q_k - Q_ck / N_c); at m servers, after Seidmann, a queue of
// demand D / m whose own queue lengths q = Q - X D (m - 1) / m enter the
// same formula, plus a delay D (m - 1) / m; at a delay R = D; and
// X = N / (Z + sum of R).  A class of population 0 sees Q_k.
void expect_fixed_point(const Model &model, const Result &r) {
  const std::size_t K = model.station_count(), C = model.class_count();
  auto delay_part = [&](std::size_t k, std::size_t c) {
    const vorn::Station &s = model.stations()[k];
    if (s.kind == StationKind::Delay) return model.demand(k, c);
    if (s.kind == StationKind::MultiServer) return model.demand(k, c) * (s.servers - 1) / s.servers;
    return 0.0;
  };
  auto queued = [&](std::size_t k, std::size_t c) {
    return r.queue_length(c, k) - r.classes[c].throughput * delay_part(k, c);
  };
  for (std::size_t c = 0; c < C; c++) {
    const vorn::Class &cls = model.classes()[c];
    double total = 0;
    for (std::size_t k = 0; k < K; k++) {
      double at_k = 0;
      for (std::size_t j = 0; j < C; j++) at_k += queued(k, j);
      const double own = cls.population > 0 ? queued(k, c) / cls.population : 0.0;
      const double D = model.demand(k, c), delay = delay_part(k, c);
      const double expected = (D - delay) * (1 + at_k - own) + delay;
      const std::string where = cls.name + " at " + model.stations()[k].name;
      expect_relative(r.residence_time(c, k), expected, 1e-8, where + " R");
      const int servers = model.stations()[k].servers;
      expect_relative(r.utilization(c, k), r.classes[c].throughput * D / servers, 1e-12,
                      where + " U");
      total += r.residence_time(c, k);
    }
    expect_relative(r.classes[c].throughput, cls.population / (cls.think_time + total), 1e-8,
                    cls.name + " X");
  }
}

Model delay_and_two_servers() {
  Model m("delay and two servers");
  m.add_delay("LAN");
  m.add_multiserver("CPU", 2);
  m.add_queue("Disk");
  m.add_closed("batch", 6, 0);
  m.add_closed("users", 9, 4);
  m.add_closed("idle", 0, 1);
  m.set_demand("LAN", "batch", 0.3);
  m.set_visits("CPU", "batch", 3, 0.1);
  m.set_visits("Disk", "batch", 2, 0.15);
  m.set_demand("LAN", "users", 0.2);
  m.set_visits("CPU", "users", 1, 0.1);
  m.set_visits("Disk", "users", 4, 0.05);
  m.set_visits("CPU", "idle", 2, 0.1);
  m.set_demand("Disk", "idle", 0.2);
  return m;
}

struct FixedPointCase {
  const char *name;
  std::function<Model()> build;
};

class SchweitzerFixedPoint : public testing::TestWithParam<FixedPointCase> {};

TEST_P(SchweitzerFixedPoint, SolutionSatisfiesTheEquations) {
  const Model model = GetParam().build();
  expect_fixed_point(model, schweitzer(model, 1e-13));
}

INSTANTIATE_TEST_SUITE_P(
    Models, SchweitzerFixedPoint,
    testing::Values(FixedPointCase{"four_classes", reference::four_classes},
                    FixedPointCase{"delay_and_two_servers", delay_and_two_servers}),
    [](const testing::TestParamInfo<FixedPointCase> &info) { return info.param.name; });

}  // namespace
