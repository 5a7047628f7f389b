// test_solve.cpp - the engine's entry point: method names, the automatic
// choice, the method each kind of model is solved by, per-station totals,
// and the refusal of any figure that does not come out finite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "reference.h"
#include "solvers.h"
#include "vorn_engine.h"

namespace {

using reference::near;
using vorn::Method;
using vorn::Model;

TEST(Solve, MethodNamesReadBack) {
  struct Name {
    Method method;
    const char *name;
  } names[] = {{Method::Auto, "AUTO"},
               {Method::Exact, "EXACT"},
               {Method::Recal, "RECAL"},
               {Method::Schweitzer, "APPROX"},
               {Method::Linearizer, "LINEARIZER"},
               {Method::ShadowServer, "SCA"},
               {Method::ChandyLakshmi, "CL"},
               {Method::PriorityArrival, "PRIO-ARRIVAL"},
               {Method::Markov, "MARKOV"}};
  // Each row is checked in both directions, so a name that prints correctly but does not parse
  // back, or parses to another method, fails here.
  for (const Name &n : names) {
    EXPECT_STREQ(vorn::method_name(n.method), n.name);
    EXPECT_EQ(vorn::method_from_name(n.name), n.method);
  }
  // Lookup ignores case: lower and mixed case spellings find the same method as the capitals in
  // the table.
  EXPECT_EQ(vorn::method_from_name("linearizer"), Method::Linearizer);
  EXPECT_EQ(vorn::method_from_name("sca"), Method::ShadowServer);
  EXPECT_EQ(vorn::method_from_name("Cl"), Method::ChandyLakshmi);
  try {
    vorn::method_from_name("MVA");
    FAIL();
  } catch (const vorn::Error &e) {
    // The refusal quotes the text it was given and lists the accepted names, so a new method
    // changes this string as well as the table above.
    EXPECT_STREQ(e.what(), "unknown method \"MVA\" (AUTO, EXACT, RECAL, APPROX, LINEARIZER, SCA, CL, "
                           "PRIO-ARRIVAL or MARKOV)");
  }
}

TEST(Solve, AutoIsExactWhenTheLatticeFitsAndLinearizerOtherwise) {
  Model m = reference::five_classes();
  EXPECT_EQ(vorn::solve(m).method, Method::Exact);
  // That product is 2,825,761 × 32, about 90 million bytes, nine times the 10,000,000 byte budget
  // set below, so the exact method does not fit.
  for (std::size_t c = 0; c < 5; c++) m.set_population(c, 40);  // a ring of 41^4 × 4 × 8 bytes
  vorn::Options small;
  small.memory_budget = 10000000;
  vorn::Result r = vorn::solve(m, small);
  EXPECT_EQ(r.method, Method::Linearizer);
  EXPECT_GT(r.passes, 0);
  // A population of 2.5 is not a whole number of customers, so there is no lattice of population
  // vectors that ends on it. The other four classes stay at 40, and this solve uses the default
  // options, not the small budget.
  m.set_population(0, 2.5);
  EXPECT_EQ(vorn::solve(m).method, Method::Linearizer);
}

TEST(Solve, AutoLeavesALatticeOfMoreThan2e8StepsToLinearizer) {
  Model m("long");
  m.add_queue("a");
  m.add_queue("b");
  m.add_closed("x", 999);
  m.add_closed("y", 999);
  m.add_closed("z", 99);  // 10^8 vectors × 3 classes × 2 stations: fits the budget
  for (std::size_t c = 0; c < 3; c++) m.set_demand(0, c, 0.1), m.set_demand(1, c, 0.2);
  // Memory is ruled out as the reason first: what sends this model to Linearizer is its 6 × 10^8
  // steps, above the 2 × 10^8 in the test's name.
  EXPECT_LT(vorn::exact_cost(m).bytes, 1e8);
  EXPECT_EQ(vorn::solve(m).method, Method::Linearizer);
  // The populations 999, 999 and 9 give 1000 × 1000 × 10 vectors, and × 3 classes × 2 stations
  // that is 6 × 10^7 steps, back under the limit.
  m.set_population(2, 9);  // 10^7 vectors
  EXPECT_EQ(vorn::solve(m).method, Method::Exact);
}

// A lattice of 10^12 vectors needs no memory to speak of but would take
// hours: the work budget refuses it exactly (test_refusals.cpp), and the
// automatic choice takes Linearizer at once.
TEST(Solve, AutoTakesLinearizerWhereTheExactSolveIsOverTheWorkBudget) {
  Model m("a trillion users");
  m.add_queue("CPU");
  m.add_queue("Disk");
  m.add_closed("users", 1e12, 1);
  m.set_demand(0, 0, 0.2);
  m.set_demand(1, 0, 0.1);
  const vorn::ExactCost cost = vorn::exact_cost(m);
  EXPECT_LT(cost.bytes, 1000);
  // There are 10^12 + 1 vectors, counting the empty one, × 1 class × 2 stations. The figure is far
  // below 2^53, so a double holds it exactly and plain equality is right.
  EXPECT_EQ(cost.steps, 2e12 + 2);
  const vorn::Result r = vorn::solve(m);
  EXPECT_EQ(r.method, Method::Linearizer);
  // With this many users the CPU is saturated, and its demand of 0.2 caps throughput at 1 / 0.2 =
  // 5.
  EXPECT_TRUE(near(r.classes[0].throughput, 5, 1e-9));
}

TEST(Solve, AutoSolvesOpenAndMixedModelsExactly) {
  EXPECT_EQ(vorn::solve(reference::open_three_server()).method, Method::Exact);
  vorn::Result mixed = vorn::solve(reference::mixed());
  EXPECT_EQ(mixed.method, Method::Exact);
  // Zero passes marks a result that no iteration produced; the approximate solves in this file
  // report more than zero.
  EXPECT_EQ(mixed.passes, 0);
  EXPECT_EQ(mixed.model, "mixed");
}

TEST(Solve, AnOpenModelIsSolvedExactlyWhateverTheMethod) {
  // The method asked for is a request: the result reports the method that was really used, so
  // callers must read it from there.
  vorn::Result r = vorn::solve(reference::open_three_server(), {Method::Schweitzer});
  EXPECT_EQ(r.method, Method::Exact);
}

TEST(Solve, MixedModelsTakeTheApproximateMethodsForTheirClosedClasses) {
  vorn::Options o;
  o.method = Method::Schweitzer;
  o.tolerance = 1e-13;
  vorn::Result approx = vorn::solve(reference::mixed(), o);
  vorn::Result exact = vorn::solve(reference::mixed());
  EXPECT_EQ(approx.method, Method::Schweitzer);
  EXPECT_GT(approx.passes, 0);
  EXPECT_LE(approx.tolerance_reached, 1e-13);
  // The open class's figures follow from the closed queue lengths.
  double closed_q = approx.queue_length(1, 1) + approx.queue_length(2, 1);
  // The form is demand × (1 + closed jobs present) / (1 - open load). It is computed from the
  // approximate queue lengths themselves, so it holds to rounding error even though those lengths
  // are not exact.
  EXPECT_TRUE(near(approx.residence_time(0, 1), 0.4 * (1 + closed_q) / (1 - 0.2), 1e-14));
  EXPECT_TRUE(near(approx.classes[1].throughput, exact.classes[1].throughput, 0.05));
}

TEST(Solve, StationTotalsAddTheClasses) {
  Model m = reference::two_server_visits();
  vorn::Result r = vorn::solve(m);
  for (std::size_t k = 0; k < m.station_count(); k++) {
    const vorn::StationResult &s = r.stations[k];
    EXPECT_EQ(s.name, m.stations()[k].name);
    EXPECT_TRUE(near(s.utilization, r.utilization(0, k) + r.utilization(1, k), 1e-15));
    EXPECT_TRUE(near(s.queue_length, r.queue_length(0, k) + r.queue_length(1, k), 1e-15));
    EXPECT_TRUE(near(s.throughput, r.throughput(0, k) + r.throughput(1, k), 1e-15));
    // The divisor is the sum of the class throughputs, not the station's own throughput. The two
    // differ when a job visits the station more or less than once.
    EXPECT_TRUE(near(s.residence_time,
                     s.queue_length / (r.classes[0].throughput + r.classes[1].throughput), 1e-15));
  }
  EXPECT_EQ(r.classes[1].name, "c2");
}

// assemble() is where every solver's figures pass: one case per figure.
TEST(Solve, AFigureThatIsNotFiniteIsRefusedNamingItsClassAndStation) {
  Model m("bad");
  m.add_queue("disk");
  m.add_closed("batch", 3);
  // The visits and the service time multiply to a demand of 1, so the demand stays ordinary while
  // the visit count is huge. The last case needs that: 1e300 × 1e10 overflows although the class
  // throughput is finite.
  m.set_visits(0, 0, 1e10, 1e-10);
  vorn::detail::Dense d = vorn::detail::flatten(m);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double X, Q, U, R;
    const char *message;
  } cases[] = {
      {inf, 1, 1, 1, "class \"batch\": throughput is not finite (inf)"},
      {1, nan, 1, 1, "class \"batch\": jobs in the system is not finite (nan)"},
      {1, 1, 1, inf, "class \"batch\": response time is not finite (inf)"},
      {1, 1, inf, 1, "station \"disk\", class \"batch\": utilization is not finite (inf)"},
      {1e300, 1, 1, 1, "station \"disk\", class \"batch\": throughput is not finite (inf)"},
  };
  // An infinite X or a NaN Q would spoil the station figures too, yet the messages expected name
  // only the class, so the class figures must be checked before the station ones.
  for (const Case &c : cases) {
    vorn::Table Q(1, 1), U(1, 1), R(1, 1);
    Q(0, 0) = c.Q;
    U(0, 0) = c.U;
    R(0, 0) = c.R;
    try {
      vorn::detail::assemble(d, {c.X}, Q, U, R, Method::Exact, 0, 0);
      // ADD_FAILURE records the miss and goes on, so the remaining cases still run; FAIL would
      // leave the test here.
      ADD_FAILURE() << c.message;
    } catch (const vorn::Error &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(Solve, AnExactSolveWhoseResponseOverflowsIsRefused) {
  Model m("huge");
  m.add_queue("a");
  m.add_queue("b");
  m.add_closed("x", 1);
  // Each demand is finite, but their sum of 2e308 is past the largest double, about 1.8e308, so
  // only the total response time overflows.
  m.set_demand(0, 0, 1e308);
  m.set_demand(1, 0, 1e308);
  reference::expect_refusal([&] { vorn::solve(m, {Method::Exact}); },
                            "class \"x\": response time is not finite (inf)");
}

TEST(Solve, ResidenceTimesFromLittlesLawWhenNotGiven) {
  Model m("little");
  m.add_queue("q");
  m.add_closed("a", 2);
  m.add_closed("b", 0);
  m.set_demand(0, 0, 1);
  m.set_demand(0, 1, 1);
  vorn::detail::Dense d = vorn::detail::flatten(m);
  vorn::Table Q(2, 1), U(2, 1);
  Q(0, 0) = 2;
  U(0, 0) = 1;
  // No residence table is passed, so it is derived as Q / X: 2 / 0.5 = 4 for class a. Class b has
  // no jobs and no throughput, and must give 0 instead of the NaN of 0 / 0.
  vorn::Result r = vorn::detail::assemble(d, {0.5, 0}, Q, U, Method::Schweitzer, 7, 1e-11);
  EXPECT_EQ(r.residence_time(0, 0), 4);
  EXPECT_EQ(r.residence_time(1, 0), 0);
  EXPECT_EQ(r.passes, 7);
  EXPECT_EQ(r.tolerance_reached, 1e-11);
}

}  // namespace
