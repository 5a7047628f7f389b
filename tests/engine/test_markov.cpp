// test_markov.cpp - MARKOV, the engine's exact solution of a model's
// Markov chain: exact MVA's figures on product-form models (closed, open
// and mixed, every station kind), the independent chain of markov_chain.h
// on priority models and on its random route, the route in station order
// with several visits in a row, the open classes' truncation and its note,
// and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "markov_chain.h"
#include "priority_models.h"
#include "random_models.h"
#include "reference.h"
#include "vorn_engine.h"

namespace {

using vorn::Method;
using vorn::Model;
using vorn::StationKind;

vorn::Result by_markov(const Model &m, vorn::Route route = vorn::Route::InOrder) {
  vorn::Options o;
  o.method = Method::Markov;
  o.route = route;
  o.tolerance = 1e-12;  // the open classes' tail
  return vorn::solve(m, o);
}

// Relative, or absolute for figures below 1e-3 (a class's share of a
// station it hardly visits).
void expect_same(const vorn::Result &a, const vorn::Result &b, double tol) {
  ASSERT_EQ(a.classes.size(), b.classes.size());
  for (std::size_t c = 0; c < a.classes.size(); c++) {
    EXPECT_TRUE(reference::near(a.classes[c].throughput, b.classes[c].throughput, tol)) << c;
    for (std::size_t k = 0; k < a.stations.size(); k++) {
      const double scale = std::max(std::fabs(b.queue_length(c, k)), 1e-3);
      EXPECT_LE(std::fabs(a.queue_length(c, k) - b.queue_length(c, k)), tol * scale) << c << k;
      EXPECT_LE(std::fabs(a.utilization(c, k) - b.utilization(c, k)), tol) << c << k;
    }
  }
}

// Product form: the chain is the network exact MVA solves, whatever the
// route (here at random, since the generator's visits are fractions), so
// the two agree but for the chain's rounding.
TEST(Markov, AgreesWithExactMvaOnProductFormModels) {
  struct Family {
    const char *name;
    random_models::Shape shape;
  } families[] = {
      {"closed, two classes", {2, 0, 3, true, 3, false}},
      {"closed, three classes", {3, 0, 3, true, 2, false}},
      {"open", {0, 1, 3, true, 0, false}},
      {"mixed", {1, 1, 3, true, 3, false}},
      {"mixed, shared varying stations", {1, 1, 2, true, 3, true}},
  };
  random_models::Generator gen(20270103);
  for (const Family &f : families)
    for (int i = 0; i < 12; i++) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(i));
      Model m = gen.model(f.shape);
      // Open loads halved, to 10 % to 43 % at the busiest station: at 85 %
      // the chain holds some 190 open jobs to reach the tail's tolerance.
      for (std::size_t c = 0; c < m.class_count(); c++)
        if (m.classes()[c].kind == vorn::ClassKind::Open)
          m.set_arrival_rate(c, m.classes()[c].arrival_rate / 2);
      const vorn::Result markov = by_markov(m, vorn::Route::Proportional);
      EXPECT_EQ(markov.method, Method::Markov);
      expect_same(markov, vorn::solve(m), 1e-10);
    }
}

// Visits of 2 and 3 taken in a row (in order) or at random (in
// proportion): both are product form, the same figures.
TEST(Markov, RoutesAgreeOnAProductFormModelWithVisits) {
  Model m("visits");
  m.add_queue("cpu");
  m.add_multiserver("disks", 2);
  m.add_load_dependent("net", {1, 1.6, 2});
  m.add_closed("a", 3, 1.5);
  m.add_closed("b", 2);
  m.set_visits(0, 0, 3, 0.1);
  m.set_visits(1, 0, 2, 0.3);
  m.set_visits(2, 0, 1, 0.2);
  m.set_visits(0, 1, 1, 0.4);
  m.set_visits(1, 1, 3, 0.3);
  m.set_visits(2, 1, 2, 0.25);
  const vorn::Result exact = vorn::solve(m);
  expect_same(by_markov(m), exact, 1e-10);
  expect_same(by_markov(m, vorn::Route::Proportional), exact, 1e-10);
}

