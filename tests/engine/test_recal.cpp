// test_recal.cpp - RECAL: the published figures, every figure of the
// exact walk on random models, many classes and many jobs against what
// is known of them without a lattice, digits kept where one minus the
// rest would lose them, the long double it falls back on, and its cost.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "random_models.h"
#include "reference.h"
#include "solvers.h"
#include "vorn_engine.h"

namespace {

using reference::near;
using vorn::Method;
using vorn::Model;

class RecalReference : public ::testing::TestWithParam<const char *> {};

TEST_P(RecalReference, AgreesWithPublishedFigures) {
  reference::Case c = reference::find(GetParam());
  c.method = Method::Recal;
  reference::expect_figures(c, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Models, RecalReference,
                         ::testing::Values("delay_station", "two_server_visits", "five_classes",
                                           "four_server", "load_dependent", "four_classes_exact",
                                           "mixed"));

TEST(Recal, SeventeenTwoServerStationsAgreeWithPublishedFigures) {
  const reference::GivenFiguresCase &c = reference::find_given("seventeen_two_server");
  const vorn::Result r = reference::solve_by(c.build(), Method::Recal);
  EXPECT_EQ(r.method, Method::Recal);
  for (const reference::Figure &f : c.figures) EXPECT_TRUE(near(f.of(r), f.value, 1e-12)) << f.what;
}

// Every figure of a solve against another's: to `relative`, or for a
// load-dependent station's utilization, which the walk takes as one minus
// its probability of being empty and so knows only to about 1e-16 in all,
// to that much of the larger of it and 1e-3.
void expect_same_figures(const Model &m, const vorn::Result &a, const vorn::Result &b,
                         double relative, const std::string &label) {
  for (std::size_t c = 0; c < m.class_count(); c++) {
    EXPECT_TRUE(near(a.classes[c].throughput, b.classes[c].throughput, relative))
        << label << " X " << c;
    EXPECT_TRUE(near(a.classes[c].response_time, b.classes[c].response_time, relative))
        << label << " R " << c;
    for (std::size_t k = 0; k < m.station_count(); k++) {
      EXPECT_TRUE(near(a.queue_length(c, k), b.queue_length(c, k), relative))
          << label << " Q " << c << "," << k;
      EXPECT_TRUE(near(a.residence_time(c, k), b.residence_time(c, k), relative))
          << label << " R " << c << "," << k;
      const double U = b.utilization(c, k);
      const bool busy_share = m.stations()[k].kind == vorn::StationKind::LoadDependent;
      EXPECT_LE(std::fabs(a.utilization(c, k) - U),
                relative * (busy_share ? std::max(std::fabs(U), 1e-3) : std::fabs(U)))
          << label << " U " << c << "," << k;
    }
  }
}

// Closed and mixed models of one to six classes with every station kind
// the exact methods take; the walk and RECAL share no arithmetic.
TEST(Recal, AgreesWithTheExactWalkOnRandomModels) {
  int solved = 0;
  for (unsigned seed = 0; seed < 300; seed++) {
    random_models::Generator gen(seed);
    random_models::Shape shape;
    shape.closed = gen.integer(1, 6);
    shape.open = seed % 3 == 0 ? gen.integer(1, 2) : 0;
    shape.stations = gen.integer(1, 5);
    shape.max_population = gen.integer(2, 8);
    const Model m = gen.model(shape);
    const vorn::Result walk = reference::solve_by(m, Method::Exact);
    const vorn::Result recal = reference::solve_by(m, Method::Recal);
    ASSERT_EQ(recal.method, Method::Recal);
    expect_same_figures(m, recal, walk, 1e-12, "seed " + std::to_string(seed));
    solved++;
  }
  EXPECT_EQ(solved, 300);
}

// Classes alike in every demand and think time are, together, one class
// of all their jobs: twelve classes of five, which no lattice would hold,
// against the walk over one class of sixty.
TEST(Recal, ClassesAlikeAreOneClassOfAllTheirJobs) {
  auto build = [](int classes, int population) {
    Model m("alike");
    m.add_queue("cpu");
    m.add_delay("net");
    m.add_multiserver("pool", 3);
    m.add_load_dependent("disk", {1, 1.7, 2.2});
    for (int c = 0; c < classes; c++) {
      m.add_closed(reference::numbered("c", c), population, 2.5);
      m.set_visits(0, c, 3, 0.05);
      m.set_demand(1, c, 0.4);
      m.set_demand(2, c, 0.6);
      m.set_demand(3, c, 0.25);
    }
    return m;
  };
  const Model many = build(12, 5);
  EXPECT_GT(vorn::exact_cost(many).vectors, 2e9);
  const vorn::Result r = reference::solve_by(many, Method::Recal);
  const vorn::Result one = reference::solve_by(build(1, 60), Method::Exact);
  double X = 0;
  for (const vorn::ClassResult &c : r.classes) X += c.throughput;
  EXPECT_TRUE(near(X, one.classes[0].throughput, 1e-12));
  for (std::size_t k = 0; k < 4; k++) {
    EXPECT_TRUE(near(r.stations[k].queue_length, one.stations[k].queue_length, 1e-12)) << k;
    EXPECT_TRUE(near(r.stations[k].utilization, one.stations[k].utilization, 1e-12)) << k;
  }
  for (std::size_t c = 1; c < 12; c++)
    EXPECT_TRUE(near(r.classes[c].throughput, r.classes[0].throughput, 1e-13)) << c;
}

// Without a station where jobs queue each class goes at its own pace,
// N / (Z + D); without jobs every figure is 0.
TEST(Recal, DelaysAloneAndNoJobs) {
  Model m("delays");
  m.add_delay("net");
  m.add_multiserver("pool", 8);  // never more jobs than servers
  m.add_closed("a", 3, 2);
  m.add_closed("b", 5);
  m.set_demand(0, 0, 0.5);
  m.set_demand(1, 0, 0.25);
  m.set_demand(1, 1, 1.5);
  vorn::Result r = reference::solve_by(m, Method::Recal);
  EXPECT_EQ(r.classes[0].throughput, 3 / 2.75);
  EXPECT_EQ(r.classes[1].throughput, 5 / 1.5);
  EXPECT_TRUE(near(r.queue_length(1, 1), 5, 1e-15));
  m.set_population(0, 0);
  m.set_population(1, 0);
  r = reference::solve_by(m, Method::Recal);
  EXPECT_EQ(r.method, Method::Recal);
  for (const vorn::StationResult &s : r.stations) EXPECT_EQ(s.queue_length, 0);
}

// At one queue every job of a network without think times is always
// there: class r's throughput is N_r / (N D_r), through 8,000 jobs joining.
TEST(Recal, ManyJobsAtOneQueueKeepTheirDigits) {
  Model m("one queue");
  m.add_queue("q");
  for (int c = 0; c < 8; c++) {
    m.add_closed(reference::numbered("c", c), 1000);
    m.set_demand(0, c, 0.1 * (c + 1));
  }
  const vorn::Result r = reference::solve_by(m, Method::Recal);
  for (int c = 0; c < 8; c++)
    EXPECT_TRUE(near(r.classes[c].throughput, 1000 / (8000 * 0.1 * (c + 1)), 1e-13)) << c;
}

// A load-dependent station busy about one time in 10^7: six classes alike
// of two jobs each are one class of twelve, whose chance of n jobs there,
// N! / (N - n)! (D / Z)^n / (r(1) ... r(n)) up to a constant, sums to the
// busy probability term by term.  One minus the chance of none would
// keep only some nine digits of it.
TEST(Recal, ARarelyBusyStationKeepsTheDigitsOfItsProbability) {
  const double D = 1e-7, Z = 1;
  const std::vector<double> rates = {1, 1.5, 1.8};
  Model m("rarely busy");
  m.add_load_dependent("ld", rates);
  for (int c = 0; c < 6; c++) {
    m.add_closed(reference::numbered("c", c), 2, Z);
    m.set_demand(0, c, D);
  }
  long double term = 1, busy = 0, all = 1;
  for (int n = 1; n <= 12; n++) {
    term *= (12 - n + 1) * static_cast<long double>(D / Z) /
            rates[std::min<std::size_t>(n, rates.size()) - 1];
    busy += term;
    all += term;
  }
  const vorn::Result r = reference::solve_by(m, Method::Recal);
  EXPECT_TRUE(near(r.stations[0].utilization, static_cast<double>(busy / all), 1e-14));
}

// Figures of the long double form against the double one; and a rate so
// small that its values leave a double's range, taken in long double.
TEST(Recal, LongDoubleGivesTheFiguresOfDouble) {
  for (unsigned seed = 0; seed < 40; seed++) {
    random_models::Generator gen(seed + 1000);
    const Model m = gen.model({gen.integer(2, 5), 0, gen.integer(1, 4), true, 6});
    const vorn::detail::Dense d = vorn::detail::flatten(m);
    const vorn::Result best = vorn::detail::solve_recal(d, {Method::Recal});
    const vorn::Result wide =
        vorn::detail::solve_recal(d, {Method::Recal}, vorn::detail::RecalPrecision::Extended);
    expect_same_figures(m, best, wide, 1e-14, "seed " + std::to_string(seed));
  }
  Model tiny("tiny rate");
  tiny.add_load_dependent("a", {1e-300, 1, 2});
  tiny.add_queue("b");
  for (int c = 0; c < 3; c++) {
    tiny.add_closed(reference::numbered("c", c), 10, 1);
    tiny.set_demand(0, c, 0.5);
    tiny.set_demand(1, c, 0.3);
  }
  expect_same_figures(tiny, reference::solve_by(tiny, Method::Recal),
                      reference::solve_by(tiny, Method::Exact), 1e-12, "tiny rate");
}

// Two classes of 3 and 2 jobs at two queues, one with a think time: N = 5,
// M = 2.  The state starts with C(7, 2) = 21 vectors of extra jobs; each
// job that joins a state of top T steps the C(T + 1, 2) values below it
// once per station and think time: 15 + 10 + 6 for the first three jobs
// (one of each class left), 3 + 3 for the halving of those two, and 3 + 1
// for their joining after.
TEST(Recal, CostIsKnownBeforeSolvingAndTheBudgetsAreEnforced) {
  Model m("two queues");
  m.add_queue("a");
  m.add_queue("b");
  m.add_closed("x", 3, 1);
  m.add_closed("y", 2);
  for (std::size_t c = 0; c < 2; c++) m.set_demand(0, c, 0.1), m.set_demand(1, c, 0.3);
  const vorn::ExactCost cost = vorn::recal_cost(m);
  EXPECT_EQ(cost.vectors, 21);
  EXPECT_EQ(cost.steps, (15 + 10 + 6 + 3 + 3 + 3 + 1) * 3);
  vorn::Options o;
  o.method = Method::Recal;
  o.work_budget = static_cast<std::uint64_t>(cost.steps) - 1;
  reference::expect_refusal([&] { vorn::solve(m, o); },
                            "RECAL needs 21 normalizing constants and 123 steps, more than the "
                            "work budget of 122 steps");
  o.work_budget = static_cast<std::uint64_t>(cost.steps);
  EXPECT_EQ(vorn::solve(m, o).method, Method::Recal);
  o.memory_budget = static_cast<std::uint64_t>(cost.bytes) - 1;
  reference::expect_refusal([&] { vorn::solve(m, o); },
                            "RECAL needs 21 normalizing constants and " +
                                std::to_string(static_cast<long>(cost.bytes)) +
                                " bytes, more than the memory budget of " +
                                std::to_string(static_cast<long>(cost.bytes) - 1) + " bytes");
}

// AUTO takes the exact path of fewer steps, and an approximation only
// where neither fits.
TEST(Recal, AutoTakesTheCheaperExactPath) {
  auto classes_at_queues = [](int classes, int population, int stations) {
    Model m("queues");
    for (int k = 0; k < stations; k++) m.add_queue(reference::numbered("s", k));
    for (int c = 0; c < classes; c++) {
      m.add_closed(reference::numbered("c", c), population, 1 + c);
      for (int k = 0; k < stations; k++)
        m.set_demand(k, c, 0.01 * (1 + (3 * k + 7 * c) % 13));
    }
    return m;
  };
  struct Choice {
    int classes, population, stations;
    Method method;
  } choices[] = {
      {1, 50, 4, Method::Exact},        // one class: the walk's N K steps
      {2, 10, 6, Method::Exact},        // two classes at many stations
      {6, 4, 2, Method::Recal},         // 5^6 vectors against 325 constants
      {20, 5, 3, Method::Recal},        // 6^20 vectors
      {10, 10, 4, Method::Recal},       // RECAL's 4.6e8 steps, within AUTO's 1e9 for it
      {12, 10, 4, Method::Linearizer},  // RECAL's 1.6e9 steps: past them
  };
  for (const Choice &c : choices) {
    SCOPED_TRACE(std::to_string(c.classes) + " x " + std::to_string(c.population) + " at " +
                 std::to_string(c.stations));
    const Model m = classes_at_queues(c.classes, c.population, c.stations);
    EXPECT_EQ(vorn::solve(m).method, c.method);
    const double walk = vorn::exact_cost(m).steps, recal = vorn::recal_cost(m).steps;
    if (c.method == Method::Exact) {
      EXPECT_LT(walk, recal);
    } else if (c.method == Method::Recal) {
      EXPECT_LT(recal, walk);
    }
  }
  // A mixed model: the open classes change no count.
  Model mixed = classes_at_queues(6, 4, 2);
  mixed.add_open("o", 0.5);
  mixed.set_demand(0, 6, 0.2);
  EXPECT_EQ(vorn::recal_cost(mixed).steps, vorn::recal_cost(classes_at_queues(6, 4, 2)).steps);
  const vorn::Result r = vorn::solve(mixed);
  EXPECT_EQ(r.method, Method::Recal);
  expect_same_figures(mixed, r, reference::solve_by(mixed, Method::Exact), 1e-12, "mixed");
}

// A station that open and closed classes share and whose rate varies
// needs the closed jobs' distribution there, which RECAL does not keep:
// AUTO takes the walk.
TEST(Recal, AutoLeavesASharedVaryingStationToTheWalk) {
  Model m("shared");
  m.add_multiserver("pool", 2);
  m.add_queue("q");
  for (int c = 0; c < 6; c++) {
    m.add_closed(reference::numbered("c", c), 3);
    m.set_demand(0, c, 0.2);
    m.set_demand(1, c, 0.1 + 0.01 * c);
  }
  m.add_open("o", 1.5);
  m.set_demand(0, 6, 0.2);  // one service time there, as product form needs
  EXPECT_EQ(vorn::solve(m).method, Method::Exact);
}

}  // namespace
