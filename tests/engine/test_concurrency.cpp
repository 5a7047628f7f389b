// test_concurrency.cpp - solves on many threads at once, of distinct
// models and of one shared model, give exactly the figures of the same
// solves one at a time.  Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "random_models.h"
#include "reference.h"
#include "vorn_engine.h"

namespace {

// Each test starts a pool of threads, lets every thread write only to its own slot of a vector
// sized beforehand, and joins the pool before checking anything, so no locks are needed. The first
// test builds one list of models, records each model and method pair serially as an Outcome, then
// repeats the pairs in threads. The others share one const model between threads, or mix solves
// that succeed with solves that are refused.
std::vector<vorn::Model> models() {
  std::vector<vorn::Model> all;
  for (const reference::Case &c : reference::cases()) all.push_back(c.build());
  random_models::Generator gen(7);
  for (int i = 0; i < 12; i++) all.push_back(gen.model({3, i % 3 == 0 ? 2 : 0, 6, true, 6}));
  return all;
}

std::vector<vorn::Method> methods() {
  return {vorn::Method::Auto, vorn::Method::Exact, vorn::Method::Recal, vorn::Method::Schweitzer,
          vorn::Method::Linearizer};
}

// The figures that must agree to the bit.
std::vector<double> figures(const vorn::Result &r) {
  std::vector<double> f = r.queue_length.values;
  f.insert(f.end(), r.utilization.values.begin(), r.utilization.values.end());
  for (const vorn::ClassResult &c : r.classes) f.push_back(c.throughput);
  return f;
}

// A solve's figures, or its refusal (not every method takes every model).
struct Outcome {
  std::vector<double> figures;
  std::string refusal;
  // Compares doubles with ==, without tolerance, and the refusal text too, so a refusal must
  // repeat word for word.
  bool operator==(const Outcome &) const = default;
};

Outcome outcome(const vorn::Model &m, vorn::Method method) {
  try {
    return {figures(vorn::solve(m, {method})), {}};
  } catch (const vorn::Error &e) {
    // Turns the refusal into data; an exception leaving a thread's function would end the whole
    // program.
    return {{}, e.what()};
  }
}

// hardware_concurrency() may return 0 when unknown, which becomes 4; 64 cores become 8.
unsigned thread_count() { return std::clamp(std::thread::hardware_concurrency(), 4u, 8u); }

TEST(Concurrency, ThreadsSolvingDifferentModelsGetTheSerialFigures) {
  const std::vector<vorn::Model> all = models();
  std::vector<Outcome> serial;
  for (const vorn::Model &m : all)
    for (vorn::Method method : methods()) serial.push_back(outcome(m, method));

  const unsigned threads = thread_count();
  std::vector<std::vector<Outcome>> got(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      // Each thread starts at a different model so that different solvers overlap.
      for (std::size_t i = 0; i < all.size(); i++) {
        const vorn::Model &m = all[(i + t) % all.size()];
        for (vorn::Method method : methods()) got[t].push_back(outcome(m, method));
      }
    });
  for (std::thread &th : pool) th.join();
  const std::size_t per_model = methods().size();
  for (unsigned t = 0; t < threads; t++)
    for (std::size_t i = 0; i < got[t].size(); i++) {
      // Undoes the rotation by t. With 5 methods, thread 2's entry 13 is its third model (13 / 5 =
      // 2), so model 4, method 3, compared with serial[23].
      const std::size_t model = (i / per_model + t) % all.size();
      EXPECT_TRUE(got[t][i] == serial[model * per_model + i % per_model]) << "thread " << t;
    }
}

TEST(Concurrency, OneSharedModelSolvesOnEveryThreadAtOnce) {
  const vorn::Model shared = reference::five_classes();
  const std::vector<double> serial = figures(vorn::solve(shared));
  const unsigned threads = thread_count();
  // Ints, since neighbouring elements of a vector<bool> may share a byte and concurrent writes to
  // them would race.
  std::vector<int> mismatches(threads, 0);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      for (int i = 0; i < 20; i++) {
        if (figures(vorn::solve(shared)) != serial) mismatches[t]++;
        (void)vorn::bounds(shared);
      }
    });
  for (std::thread &th : pool) th.join();
  for (unsigned t = 0; t < threads; t++) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST(Concurrency, RefusalsOnOneThreadLeaveTheOthersAlone) {
  const unsigned threads = thread_count();
  // A slot still at -1 matches neither expected value, 0 for solved on even threads or 1 for
  // refused on odd ones.
  std::vector<int> outcomes(threads, -1);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      vorn::Model m = reference::open_three_server();
      if (t % 2) m.set_arrival_rate(0, 10);  // saturates S1
      try {
        vorn::solve(m);
        outcomes[t] = 0;
      } catch (const vorn::Error &) {
        outcomes[t] = 1;
      }
    });
  for (std::thread &th : pool) th.join();
  for (unsigned t = 0; t < threads; t++) EXPECT_EQ(outcomes[t], static_cast<int>(t % 2));
}

}  // namespace