// Priority stations: the engine's chain and the independent one of
// markov_chain.h agree on closed models; open classes alone at the station
// have the exact M/G/1 priority formulas, which MARKOV's truncation meets.
TEST(Markov, AgreesWithTheIndependentChainOnPriorityModels) {
  random_models::Generator gen(20270104);
  for (StationKind kind : {StationKind::PreemptiveResume, StationKind::HeadOfLine})
    for (int i = 0; i < 10; i++) {
      SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " " + std::to_string(i));
      const Model m = priority_models::model(gen, {kind, 0});
      const markov::Solution chain = markov::solve(m);
      const vorn::Result r = by_markov(m);
      for (std::size_t c = 0; c < m.class_count(); c++) {
        EXPECT_TRUE(reference::near(r.classes[c].throughput, chain.X[c], 1e-12)) << c;
        for (std::size_t k = 0; k < m.station_count(); k++)
          EXPECT_NEAR(r.queue_length(c, k), chain.Q(c, k), 1e-12) << c << k;
      }
    }
}

TEST(Markov, MeetsThePriorityFormulasOfOpenClasses) {
  for (StationKind kind : {StationKind::PreemptiveResume, StationKind::HeadOfLine}) {
    Model m("open priorities");
    if (kind == StationKind::HeadOfLine)
      m.add_head_of_line("p");
    else
      m.add_preemptive_resume("p");
    const double rates[] = {0.5, 0.4, 0.3}, service[] = {0.4, 0.6, 0.5};
    for (int c = 0; c < 3; c++) {
      const std::size_t i = m.add_open(reference::numbered("o", c), rates[c]);
      m.set_priority(i, c);
      m.set_demand(0, i, service[c]);
    }
    expect_same(by_markov(m), vorn::solve(m), 1e-9);
  }
}

// A route at random: markov_chain.h sends a job on in proportion to the
// visits when they are not all 1, as Route::Proportional does.
TEST(Markov, ProportionalRouteIsTheIndependentChainsRandomOne) {
  Model m("random route");
  m.add_preemptive_resume("p");
  m.add_queue("q");
  m.add_closed("hi", 2);
  m.add_closed("lo", 2);
  m.set_priority("hi", 1);
  m.set_visits(0, 0, 2, 0.2);
  m.set_visits(1, 0, 1, 0.3);
  m.set_visits(0, 1, 0.5, 0.6);
  m.set_visits(1, 1, 1.5, 0.2);
  const markov::Solution chain = markov::solve(m);
  const vorn::Result r = by_markov(m, vorn::Route::Proportional);
  for (std::size_t c = 0; c < 2; c++) {
    EXPECT_TRUE(reference::near(r.classes[c].throughput, chain.X[c], 1e-12)) << c;
    for (std::size_t k = 0; k < 2; k++)
      EXPECT_NEAR(r.queue_length(c, k), chain.Q(c, k), 1e-12) << c << k;
  }
}

// Without product form the route matters: two visits in a row at a
// priority station keep a lower job there while the higher one is away.
TEST(Markov, TheRouteChangesFiguresWithoutProductForm) {
  Model m("priorities");
  m.add_preemptive_resume("p");
  m.add_queue("q");
  m.add_closed("hi", 1);
  m.add_closed("lo", 1);
  m.set_priority("hi", 1);
  m.set_visits(0, 0, 2, 0.3);
  m.set_visits(1, 0, 1, 0.3);
  m.set_visits(0, 1, 2, 0.3);
  m.set_visits(1, 1, 1, 0.3);
  const double in_order = by_markov(m).classes[1].throughput;
  const double at_random = by_markov(m, vorn::Route::Proportional).classes[1].throughput;
  EXPECT_GT(std::fabs(in_order - at_random), 1e-3 * in_order);
}

