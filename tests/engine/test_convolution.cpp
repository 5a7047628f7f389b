// test_convolution.cpp - the normalizing constants that solve closed
// models with any number of multi-server and load-dependent stations:
// the published figures, agreement with the lattice walk where both
// apply, and precision near saturation and beyond the range of a double
// against a quadruple-precision convolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "convolution.h"
#include "random_models.h"
#include "reference.h"
#include "solvers.h"
#include "vorn_engine.h"

namespace {

using reference::near;
using vorn::Method;
using vorn::Model;

TEST(ConvolutionReference, AgreesWithPublishedFigures) {
  for (const char *name : {"seventeen_two_server", "twenty_load_dependent"}) {
    SCOPED_TRACE(name);
    const reference::GivenFiguresCase &ref = reference::find_given(name);
    reference::expect_given_figures(ref, 1e-12);
    // Both fit the default budget in little time: AUTO is exact.
    EXPECT_EQ(vorn::solve(ref.build()).method, Method::Exact);
  }
}

// Every figure of the two exact methods on the same models.
TEST(Convolution, AgreesWithTheLatticeWalkOnRandomModels) {
  const random_models::Shape shapes[] = {
      {1, 0, 6, true, 40}, {2, 0, 5, true, 8}, {3, 0, 5, true, 4}, {4, 0, 4, false, 3}};
  random_models::Generator gen(20261225);
  for (const random_models::Shape &shape : shapes)
    for (int i = 0; i < 40; i++) {
      const Model m = gen.model(shape);
      SCOPED_TRACE(std::to_string(shape.closed) + " classes, model " + std::to_string(i));
      vorn::Result walk;
      try {
        walk = vorn::solve(m, {Method::Exact});
      } catch (const vorn::Error &) {
        continue;  // a class with neither demand nor think time
      }
      const vorn::Result conv = vorn::detail::solve_by_convolution(vorn::detail::flatten(m));
      for (std::size_t c = 0; c < m.class_count(); c++) {
        EXPECT_TRUE(near(conv.classes[c].throughput, walk.classes[c].throughput, 1e-12));
        for (std::size_t k = 0; k < m.station_count(); k++) {
          EXPECT_TRUE(near(conv.queue_length(c, k), walk.queue_length(c, k), 1e-12)) << c << k;
          EXPECT_TRUE(near(conv.utilization(c, k), walk.utilization(c, k), 1e-12)) << c << k;
          EXPECT_TRUE(near(conv.residence_time(c, k), walk.residence_time(c, k), 1e-12)) << c << k;
        }
      }
      if (HasFailure()) return;
    }
}

// Many varying stations below the walk's limit: 18 stations, 15 of them
// load-dependent, two classes of 5 jobs.  The walk over subsets of the
// varying stations would take 1.7e8 steps and 220 MB; the normalizing
// constants take 1.3e5 steps, so the exact method and AUTO take them.  X
// from an exact rational convolution of the same model (Python fractions).
TEST(Convolution, TakesTheModelWhereTheWalkWouldCostFarMore) {
  Model m("varying");
  for (int k = 0; k < 18; k++) {
    const std::string name = reference::numbered("s", k);
    if (k < 15)
      m.add_load_dependent(name, {1, 1.6, 2, 2.3, 2.5, 2.7, 2.8, 2.9, 3});
    else
      m.add_queue(name);
  }
  m.add_closed("a", 5, 1);
  m.add_closed("b", 5);
  for (std::size_t k = 0; k < 18; k++) {
    m.set_demand(k, 0, 0.05 + 0.01 * static_cast<double>(k));
    m.set_demand(k, 1, 0.03 + 0.02 * static_cast<double>(k % 5));
  }
  EXPECT_LT(vorn::exact_cost(m).steps, 1e6);
  EXPECT_LT(vorn::exact_cost(m).bytes, 1e5);
  for (Method method : {Method::Auto, Method::Exact}) {
    const vorn::Result r = vorn::solve(m, {method});
    EXPECT_EQ(r.method, Method::Exact);
    EXPECT_TRUE(near(r.classes[0].throughput, 1.2457963497786733, 1e-14));
    EXPECT_TRUE(near(r.classes[1].throughput, 3.529736187265992, 1e-14));
  }
}

// One class by the textbook convolution in quadruple precision, whose
// range (about 1e-4932) holds what a double cannot: the constant of the
// network, and of the network without each station for its queue length
// and its probability of being empty.
class QuadConvolution {
 public:
  explicit QuadConvolution(const Model &m)
      : m_(m), N_(static_cast<long>(m.classes()[0].population)) {}

  double throughput() const { return static_cast<double>(without(-1)[N_ - 1] / without(-1)[N_]); }

  double queue_length(std::size_t k) const {
    const std::vector<__float128> F = factor(k), Gm = without(static_cast<long>(k));
    __float128 q = 0, g = 0;
    for (long j = 0; j <= N_; j++) {
      q += j * F[j] * Gm[N_ - j];
      g += F[j] * Gm[N_ - j];
    }
    return static_cast<double>(q / g);
  }

  double busy(std::size_t k) const {
    const std::vector<__float128> F = factor(k), Gm = without(static_cast<long>(k));
    __float128 b = 0, g = 0;
    for (long j = 0; j <= N_; j++) {
      if (j > 0) b += F[j] * Gm[N_ - j];
      g += F[j] * Gm[N_ - j];
    }
    return static_cast<double>(b / g);
  }

 private:
  double rate(std::size_t k, long j) const { return reference::rate_with(m_.stations()[k], j); }

