// test_linearizer.cpp - Linearizer: nearer the exact solution than
// Bard–Schweitzer on the four-class and load-dependent reference models,
// close to exact MVA with a single class, and its memory budget; its
// rounds settling on many light classes, the automatic choice's fallback
// to Bard–Schweitzer, and the bounds its solutions are checked against.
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

// Random models on which Linearizer's corrections carry the first queue,
// near saturation, past 1; Bard–Schweitzer stays within the bounds there.
struct OverBound {
  const char *name;
  std::vector<std::vector<double>> demands;  // [class][station]; queues only
  std::vector<double> population, think;
};

Model of(const OverBound &b) {
  Model m(b.name);
  for (std::size_t k = 0; k < b.demands[0].size(); k++) m.add_queue(reference::numbered("s", k));
  for (std::size_t c = 0; c < b.demands.size(); c++)
    m.add_closed(reference::numbered("c", c), b.population[c], b.think[c]);
  for (std::size_t c = 0; c < b.demands.size(); c++)
    for (std::size_t k = 0; k < b.demands[c].size(); k++)
      if (b.demands[c][k] > 0) m.set_demand(k, c, b.demands[c][k]);
  return m;
}

TEST(Linearizer, SolutionsPastTheBoundsAreRefusedNamingTheFigure) {
  const std::vector<OverBound> cases = {
      {"two queues",
       {{0.37171547584876519, 0.57147337677500543}, {0.39016029776810485, 0}},
       {4, 1},
       {1.6725636668170223, 0}},
      {"three classes at two queues",
       {{0.37827194468854303, 0.69011500348292354},
        {0.93198805356007597, 0.30771588296840408},
        {0.35253528838219617, 1.3234448760384214}},
       {9, 6, 11},
       {0.23141894825898243, 0.56032619968769593, 2.8543367040701346}},
  };
  for (const OverBound &b : cases) {
    SCOPED_TRACE(b.name);
    const Model m = of(b);
    Options options;
    options.method = Method::Linearizer;
    try {
      vorn::solve(m, options);
      ADD_FAILURE() << "solved";
    } catch (const vorn::Error &e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("station \"s", 0), 0u) << message;
      EXPECT_NE(message.find("Linearizer's utilization 1.00"), std::string::npos) << message;
      EXPECT_NE(message.find(" per server is above 1, which no solution passes (use EXACT, "
                             "APPROX or AUTO)"),
                std::string::npos)
          << message;
    }
    const vorn::detail::Dense d = vorn::detail::flatten(m);
    EXPECT_EQ(vorn::detail::past_bounds(d, solve_by(m, Method::Schweitzer)), "");
    EXPECT_EQ(vorn::detail::past_bounds(d, solve_by(m, Method::Exact)), "");
  }
}

// A population that is not whole leaves the automatic choice to the
// approximate methods; Linearizer's solution past 1 gives way there.
TEST(Linearizer, AutoFallsBackToSchweitzerWhereLinearizerIsPastABound) {
  OverBound b{"two queues",
              {{0.37171547584876519, 0.57147337677500543}, {0.39016029776810485, 0}},
              {4.000001, 1},
              {1.6725636668170223, 0}};
  const Model m = of(b);
  EXPECT_THROW(solve_by(m, Method::Linearizer), vorn::Error);
  const Result r = vorn::solve(m, Options());
  EXPECT_EQ(r.method, Method::Schweitzer);
  EXPECT_LE(r.stations[0].utilization, 1.0);
}

}  // namespace
