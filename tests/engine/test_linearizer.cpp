// test_linearizer.cpp - Linearizer: nearer the exact solution than
// Bard–Schweitzer on the four-class and load-dependent reference models,
// close to exact MVA with a single class, and its memory budget; its
// rounds settling on many light classes, the automatic choice's fallback
// to Bard–Schweitzer, and its solutions at saturation within the bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "approximate.h"
#include "reference.h"
#include "solvers.h"
#include "vorn_engine.h"

namespace {

using reference::solve_by;
using vorn::Method;
using vorn::Model;
using vorn::Options;
using vorn::Result;

double relative_error(double approximate, double exact) {
  return std::fabs(approximate - exact) / std::fabs(exact);
}

TEST(Linearizer, FourClassReferenceIsNearerExactThanSchweitzer) {
  const Result r = solve_by(reference::four_classes(), Method::Linearizer);
  EXPECT_EQ(r.method, Method::Linearizer);
  EXPECT_LE(r.tolerance_reached, Options{}.tolerance);
  const reference::Figures &exact = reference::find("four_classes_exact").figures;
  const reference::Figures &bs = reference::find("four_classes_schweitzer").figures;
  for (std::size_t c = 0; c < 4; c++) {
    const double X = r.classes[c].throughput, R = r.classes[c].response_time;
    EXPECT_LT(relative_error(X, exact.X[c]), relative_error(bs.X[c], exact.X[c]) / 3) << c;
    EXPECT_LT(relative_error(R, exact.R[c]), relative_error(bs.R[c], exact.R[c]) / 3) << c;
    EXPECT_LT(relative_error(X, exact.X[c]), 5e-3) << c;
  }
}

// A station whose service time falls from 0.5 to 0.2 as jobs join it.
TEST(Linearizer, LoadDependentReferenceIsNearExact) {
  const reference::Case &ref = reference::find("load_dependent");
  const Model model = ref.build();
  const double exact = ref.figures.X[0];
  const double lin = solve_by(model, Method::Linearizer).classes[0].throughput;
  const double bs = solve_by(model, Method::Schweitzer).classes[0].throughput;
  EXPECT_LT(relative_error(lin, exact), 5e-3);
  EXPECT_LT(relative_error(lin, exact), relative_error(bs, exact) / 5);
}

// Its corrections take some 3 C^2 K numbers, bounded by the memory budget.
TEST(Linearizer, TablesOverTheMemoryBudgetAreRefused) {
  Options options;
  options.method = Method::Linearizer;
  options.memory_budget = 100;
  Model m("two by two");
  m.add_queue("S1");
  m.add_queue("S2");
  m.add_closed("a", 3);
  m.add_closed("b", 2);
  m.set_demand("S1", "a", 0.1);
  m.set_demand("S2", "b", 0.2);
  try {
    vorn::solve(m, options);
    ADD_FAILURE() << "solved";
  } catch (const vorn::Error &e) {
    EXPECT_STREQ(e.what(),
                 "Linearizer needs 352 bytes for 2 classes at 2 stations, more than the memory "
                 "budget of 100 bytes (use APPROX)");
  }
  options.memory_budget = 352;
  EXPECT_EQ(vorn::solve(m, options).method, Method::Linearizer);
}

struct SingleClassCase {
  const char *name;
  double population, think;
  std::vector<double> demands;
};

class LinearizerSingleClass : public testing::TestWithParam<SingleClassCase> {};

// With one class Linearizer's only approximation is that the fraction of
// the jobs at each station changes from N - 1 to N - 2 jobs as it does
// from N to N - 1; it comes out within a fraction of a per cent, several
// times nearer than Bard–Schweitzer.
TEST_P(LinearizerSingleClass, AgreesWithExactMVA) {
  const SingleClassCase &p = GetParam();
  Model m(p.name);
  m.add_closed("jobs", p.population, p.think);
  for (std::size_t k = 0; k < p.demands.size(); k++) {
    std::string name = "S";
    m.add_queue(name += std::to_string(k));
    m.set_demand(k, 0, p.demands[k]);
  }
  const Result lin = solve_by(m, Method::Linearizer), exact = solve_by(m, Method::Exact),
               bs = solve_by(m, Method::Schweitzer);
  auto X_error = [&](const Result &r) {
    return relative_error(r.classes[0].throughput, exact.classes[0].throughput);
  };
  auto R_error = [&](const Result &r) {
    return relative_error(r.classes[0].response_time, exact.classes[0].response_time);
  };
  EXPECT_LT(X_error(lin), 5e-3);
  EXPECT_LT(R_error(lin), 2e-2);
  EXPECT_LE(X_error(lin), X_error(bs) / 5);
  EXPECT_LE(R_error(lin), R_error(bs) / 5);
  for (std::size_t k = 0; k < p.demands.size(); k++)
    EXPECT_NEAR(lin.queue_length(0, k), exact.queue_length(0, k), 1e-2 * p.population) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Models, LinearizerSingleClass,
    testing::Values(SingleClassCase{"two_jobs", 2, 0, {0.3, 0.2}},
                    SingleClassCase{"no_think_time", 10, 0, {0.4, 0.25, 0.1}},
                    SingleClassCase{"central_server", 20, 5, {0.2, 0.3, 0.12, 0.05}},
                    SingleClassCase{"one_bottleneck", 40, 1, {0.5, 0.1, 0.05}}),
    [](const testing::TestParamInfo<SingleClassCase> &info) { return info.param.name; });

// Classes of `population` jobs at five queues, the demands varying from
// station to station and from class to class.
Model light_classes(int classes, double population) {
  Model m("light");
  for (int k = 0; k < 5; k++) m.add_queue(reference::numbered("s", k));
  for (int c = 0; c < classes; c++)
    m.add_closed(reference::numbered("c", c), population, c % 2 == 0 ? 1.0 + c : 0.0);
  for (int c = 0; c < classes; c++)
    for (int k = 0; k < 5; k++)
      m.set_demand(k, c, 0.01 * (1 + (7 * k + 3 * c) % 11) + 0.001 * c);
  return m;
}

// Fifty classes of two jobs reached the cap of 100,000 passes when every
// round took every core solve to the full tolerance.
TEST(Linearizer, ManyLightClassesSettleInAFewThousandPassesARound) {
  const Result r = solve_by(light_classes(50, 2), Method::Linearizer);
  EXPECT_EQ(r.method, Method::Linearizer);
  EXPECT_LT(r.passes, 20000);
  EXPECT_GT(r.outer_iterations, 2);
  EXPECT_LT(r.outer_iterations, 50);
  EXPECT_LE(r.tolerance_reached, 1e-10);
  // Each round solves the core at N and at the 50 populations N - e_c.
  EXPECT_GE(r.passes, 51 * r.outer_iterations);
}

TEST(Linearizer, OtherMethodsReportNoRounds) {
  EXPECT_EQ(solve_by(light_classes(3, 2), Method::Schweitzer).outer_iterations, 0);
  EXPECT_EQ(solve_by(light_classes(3, 2), Method::Exact).outer_iterations, 0);
}

// Linearizer and the automatic choice given a pass cap that Linearizer
// cannot meet on fifty one-job classes and Bard–Schweitzer can.
// Fifty classes of two jobs: past what AUTO solves exactly (RECAL's 1e10
// steps), so it takes Linearizer.
TEST(Linearizer, AutoFallsBackToSchweitzerWhereLinearizerReachesItsCap) {
  const Model m = light_classes(50, 2);
  Options options;
  options.max_passes = 1000;
  options.method = Method::Linearizer;
  EXPECT_THROW(vorn::solve(m, options), vorn::Error);
  options.method = Method::Auto;
  const Result r = vorn::solve(m, options);
  EXPECT_EQ(r.method, Method::Schweitzer);
  options.method = Method::Schweitzer;
  EXPECT_EQ(vorn::solve(m, options).classes[0].throughput, r.classes[0].throughput);
}

TEST(Linearizer, AutoSolvesManyLightClassesByLinearizer) {
  Options options;
  const Result r = vorn::solve(light_classes(50, 2), options);
  EXPECT_EQ(r.method, Method::Linearizer);
}

// Models on which Linearizer's corrections, taken from N - e_c to N - e_c
// - e_j, once carried a station at or near saturation past 1 per server
// (to 1.00086, 1.00426, 1.00035 and 1.00052), so that it was refused; the
// drops they give are now cut where their mean passes 1.  Each station
// is a queue, or has `servers` servers and one service time for every
// class; Bard–Schweitzer stays within the bounds there too.
struct NearSaturation {
  const char *name;
  std::vector<int> servers;                  // [station]: 1 a queue
  std::vector<std::vector<double>> visits;   // [class][station]; 0 where it does not go
  std::vector<std::vector<double>> service;  // [class][station]
  std::vector<double> population, think;
  std::size_t station;  // the one that was carried past 1
};

Model of(const NearSaturation &b) {
  Model m(b.name);
  for (std::size_t k = 0; k < b.servers.size(); k++) {
    if (b.servers[k] == 1)
      m.add_queue(reference::numbered("s", static_cast<int>(k)));
    else
      m.add_multiserver(reference::numbered("s", static_cast<int>(k)), b.servers[k]);
  }
  for (std::size_t c = 0; c < b.visits.size(); c++) {
    m.add_closed(reference::numbered("c", static_cast<int>(c)), b.population[c], b.think[c]);
    for (std::size_t k = 0; k < b.servers.size(); k++)
      if (b.visits[c][k] > 0) m.set_visits(k, c, b.visits[c][k], b.service[c][k]);
  }
  return m;
}

const std::vector<NearSaturation> &near_saturation() {
  static const std::vector<NearSaturation> cases = {
      // A batch job with no think time that never leaves s0 keeps it busy
      // all the time: its exact utilization is 1.
      {"a job that never leaves", {1, 1}, {{1, 0}, {1, 1}}, {{0.1, 0}, {0.2, 0.2}}, {1, 2},
       {0, 1}, 0},
      {"two queues",
       {1, 1},
       {{1, 1}, {1, 0}},
       {{0.37171547584876519, 0.57147337677500543}, {0.39016029776810485, 0}},
       {4, 1},
       {1.6725636668170223, 0},
       0},
      {"three classes at two queues",
       {1, 1},
       {{1, 1}, {1, 1}, {1, 1}},
       {{0.37827194468854303, 0.69011500348292354},
        {0.93198805356007597, 0.30771588296840408},
        {0.35253528838219617, 1.3234448760384214}},
       {9, 6, 11},
       {0.23141894825898243, 0.56032619968769593, 2.8543367040701346},
       1},
      // Where the cut counts the servers a job leaves idle.
      {"a station of two servers",
       {1, 2},
       {{1, 1.8997324557589446},
        {1.5416770687444594, 2.3482042856700378},
        {2.9576162237074093, 2.9256173817850151},
        {1.9153288861182036, 1}},
       {{0.044237623949308108, 0.42453517569140836},
        {0.62170251630875972 / 1.5416770687444594, 0.42453517569140836},
        {1.1657114690029042 / 2.9576162237074093, 0.42453517569140836},
        {0.050026078921026958 / 1.9153288861182036, 0.42453517569140836}},
       {6, 11, 12, 7},
       {0, 0.91533660676800666, 0.89954343580028517, 0},
       1},
  };
  return cases;
}

TEST(Linearizer, StationsAtSaturationStayWithinOnePerServer) {
  for (const NearSaturation &b : near_saturation()) {
    SCOPED_TRACE(b.name);
    const Model m = of(b);
    const Result lin = solve_by(m, Method::Linearizer), exact = solve_by(m, Method::Exact),
                 bs = solve_by(m, Method::Schweitzer);
    EXPECT_EQ(lin.method, Method::Linearizer);
    EXPECT_GT(exact.stations[b.station].utilization, 0.9999);
    EXPECT_LE(lin.stations[b.station].utilization, 1 + 1e-9);
    EXPECT_NEAR(lin.stations[b.station].utilization, exact.stations[b.station].utilization, 1e-4);
    EXPECT_EQ(vorn::detail::past_bounds(vorn::detail::flatten(m), lin), "");
    double lin_error = 0, bs_error = 0;
    for (std::size_t c = 0; c < m.class_count(); c++) {
      const double X = exact.classes[c].throughput;
      EXPECT_LT(relative_error(lin.classes[c].throughput, X), 5e-3) << c;
      lin_error += relative_error(lin.classes[c].throughput, X);
      bs_error += relative_error(bs.classes[c].throughput, X);
    }
    EXPECT_LT(lin_error, bs_error / 3);
  }
}

// A population that is not whole leaves the automatic choice to the
// approximate methods; near saturation it takes Linearizer's solution,
// which stays within 1, instead of giving way to Bard–Schweitzer.
TEST(Linearizer, AutoTakesLinearizerNearSaturation) {
  NearSaturation b = near_saturation()[1];
  b.population[0] = 4.000001;
  const Model m = of(b);
  const Result r = vorn::solve(m, Options());
  EXPECT_EQ(r.method, Method::Linearizer);
  EXPECT_LE(r.stations[0].utilization, 1 + 1e-9);
  EXPECT_EQ(r.classes[0].throughput, solve_by(m, Method::Linearizer).classes[0].throughput);
}

}  // namespace
