// test_class_rates.cpp - load-dependent stations whose classes have rate
// multipliers of their own: one profile given to every class is the plain
// station; different ones are refused by the exact method, solved by
// MARKOV (checked against the four-state chain of two jobs worked here),
// and approximated by the other methods with the rates mixed by the
// classes' shares of the work, which the result says.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "reference.h"
#include "vorn_engine.h"

namespace {

using reference::near;
using vorn::Method;
using vorn::Model;

// One job each of classes a and b, thinking Z and sharing station L, where
// with n jobs present each class has its own multiplier.
constexpr double Za = 1.5, Zb = 0.7, Sa = 0.4, Sb = 0.9;
const std::vector<double> ra{1, 2}, rb{1, 0.5};

Model two_jobs() {
  Model m("own rates");
  m.add_load_dependent("L", {1});
  m.add_closed("a", 1, Za);
  m.add_closed("b", 1, Zb);
  m.set_demand(0, 0, Sa);
  m.set_demand(0, 1, Sb);
  m.set_class_rates(0, 0, ra);
  m.set_class_rates(0, 1, rb);
  return m;
}

// The chain's four states (nobody at L, a, b, both), by Gaussian
// elimination of its balance equations with the last replaced by the sum.
std::vector<double> four_states() {
  const double up_a = 1 / Za, up_b = 1 / Zb;
  const double a1 = ra[0] / Sa, b1 = rb[0] / Sb, a2 = ra[1] / (2 * Sa), b2 = rb[1] / (2 * Sb);
  // Rows: flow into each state = flow out of it.
  double A[4][5] = {{-(up_a + up_b), a1, b1, 0, 0},
                    {up_a, -(a1 + up_b), 0, b2, 0},
                    {up_b, 0, -(b1 + up_a), a2, 0},
                    {1, 1, 1, 1, 1}};
  for (int col = 0; col < 4; col++) {
    int pivot = col;
    for (int r = col + 1; r < 4; r++)
      if (std::fabs(A[r][col]) > std::fabs(A[pivot][col])) pivot = r;
    for (int i = 0; i < 5; i++) std::swap(A[col][i], A[pivot][i]);
    for (int r = 0; r < 4; r++) {
      if (r == col) continue;
      const double f = A[r][col] / A[col][col];
      for (int i = 0; i < 5; i++) A[r][i] -= f * A[col][i];
    }
  }
  std::vector<double> p(4);
  for (int i = 0; i < 4; i++) p[i] = A[i][4] / A[i][i];
  return p;
}

TEST(ClassRates, MarkovSolvesTheChainOfOwnRates) {
  const std::vector<double> p = four_states();
  const double Xa = p[1] * ra[0] / Sa + p[3] * ra[1] / (2 * Sa);
  const double Xb = p[2] * rb[0] / Sb + p[3] * rb[1] / (2 * Sb);
  for (Method method : {Method::Markov, Method::Auto}) {
    const vorn::Result r = reference::solve_by(two_jobs(), method);
    EXPECT_EQ(r.method, Method::Markov);
    EXPECT_TRUE(near(r.classes[0].throughput, Xa, 1e-13));
    EXPECT_TRUE(near(r.classes[1].throughput, Xb, 1e-13));
    EXPECT_TRUE(near(r.queue_length(0, 0), p[1] + p[3], 1e-13));
    EXPECT_TRUE(near(r.stations[0].utilization, 1 - p[0], 1e-13));
  }
}

TEST(ClassRates, OneProfileForEveryClassIsThePlainStation) {
  Model own = two_jobs();
  own.set_class_rates(0, 1, ra);
  Model plain = two_jobs();
  plain.set_rates(0, ra);
  plain.set_class_rates(0, 0, ra);
  plain.set_class_rates(0, 1, ra);
  Model station("plain");
  station.add_load_dependent("L", ra);
  station.add_closed("a", 1, Za);
  station.add_closed("b", 1, Zb);
  station.set_demand(0, 0, Sa);
  station.set_demand(0, 1, Sb);
  const vorn::Result reference = reference::solve_by(station, Method::Exact);
  for (const Model *m : {&own, &plain}) {
    const vorn::Result r = reference::solve_by(*m, Method::Exact);
    EXPECT_EQ(r.queue_length.values, reference.queue_length.values);
    EXPECT_EQ(r.utilization.values, reference.utilization.values);
  }
}

TEST(ClassRates, ExactRefusesAndTheApproximationsMixTheRates) {
  try {
    reference::solve_by(two_jobs(), Method::Exact);
    ADD_FAILURE() << "solved";
  } catch (const vorn::Error &e) {
    EXPECT_STREQ(e.what(),
                 "station \"L\": classes \"a\" and \"b\" have rate multipliers of their own there, which "
                 "has no product form and no exact mean-value solution; use MARKOV or AUTO");
  }
  // Rates that rise for both classes (a falling one is refused by the
  // approximate methods as at any load-dependent station).
  Model rising = two_jobs();
  rising.set_class_rates(0, 1, {1, 1.2});
  const vorn::Result exact = reference::solve_by(rising, Method::Markov);
  for (Method method : {Method::Auto, Method::Linearizer, Method::Schweitzer}) {
    SCOPED_TRACE(vorn::method_name(method));
    vorn::Options o;
    o.method = method;
    o.automatic_markov_states = 0;
    const vorn::Result r = vorn::solve(rising, o);
    ASSERT_EQ(r.approximations.size(), 1u);
    EXPECT_EQ(r.approximations[0],
              "station \"L\": its classes' own rates mixed into one profile by their shares of its "
              "work");
    for (std::size_t c = 0; c < 2; c++)
      EXPECT_TRUE(near(r.classes[c].throughput, exact.classes[c].throughput, 0.1))
          << c << ": " << r.classes[c].throughput << " against " << exact.classes[c].throughput;
  }
}

}  // namespace
