// test_markov_balance.cpp - MARKOV's balance equations apart from any
// model: a chain given by its rates, large enough for the iterative solve,
// whose stationary distribution is known; the interruption and the
// deadline stop that solve where they are asked, and asking them leaves
// every probability as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <thread>
#include <vector>

#include "interruption.h"
#include "markov_balance.h"
#include "vorn_engine.h"

namespace {

using vorn::detail::Interruption;
using vorn::detail::stationary;
using vorn::detail::Transitions;

// A walk on a grid of side x side states, each step to a neighbour: right
// at 1, left at 1.25, up at 0.8, down at 1.  It is reversible, so that
// pi(i, j) falls as 0.8^i 0.8^j.
constexpr std::size_t side = 120;

Transitions grid_walk() {
  Transitions t;
  auto at = [](std::size_t i, std::size_t j) { return static_cast<std::uint32_t>(i * side + j); };
  auto move = [&](std::uint32_t from, std::uint32_t to, double rate) {
    t.from.push_back(from);
    t.to.push_back(to);
    t.rate.push_back(rate);
  };
  for (std::size_t i = 0; i < side; i++)
    for (std::size_t j = 0; j < side; j++) {
      if (i + 1 < side) move(at(i, j), at(i + 1, j), 1);
      if (i > 0) move(at(i, j), at(i - 1, j), 1.25);
      if (j + 1 < side) move(at(i, j), at(i, j + 1), 0.8);
      if (j > 0) move(at(i, j), at(i, j - 1), 1);
    }
  return t;
}

const Transitions walk = grid_walk();
constexpr std::size_t states = side * side;

std::vector<double> solved(const vorn::Options &options) {
  Interruption stop(options);
  return stationary(states, walk, stop);
}

// The number of times a whole solve asks the check.
int asks_in_a_solve() {
  int asked = 0;
  vorn::Options options;
  options.interrupted = [&] { return ++asked < 0; };
  solved(options);
  return asked;
}

TEST(MarkovBalance, SolvesTheWalkIteratively) {
  static_assert(states > vorn::detail::direct_states);
  Interruption never;
  const std::vector<double> pi = stationary(states, walk, never);
  const double first = (1 - 0.8) / (1 - std::pow(0.8, side));
  for (std::size_t i : {0, 7, 40})
    for (std::size_t j : {0, 3, 25})
      EXPECT_NEAR(pi[i * side + j] / (first * first * std::pow(0.8, static_cast<double>(i + j))), 1,
                  1e-9)
          << i << " " << j;
}

// Raised at the first ask, half-way or at the last one, the check stops
// the iterations there and then.
TEST(MarkovBalance, TheCheckStopsTheIterationsAtTheAskItIsRaisedAt) {
  const int whole = asks_in_a_solve();
  ASSERT_GT(whole, 20) << "the iterations ask at each step of their preconditioner";
  for (int raised : {1, whole / 2, whole}) {
    int asked = 0;
    vorn::Options options;
    options.interrupted = [&] { return ++asked == raised; };
    EXPECT_THROW(solved(options), vorn::Interrupted) << raised;
    EXPECT_EQ(asked, raised);
  }
}

// A deadline that passes half-way (the check sleeps past it there) stops
// the iterations at that ask, the clock read after the check.
TEST(MarkovBalance, ADeadlineStopsTheIterations) {
  const int whole = asks_in_a_solve();
  ASSERT_GT(whole, 20);
  vorn::Options options;
  options.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_THROW(solved(options), vorn::DeadlinePassed);
  int asked = 0;
  options.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  options.interrupted = [&] {
    if (++asked == whole / 2) std::this_thread::sleep_until(options.deadline + std::chrono::milliseconds(1));
    return false;
  };
  EXPECT_THROW(solved(options), vorn::DeadlinePassed);
  EXPECT_LE(asked, whole / 2);
  EXPECT_GE(asked, 1);
}

TEST(MarkovBalance, AskingLeavesEveryProbabilityAsItWas) {
  const std::vector<double> plain = solved(vorn::Options{});
  int asked = 0;
  vorn::Options options;
  options.interrupted = [&] { return ++asked < 0; };
  options.deadline = std::chrono::steady_clock::now() + std::chrono::hours(24);
  EXPECT_EQ(solved(options), plain);
  EXPECT_GT(asked, 20);
}

}  // namespace
