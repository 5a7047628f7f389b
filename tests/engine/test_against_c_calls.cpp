// test_against_c_calls.cpp - the engine against the library's C calls on
// their common ground: random closed models of up to three classes at
// queueing stations (EXACT) and random open models of queueing and delay
// stations (CANON).  The C calls keep one process-wide model and end the
// process on a mistake, so they are given valid models only, one at a time.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "VORN_Lib.h"
#include "reference.h"
#include "vorn_engine.h"

namespace {

using reference::near;

constexpr double tolerance = 1e-13;

// Which vectors are filled tells the kind of model: random_case fills rate for an open one,
// population and think for a closed one. The functions below take an empty rate to mean closed, so
// never fill both.
struct Case {
  std::vector<double> population, think, rate;       // closed or open classes
  std::vector<bool> delay;                           // per station
  std::vector<std::vector<double>> visits, service;  // [class][station]
  bool demand_form = true;
};

std::string node(std::size_t k) { return reference::numbered("n", static_cast<int>(k)); }
std::string stream(std::size_t c) { return reference::numbered("s", static_cast<int>(c)); }

// Every draw advances the one generator, so adding, dropping or reordering a draw changes all the
// models that follow for a given seed.
Case random_case(std::mt19937 &rng, bool open) {
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  auto integer = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Case c;
  const int classes = open ? integer(1, 5) : integer(1, 3), stations = integer(1, 10);
  c.demand_form = integer(0, 1) == 1;
  // Station 0 is always a queueing station. In a closed model the test stops at open, so no number
  // is drawn here.
  for (int k = 0; k < stations; k++) c.delay.push_back(open && k > 0 && integer(0, 3) == 0);
  c.visits.assign(classes, std::vector<double>(stations, 1.0));
  c.service.assign(classes, std::vector<double>(stations, 0.0));
  for (int i = 0; i < classes; i++) {
    for (int k = 0; k < stations; k++) {
      // Station 0 is never skipped, so each class has some demand and worst below is above zero
      // when it divides. A skipped station keeps service 0 and visits 1.
      if (k > 0 && integer(0, 5) == 0) continue;  // no demand here
      c.service[i][k] = uniform(0.01, 0.4);
      // In demand form the visits stay 1, so service alone is the demand.
      if (!c.demand_form) c.visits[i][k] = integer(0, 1) ? 1 : uniform(0.5, 5);
    }
    if (open) {
      c.rate.push_back(uniform(0.1, 1));
    } else {
      c.population.push_back(integer(1, 25));
      c.think.push_back(integer(0, 1) ? uniform(0, 4) : 0);
    }
  }
  if (open) {  // the busiest station at 30 % to 90 % (CANON checks delays too)
    double worst = 0;
    for (int k = 0; k < stations; k++) {
      double u = 0;
      for (int i = 0; i < classes; i++) u += c.rate[i] * c.visits[i][k] * c.service[i][k];
      worst = std::max(worst, u);
    }
    // If the busiest station stands at 2.0 and 0.6 is drawn, scale is 0.3. Every rate shrinks by
    // that factor, which brings this station to 0.6 and keeps the others in proportion below it.
    double scale = uniform(0.3, 0.9) / worst;
    for (double &r : c.rate) r *= scale;
  }
  return c;
}

// The same code must be given when a closed stream is created and when its figures are read, so
// both places take it from here. A think time of 0 gives BATCH.
int class_code(const Case &c, std::size_t i) {
  if (!c.rate.empty()) return TRANS;
  return c.think[i] > 0 ? TERM : BATCH;
}

void build_c_model(const Case &c) {
  VORN_Init("compare");
  for (std::size_t k = 0; k < c.delay.size(); k++)
    VORN_CreateNode(node(k).c_str(), CEN, c.delay[k] ? ISRV : FCFS);
  for (std::size_t i = 0; i < c.visits.size(); i++) {
    if (!c.rate.empty())
      VORN_CreateOpen(stream(i).c_str(), c.rate[i]);
    else
      VORN_CreateClosed(stream(i).c_str(), class_code(c, i), c.population[i], c.think[i]);
  }
  for (std::size_t i = 0; i < c.visits.size(); i++)
    for (std::size_t k = 0; k < c.delay.size(); k++) {
      if (c.demand_form)
        VORN_SetDemand(node(k).c_str(), stream(i).c_str(), c.service[i][k]);
      else
        VORN_SetVisits(node(k).c_str(), stream(i).c_str(), c.visits[i][k], c.service[i][k]);
    }
}

// Stations and classes are added in index order, because set_demand and set_visits below address
// them by k and i, where the C calls go by name.
vorn::Model engine_model(const Case &c) {
  vorn::Model m("compare");
  for (std::size_t k = 0; k < c.delay.size(); k++) {
    if (c.delay[k])
      m.add_delay(node(k));
    else
      m.add_queue(node(k));
  }
  for (std::size_t i = 0; i < c.visits.size(); i++) {
    if (!c.rate.empty())
      m.add_open(stream(i), c.rate[i]);
    else
      m.add_closed(stream(i), c.population[i], c.think[i]);
  }
  for (std::size_t i = 0; i < c.visits.size(); i++)
    for (std::size_t k = 0; k < c.delay.size(); k++) {
      if (c.demand_form)
        m.set_demand(k, i, c.service[i][k]);
      else
        m.set_visits(k, i, c.visits[i][k], c.service[i][k]);
    }
  return m;
}

// The C figures come from the process-wide model, so this must run after VORN_Solve and before the
// next model is built. Note the argument order: the engine takes class then station, the C calls
// station then class.
void expect_same_figures(const Case &c, const vorn::Result &r) {
  for (std::size_t i = 0; i < c.visits.size(); i++) {
    const int code = class_code(c, i);
    const std::string s = stream(i);
    EXPECT_TRUE(near(r.classes[i].throughput, VORN_GetThruput(code, s.c_str()), tolerance)) << s;
    EXPECT_TRUE(near(r.classes[i].response_time, VORN_GetResponse(code, s.c_str()), tolerance))
        << s;
    for (std::size_t k = 0; k < c.delay.size(); k++) {
      const std::string n = node(k);
      EXPECT_TRUE(near(r.residence_time(i, k), VORN_GetResidenceTime(n.c_str(), s.c_str(), code),
                       tolerance))
          << s << " at " << n;
      EXPECT_TRUE(
          near(r.utilization(i, k), VORN_GetUtilization(n.c_str(), s.c_str(), code), tolerance))
          << s << " at " << n;
      EXPECT_TRUE(
          near(r.queue_length(i, k), VORN_GetQueueLength(n.c_str(), s.c_str(), code), tolerance))
          << s << " at " << n;
    }
  }
}

// The method applies to the C side only; the engine solves with Exact in both tests.
void compare(bool open, int method, unsigned seed) {
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 300; trial++) {
    Case c = random_case(rng, open);
    vorn::Result r = vorn::solve(engine_model(c), {vorn::Method::Exact});
    build_c_model(c);
    VORN_Solve(method);
    SCOPED_TRACE("trial " + std::to_string(trial));
    expect_same_figures(c, r);
    // Stops at the first trial that fails, so the log shows one model and not hundreds of repeats.
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(AgainstCCalls, ExactAgreesWithExactOnClosedQueueingModels) { compare(false, EXACT, 8); }

TEST(AgainstCCalls, OpenSolutionAgreesWithCanonOnOpenModels) { compare(true, CANON, 12); }

}  // namespace