  // D^j / prod_{i<=j} r(i), j = 0..N.
  std::vector<__float128> factor(std::size_t k) const {
    std::vector<__float128> F(N_ + 1, 1);
    for (long j = 1; j <= N_; j++) F[j] = F[j - 1] * m_.demand(k, 0) / rate(k, j);
    return F;
  }

  // G over 0..N of the network without station `skip` (-1: none), think
  // time included.
  std::vector<__float128> without(long skip) const {
    std::vector<__float128> G(N_ + 1, 1);
    const double Z = m_.classes()[0].think_time;
    for (long j = 1; j <= N_; j++) G[j] = G[j - 1] * Z / j;
    for (std::size_t k = 0; k < m_.station_count(); k++) {
      if (static_cast<long>(k) == skip) continue;
      const std::vector<__float128> F = factor(k);
      std::vector<__float128> next(N_ + 1, 0);
      for (long n = 0; n <= N_; n++)
        for (long j = 0; j <= n; j++) next[n] += F[j] * G[n - j];
      G = next;
    }
    return G;
  }

  const Model &m_;
  long N_;
};

struct Hard {
  const char *name;
  Model (*build)();
};

class Precision : public ::testing::TestWithParam<Hard> {};

// Both exact methods, against the quadruple-precision figures.
TEST_P(Precision, BothExactMethodsKeepTheirDigits) {
  const Model m = GetParam().build();
  const QuadConvolution quad(m);
  const vorn::Result walk = vorn::solve(m, {Method::Exact});
  const vorn::Result conv = vorn::detail::solve_by_convolution(vorn::detail::flatten(m));
  for (const vorn::Result *r : {&walk, &conv}) {
    SCOPED_TRACE(r == &walk ? "lattice walk" : "convolution");
    EXPECT_TRUE(near(r->classes[0].throughput, quad.throughput(), 1e-12));
    for (std::size_t k = 0; k < m.station_count(); k++)
      EXPECT_TRUE(near(r->queue_length(0, k), quad.queue_length(k), 1e-12)) << k;
  }
  // The busy probability: the walk takes one minus P(0), exact to a few
  // units in the last place of 1; the convolution sums the states with
  // jobs there, so a station seldom busy keeps its relative digits too.
  for (std::size_t k = 0; k < m.station_count(); k++) {
    if (m.stations()[k].kind != vorn::StationKind::LoadDependent) continue;
    EXPECT_NEAR(walk.stations[k].utilization, quad.busy(k), 1e-14) << k;
    EXPECT_TRUE(near(conv.stations[k].utilization, quad.busy(k), 1e-12)) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, Precision,
                         ::testing::Values(
                             // The load-dependent station holds nearly every job: its P(0) lies far
                             // below a double's epsilon, which one minus the rest would lose.
                             Hard{"near_saturation",
                                  [] {
                                    Model m("near saturation");
                                    m.add_load_dependent("busy", {1, 1.5, 2});
                                    m.add_multiserver("pool", 3);
                                    m.add_queue("disk");
                                    m.add_closed("users", 400, 0.5);
                                    m.set_demand(0, 0, 1.0);
                                    m.set_demand(1, 0, 0.3);
                                    m.set_demand(2, 0, 0.05);
                                    return m;
                                  }},
                             // G(700) near 1e-1700 (700! alone is 1e1689): out of a double's range.
                             Hard{"beyond_double_range",
                                  [] {
                                    Model m("beyond a double");
                                    m.add_load_dependent("a", {1, 1.7, 2.2});
                                    m.add_multiserver("b", 4);
                                    m.add_queue("c");
                                    m.add_closed("users", 700, 1.0);
                                    m.set_demand(0, 0, 0.002);
                                    m.set_demand(1, 0, 0.004);
                                    m.set_demand(2, 0, 0.0011);
                                    return m;
                                  }},
                             // Rates that fall and rise again, a station rarely busy.
                             Hard{"falling_rates",
                                  [] {
                                    Model m("falling rates");
                                    m.add_load_dependent("a", {2, 0.7, 1.4, 3});
                                    m.add_load_dependent("idle", {1, 4});
                                    m.add_queue("c");
                                    m.add_closed("users", 120, 2.0);
                                    m.set_demand(0, 0, 0.3);
                                    m.set_demand(1, 0, 1e-4);
                                    m.set_demand(2, 0, 0.08);
                                    return m;
                                  }}),
                         [](const auto &info) { return std::string(info.param.name); });

// Thirty load-dependent stations and a thousand jobs: beyond the walk's
// stations, and the automatic choice still exact.
TEST(Convolution, ManyStationsAndJobsKeepThePopulation) {
  Model m("thirty");
  for (int k = 0; k < 30; k++) m.add_load_dependent(reference::numbered("s", k), {1, 1.8, 2.4});
  m.add_closed("users", 1000, 5);
  for (int k = 0; k < 30; k++) m.set_demand(k, 0, 0.02 + 0.005 * k);
  const vorn::Result r = vorn::solve(m);
  EXPECT_EQ(r.method, Method::Exact);
  EXPECT_TRUE(near(r.classes[0].jobs + 5 * r.classes[0].throughput, 1000, 1e-12));
  // The slowest station is the bottleneck: X just below its top rate over its
  // demand.
  EXPECT_LT(r.classes[0].throughput, 2.4 / 0.165);
  EXPECT_GT(r.classes[0].throughput, 0.999 * 2.4 / 0.165);
}

}  // namespace
