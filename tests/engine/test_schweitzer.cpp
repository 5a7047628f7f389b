// test_schweitzer.cpp - Bard–Schweitzer: the published figures of the
// four-class reference model, and the equations its solution satisfies
// at queueing, delay, multi-server and load-dependent stations.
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

// At a station of rates r(1) ... r(L) (r(L) beyond) that an arrival finds
// at a load rho: the sum over j < L - 1 of p(j) (j + 1) (r(L) / r(j + 1) - 1),
// with p(j) proportional to rho^j / (r(1) ... r(j)) over every j >= 0.
double rate_correction(double rho, const std::vector<double> &r) {
  const double last = r.back(), q = rho / last;
  if (q >= 1) return 0;
  double sum = 0, correction = 0, term = 1;
  for (std::size_t j = 0; j < r.size(); j++) {
    if (j > 0) term *= rho / r[j - 1];
    sum += term;
    if (j + 1 < r.size()) correction += term * (j + 1) * (last / r[j] - 1);
  }
  return correction / (sum + term * q / (1 - q));
}

// The equations of the method, written from the model: at a queue
// R = D (1 + Q_k - Q_ck / N_c); where the speed varies (m servers:
// r(n) = min(n, m)) R = (D / r(L)) (1 + Q_k - Q_ck / N_c + correction) at
// the load of the others, sum of X D less X_c D_c / N_c, unless the
// station has m servers that its visitors cannot fill (then R = D); at a
// delay R = D; and X = N / (Z + sum of R).  A class of population 0 sees
// Q_k.
void expect_fixed_point(const Model &model, const Result &r) {
  const std::size_t K = model.station_count(), C = model.class_count();
  for (std::size_t k = 0; k < K; k++) {
    const vorn::Station &s = model.stations()[k];
    double Qk = 0, rho = 0, visitors = 0;
    for (std::size_t j = 0; j < C; j++) {
      Qk += r.queue_length(j, k);
      rho += r.classes[j].throughput * model.demand(k, j);
      if (model.has_demand(k, j)) visitors += model.classes()[j].population;
    }
    std::vector<double> rates = s.rates;
    if (s.kind == StationKind::MultiServer)
      for (int n = 1; n <= s.servers; n++) rates.push_back(n);
    const bool waits = s.kind == StationKind::Queue || s.kind == StationKind::LoadDependent ||
                       (s.kind == StationKind::MultiServer && visitors > s.servers);
    for (std::size_t c = 0; c < C; c++) {
      const vorn::Class &cls = model.classes()[c];
      const double X = r.classes[c].throughput, D = model.demand(k, c);
      const double own = cls.population > 0 ? 1 / cls.population : 0.0;
      double expected = D;
      if (waits) {
        const double found = 1 + Qk - r.queue_length(c, k) * own;
        expected = rates.empty() ? D * found
                                 : D / rates.back() *
                                       (found + rate_correction(rho - X * D * own, rates));
      }
      const std::string where = cls.name + " at " + s.name;
      expect_relative(r.residence_time(c, k), expected, 1e-8, where + " R");
      if (s.kind != StationKind::LoadDependent)
        expect_relative(r.utilization(c, k), X * D / s.servers, 1e-12, where + " U");
    }
  }
  for (std::size_t c = 0; c < C; c++) {
    const vorn::Class &cls = model.classes()[c];
    expect_relative(r.classes[c].throughput,
                    cls.population / (cls.think_time + r.classes[c].response_time), 1e-8,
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

// Three jobs never fill four servers: the CPU is a delay to them.
Model servers_never_all_busy() {
  Model m("servers never all busy");
  m.add_multiserver("CPU", 4);
  m.add_queue("Disk");
  m.add_closed("batch", 2);
  m.add_closed("users", 1, 2);
  m.set_demand("CPU", "batch", 0.8);
  m.set_demand("Disk", "batch", 0.3);
  m.set_demand("CPU", "users", 0.8);
  m.set_demand("Disk", "users", 0.2);
  return m;
}

// A disk array that works faster with more requests, up to four.
Model load_dependent_disks() {
  Model m("load-dependent disks");
  m.add_queue("CPU");
  m.add_load_dependent("Disks", {1, 1.6, 2.1, 2.4});
  m.add_closed("batch", 5);
  m.add_closed("users", 8, 3);
  m.set_demand("CPU", "batch", 0.2);
  m.set_demand("Disks", "batch", 0.5);
  m.set_demand("CPU", "users", 0.15);
  m.set_visits("Disks", "users", 3, 0.1);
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
                    FixedPointCase{"delay_and_two_servers", delay_and_two_servers},
                    FixedPointCase{"servers_never_all_busy", servers_never_all_busy},
                    FixedPointCase{"load_dependent_disks", load_dependent_disks}),
    [](const testing::TestParamInfo<FixedPointCase> &info) { return info.param.name; });

}  // namespace