// An open class is held to a number of jobs where the chain's tail is
// negligible, and the result says where and how small: an M/M/1 queue at
// 0.8 has 0.8^n beyond n jobs.
TEST(Markov, OpenClassesAreTruncatedWhereTheirTailVanishesAndSaySo) {
  Model m("open");
  m.add_queue("q");
  m.add_open("o", 0.8);
  m.set_demand(0, 0, 1);
  vorn::Options coarse;
  coarse.method = Method::Markov;
  coarse.tolerance = 1e-3;  // a tail of a thousandth: a note says where the chain ends
  const vorn::Result r = vorn::solve(m, coarse);
  EXPECT_TRUE(reference::near(r.queue_length(0, 0), 4, 1e-2));
  ASSERT_EQ(r.approximations.size(), 1u);
  EXPECT_NE(r.approximations[0].find("class \"o\": held to "), std::string::npos)
      << r.approximations[0];
  EXPECT_NE(r.approximations[0].find(" jobs, which it reaches with probability "),
            std::string::npos);
  // Held to a tail that changes no digit to twelve places, the chain's
  // figures are exact as printed and nothing is noted.
  const vorn::Result fine = by_markov(m);
  EXPECT_TRUE(reference::near(fine.queue_length(0, 0), 4, 1e-12));
  EXPECT_TRUE(fine.approximations.empty());
}

TEST(Markov, Refusals) {
  Model fraction("fraction");
  fraction.add_queue("q");
  fraction.add_closed("c", 2);
  fraction.set_visits(0, 0, 1.5, 0.2);
  Model part = fraction;
  part.set_visits(0, 0, 1, 0.2);
  part.set_population(0, 2.5);
  Model big("big");
  for (int k = 0; k < 6; k++) big.add_queue(reference::numbered("s", k));
  for (int c = 0; c < 4; c++) {
    big.add_closed(reference::numbered("c", c), 20);
    for (std::size_t k = 0; k < 6; k++) big.set_demand(k, static_cast<std::size_t>(c), 0.1);
  }
  Model few("few");
  few.add_queue("q");
  few.add_delay("d");
  few.add_closed("c", 3);
  few.set_demand(0, 0, 1);
  few.set_demand(1, 0, 1);
  constexpr std::uint64_t memory = 1ull << 30, work = 100'000'000'000;
  struct Refusal {
    const Model *model;
    std::uint64_t memory, work;
    const char *message;
    vorn::ErrorKind kind = vorn::ErrorKind::Refused;
  } refusals[] = {
      {&fraction, memory, work,
       "station \"q\", class \"c\": 1.5 visits, which MARKOV's route in station order cannot make (a "
       "whole number is needed; or route in proportion to the visits)"},
      {&part, memory, work, "class \"c\": population 2.5 is not a whole number, which MARKOV needs"},
      {&big, memory, work,
       "MARKOV needs 7.97e+18 states and 7.78e+21 bytes, more than the memory budget of "
       "1073741824 bytes",
       vorn::ErrorKind::Budget},
      {&few, 100, work, "MARKOV needs 4 states and 912 bytes, more than the memory budget of 100 bytes",
       vorn::ErrorKind::Budget},
      // Two places, six rates a state, 4100 steps of the preconditioner.
      {&few, memory, 98399,
       "MARKOV needs 4 states and 98400 steps, more than the work budget of 98399 steps",
       vorn::ErrorKind::Budget},
  };
  for (const Refusal &r : refusals) {
    vorn::Options o;
    o.method = Method::Markov;
    o.memory_budget = r.memory;
    o.work_budget = r.work;
    try {
      vorn::solve(*r.model, o);
      ADD_FAILURE() << "no refusal: " << r.message;
    } catch (const vorn::Error &e) {
      EXPECT_STREQ(e.what(), r.message);
      EXPECT_EQ(e.kind(), r.kind) << r.message;
    }
  }
  // Within the budget by one step, the same chain is solved.
  vorn::Options o;
  o.method = Method::Markov;
  o.work_budget = 98400;
  EXPECT_EQ(vorn::solve(few, o).method, Method::Markov);
}

}  // namespace
