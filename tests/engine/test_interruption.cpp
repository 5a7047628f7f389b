// test_interruption.cpp - Options::interrupted and Options::deadline: every
// method asks them while it works (the walks over lattices between rows,
// the approximate methods between passes) and stops with Interrupted, or
// DeadlinePassed, when they say so; a check that never says so and a
// deadline far off leave every figure as they were.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "reference.h"
#include "vorn_engine.h"

namespace {

using vorn::Method;
using vorn::Model;

// `classes` closed classes of `population` at `stations` queues, the
// last `servers` of them with two servers each (the same demand there for
// every class, as the exact method needs).
Model network(int classes, double population, int stations, int servers = 0) {
  Model m("network");
  for (int k = 0; k < stations; k++) {
    const std::string name = reference::numbered("s", k);
    if (k >= stations - servers)
      m.add_multiserver(name, 2);
    else
      m.add_queue(name);
  }
  for (int c = 0; c < classes; c++) {
    m.add_closed(reference::numbered("c", c), population, 1 + c);
    for (int k = 0; k < stations; k++)
      m.set_demand(k, c, k >= stations - servers ? 0.05 : 0.01 * (1 + (k + 2 * c) % 7));
  }
  return m;
}

// Closed classes of `population` at a preemptive-resume station and a
// queue, one open class beside them.
Model priorities(double population) {
  Model m("priorities");
  m.add_preemptive_resume("P");
  m.add_queue("Q");
  m.add_closed("hi", population, 1);
  m.add_closed("lo", population, 2);
  m.add_open("batch", 0.5);
  m.set_priority("hi", 2);
  for (std::size_t c = 0; c < 3; c++) {
    m.set_demand(0, c, 0.1 + 0.05 * static_cast<double>(c));
    m.set_demand(1, c, 0.2);
  }
  return m;
}

// A shared station of several servers: its open load is summed out of
// the closed classes' network, whose marginals come from convolution.
Model mixed_shared() {
  Model m = network(2, 200, 3, 1);
  m.add_open("o", 2);
  for (std::size_t k = 0; k < 3; k++) m.set_demand(k, 2, 0.05);
  return m;
}

struct Case {
  const char *what;
  std::function<Model()> model;
  Method method;
};

const Case cases[] = {
    {"the walk over three classes", [] { return network(3, 30, 10); }, Method::Exact},
    {"the walk over one class", [] { return network(1, 200000, 2); }, Method::Exact},
    {"the walk with multi-server stations", [] { return network(2, 150, 3, 2); }, Method::Exact},
    {"the normalizing constants past sixteen such stations", [] { return network(1, 2000, 17, 17); },
     Method::Exact},
    {"a mixed model's shared station", mixed_shared, Method::Exact},
    {"RECAL", [] { return network(10, 10, 3); }, Method::Recal},
    {"RECAL with a multi-server station", [] { return network(8, 10, 3, 1); },
     Method::Recal},
    {"CL", [] { return priorities(200); }, Method::ChandyLakshmi},
    {"SCA", [] { return priorities(20); }, Method::ShadowServer},
    {"Bard-Schweitzer", [] { return network(20, 50, 200); }, Method::Schweitzer},
    {"Linearizer", [] { return network(10, 50, 100); }, Method::Linearizer},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.what; }

class Interruption : public ::testing::TestWithParam<Case> {};

TEST_P(Interruption, StopsTheSolveWhenTheCheckSaysSo) {
  const Case &c = GetParam();
  int asked = 0;
  vorn::Options options;
  options.method = c.method;
  options.interrupted = [&] { return ++asked == 2; };
  try {
    vorn::solve(c.model(), options);
    FAIL() << "solved, the check asked " << asked << " times";
  } catch (const vorn::Interrupted &e) {
    EXPECT_STREQ(e.what(), "interrupted");
    EXPECT_EQ(asked, 2);
  }
}

TEST_P(Interruption, StopsTheSolveOnceItsDeadlineHasPassed) {
  const Case &c = GetParam();
  vorn::Options options;
  options.method = c.method;
  options.deadline = std::chrono::steady_clock::now();
  try {
    vorn::solve(c.model(), options);
    FAIL() << "solved past its deadline";
  } catch (const vorn::DeadlinePassed &e) {
    EXPECT_EQ(e.kind(), vorn::ErrorKind::Deadline);
    EXPECT_STREQ(e.what(), "the deadline passed");
  }
}

TEST_P(Interruption, ACheckThatNeverStopsLeavesTheFiguresAsTheyWere) {
  const Case &c = GetParam();
  const Model m = c.model();
  vorn::Options options;
  options.method = c.method;
  const vorn::Result plain = vorn::solve(m, options);
  int asked = 0;
  options.interrupted = [&] { return ++asked < 0; };
  options.deadline = std::chrono::steady_clock::now() + std::chrono::hours(24);
  const vorn::Result checked = vorn::solve(m, options);
  EXPECT_GT(asked, 1);
  EXPECT_EQ(checked.method, plain.method);
  EXPECT_EQ(checked.passes, plain.passes);
  EXPECT_EQ(checked.utilization.values, plain.utilization.values);
  EXPECT_EQ(checked.queue_length.values, plain.queue_length.values);
  EXPECT_EQ(checked.residence_time.values, plain.residence_time.values);
}

INSTANTIATE_TEST_SUITE_P(Methods, Interruption, ::testing::ValuesIn(cases), [](const auto &info) {
  std::string name = info.param.what;
  for (char &ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// Interrupted is one of the engine's errors, so that a caller that only
// knows those still sees it; it is told apart by its type and its kind.
TEST(Interrupted, IsAnErrorOfItsOwnTypeAndKind) {
  vorn::Options options;
  options.interrupted = [] { return true; };
  try {
    vorn::solve(network(3, 30, 10), options);
    FAIL() << "solved";
  } catch (const vorn::Interrupted &e) {
    EXPECT_EQ(e.kind(), vorn::ErrorKind::Interrupted);
  }
}

// What a question made of many solves asks between them: the check first,
// then the clock; neither when the options hold none.
TEST(CheckStop, ThrowsWhatTheOptionsSay) {
  vorn::Options options;
  EXPECT_FALSE(vorn::stops_from_outside(options));
  EXPECT_NO_THROW(vorn::check_stop(options));
  options.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_TRUE(vorn::stops_from_outside(options));
  EXPECT_THROW(vorn::check_stop(options), vorn::DeadlinePassed);
  options.interrupted = [] { return true; };
  try {
    vorn::check_stop(options);
    FAIL() << "not stopped";
  } catch (const vorn::Interrupted &e) {
    EXPECT_EQ(e.kind(), vorn::ErrorKind::Interrupted);
  }
  options.deadline = std::chrono::steady_clock::time_point::max();
  options.interrupted = [] { return false; };
  EXPECT_TRUE(vorn::stops_from_outside(options));
  EXPECT_NO_THROW(vorn::check_stop(options));
}

}  // namespace
