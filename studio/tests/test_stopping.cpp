// test_stopping.cpp - every long question stops from outside: sizing (both
// searches), headroom, sweeps, grids and the merge of parts ask
// Options::interrupted and Options::deadline between their configurations,
// loads, points and parts, not only inside a solve; a check that never says
// stop leaves each answer as it was.  And every error of the studio is a
// vorn::Error whose kind says what went wrong.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "capacity/headroom.h"
#include "capacity/sizing.h"
#include "capacity/targets.h"
#include "cli_support.h"
#include "document/engine_model.h"
#include "document/json_format.h"
#include "io/io.h"
#include "questions/sweep_part.h"
#include "calibration/measurements.h"
#include "whatif/grid.h"
#include "whatif/sweep.h"

namespace {

using cli_test::example;

// The %a format writes a double without rounding, so two equal texts mean equal values, where a
// decimal with few digits could hide a small change. The trailing space keeps neighbouring numbers
// apart.
std::string hex(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%a ", v);
  return text;
}

// Refusals are part of the digest, so a point that turns from solved to refused changes it, and so
// does a change in the order of the rows.
std::string digest(const std::vector<vorn::studio::SweepRow> &rows) {
  std::string out;
  for (const vorn::studio::SweepRow &r : rows) {
    out += hex(r.value) + r.refusal;
    for (double x : r.throughput) out += hex(x);
    for (double u : r.utilization) out += hex(u);
  }
  return out;
}

vorn::Model central_server() {
  return vorn::studio::to_model(vorn::studio::read_model_file(example("central-server.json")));
}

// Two classes sharing a station: not proven monotone, so searched
// exhaustively, 2400 configurations.
vorn::Model two_classes() {
  vorn::Model m("two");
  m.add_queue("A");
  m.add_queue("B");
  m.add_closed("x", 4, 1);
  m.add_closed("y", 4, 1);
  m.set_demand("A", "x", 0.5);
  m.set_demand("A", "y", 0.2);
  m.set_demand("B", "y", 0.6);
  return m;
}

// The number of configurations solved goes in beside the levels found, so an unchanged digest
// means the search did the same amount of work and not just that it ended at the same place.
// Without a best configuration the levels are left out.
std::string sizing_digest(const vorn::studio::SizingAnswer &a) {
  std::string out = a.method + " " + std::to_string(a.solved) + " ";
  if (a.best)
    for (std::size_t level : a.best->levels) out += std::to_string(level) + " ";
  return out;
}

// A at 1 to 40 and B at 1 to 60 make the 40 * 60 = 2400 configurations, far more than the ten
// checks after which the stopping test ends the search.
std::string exhaustive_size(const vorn::Options &options) {
  const vorn::Model m = two_classes();
  vorn::studio::SizingQuestion q;
  q.targets = vorn::studio::parse_targets(m, {"X(x)>=1.3", "R(y)<=3"});
  q.dimensions = {vorn::studio::parse_servers(m, "A=1..40"), vorn::studio::parse_servers(m, "B=1..60")};
  q.options = options;
  q.jobs = 1;  // the count of asks is then exact
  return sizing_digest(vorn::studio::size(m, q));
}

std::string staircase_size(const vorn::Options &options) {
  const vorn::Model m = central_server();
  vorn::studio::SizingQuestion q;
  q.targets = vorn::studio::parse_targets(m, {"R(users)<=1.2"});
  q.dimensions = {vorn::studio::parse_servers(m, "CPU=1..30"), vorn::studio::parse_servers(m, "Disk1=1..30"),
                  vorn::studio::parse_servers(m, "Disk2=1..30")};
  // The method is set instead of left to size(), so that this question covers the staircase search
  // whatever would be picked for the model. The three ranges of 30 span 27000 configurations.
  q.method = vorn::studio::SearchMethod::Staircase;
  q.options = options;
  return sizing_digest(vorn::studio::size(m, q));
}

std::string headroom_of(const vorn::Options &options) {
  const vorn::Model m = vorn::studio::to_model(vorn::studio::read_model_file(example("open.json")));
  vorn::studio::HeadroomQuestion q;
  q.cls = 0;
  q.targets = vorn::studio::parse_targets(m, {"R(t1)<=2"});
  // The fine resolution makes the bisection long enough to be stopped midway: halving an interval
  // of width 1 down to 1e-9 takes 30 steps.
  q.resolution = 1e-9;
  q.options = options;
  const vorn::studio::HeadroomAnswer a = vorn::studio::headroom(m, q);
  return hex(a.at.load);
}

// A single job keeps the count of checks exact; with several threads, others could still ask after
// the tenth answer said stop.
vorn::studio::SweepSettings one_thread(const vorn::Options &options) {
  vorn::studio::SweepSettings settings;
  settings.options = options;
  settings.jobs = 1;
  return settings;
}

std::vector<double> populations(int most) {
  std::vector<double> values;
  for (int n = 1; n <= most; n++) values.push_back(n);
  return values;
}

std::string sweep_of(const vorn::Options &options) {
  const vorn::Model m = central_server();
  const vorn::studio::WhatIf w = vorn::studio::what_if_of(m, vorn::studio::Parameter::Population, "users", "");
  return digest(vorn::studio::run_sweep(m, w, populations(300), one_thread(options)).rows);
}

std::string grid_of(const vorn::Options &options) {
  const vorn::Model m = central_server();
  const vorn::studio::GridAxis x{vorn::studio::what_if_of(m, vorn::studio::Parameter::Population, "users", ""),
                         populations(40)};
  // Four server counts against 40 populations give a grid of 160 points.
  const vorn::studio::GridAxis y{vorn::studio::what_if_of(m, vorn::studio::Parameter::Servers, "", "CPU"), {1, 2, 3, 4}};
  return digest(vorn::studio::run_grid(m, x, y, one_thread(options)).rows);
}

// A sweep cut into twelve parts, merged with the options' stop.
std::string merge_of(const vorn::Options &options) {
  const vorn::Model m = central_server();
  const vorn::studio::WhatIf w = vorn::studio::what_if_of(m, vorn::studio::Parameter::Population, "users", "");
  const std::vector<double> values = populations(3000);
  // The whole sweep is solved with default options, not the caller's, so that a stop or a passed
  // deadline can only take effect in the merge, which is what this question is about.
  const vorn::studio::Sweep whole = vorn::studio::run_sweep(m, w, values, one_thread({}));
  std::vector<std::string> texts, names;
  for (std::size_t k = 1; k <= 12; k++) {
    vorn::studio::PartHeader header;
    header.shard = {k, 12};
    header.format = "json";
    // Each part starts as a copy of the whole sweep, so that everything but the rows agrees
    // between parts, and then keeps only the rows whose indices shard_points gives it. Shards are
    // counted from 1.
    vorn::studio::Sweep part = whole;
    part.rows.clear();
    for (std::size_t i : vorn::studio::shard_points(values.size(), header.shard))
      part.rows.push_back(whole.rows[i]);
    texts.push_back(vorn::studio::sweep_part(part, values, header));
    names.push_back("part" + std::to_string(k) + ".json");
  }
  // Only here do the caller's options come in. With twelve parts, a check made once for each part
  // is already asked more than ten times, which the tests below rely on.
  return digest(vorn::studio::merge_parts(texts, names, options).sweep->rows);
}

// A question runs to its end under the given options and returns its answer as text, so that one
// set of tests can compare answers of different types.
struct Question {
  const char *what;
  std::function<std::string(const vorn::Options &)> ask;
};

const Question questions[] = {
    {"an exhaustive sizing search", exhaustive_size},
    {"a staircase sizing search", staircase_size},
    {"a headroom bisection", headroom_of},
    {"a sweep", sweep_of},
    {"a grid", grid_of},
    {"a merge of parts", merge_of},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// Question. Without it a failing test would print the parameter as raw bytes.
void PrintTo(const Question &q, std::ostream *os) { *os << q.what; }

class Stopping : public ::testing::TestWithParam<Question> {};

// Stopped on the check's tenth answer: the question ends there, asking
// no more, however many configurations or points are left.
TEST_P(Stopping, EndsOnTheCheckThatSaysStop) {
  // The counter is atomic because the check may be called from more than one thread: the staircase
  // and headroom questions do not set a number of jobs.
  std::atomic<int> asked{0};
  vorn::Options options;
  // The answer stays true from the tenth call on, so a question that went on asking would still
  // stop, but the count would then pass 10 and fail the test.
  options.interrupted = [&] { return ++asked >= 10; };
  try {
    GetParam().ask(options);
    FAIL() << "answered, the check asked " << asked << " times";
  } catch (const vorn::Interrupted &e) {
    EXPECT_EQ(e.kind(), vorn::ErrorKind::Interrupted);
    EXPECT_EQ(asked, 10);
  }
}

TEST_P(Stopping, EndsOnceItsDeadlineHasPassed) {
  vorn::Options options;
  // The deadline is the present moment, so it has been reached by the time the question first
  // looks at the clock.
  options.deadline = std::chrono::steady_clock::now();
  try {
    GetParam().ask(options);
    FAIL() << "answered past its deadline";
  } catch (const vorn::DeadlinePassed &e) {
    EXPECT_EQ(e.kind(), vorn::ErrorKind::Deadline);
  }
}

TEST_P(Stopping, ACheckThatNeverStopsLeavesTheAnswerAsItWas) {
  const std::string plain = GetParam().ask({});
  std::atomic<int> asked{0};
  vorn::Options options;
  // The count starts at 1 and rises, so it is not below 0 and the check does not say stop. The
  // deadline a day ahead is there to have that path run as well without being reached.
  options.interrupted = [&] { return ++asked < 0; };
  options.deadline = std::chrono::steady_clock::now() + std::chrono::hours(24);
  EXPECT_EQ(GetParam().ask(options), plain);
  // More than ten checks in a full run show that the stop at the tenth falls in the middle of each
  // question, not at its end.
  EXPECT_GT(asked, 10);
}

INSTANTIATE_TEST_SUITE_P(Questions, Stopping, ::testing::ValuesIn(questions),
                         [](const auto &info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must differ from each other. "a grid" becomes
                           // "a_grid".
                           std::string name = info.param.what;
                           for (char &ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// ---- one error root ----------------------------------------------------------

struct Failure {
  const char *what;
  // The action has to throw; returning quietly counts as a failure of its own in the test below.
  std::function<void()> act;
  vorn::ErrorKind kind;
};

const Failure failures[] = {
    {"a model file's mistake", [] { vorn::studio::parse_model(R"({"model": 1})", "m.json"); },
     vorn::ErrorKind::Model},
    {"a file that cannot be read", [] { vorn::studio::read_input("/nonexistent/m.json"); },
     vorn::ErrorKind::Io},
    {"a sweep's range",
     [] {
       // The what-if is a valid one, so the error comes from the range given to sweep_values and
       // not from the names.
       const vorn::Model m = central_server();
       vorn::studio::sweep_values(vorn::studio::what_if_of(m, vorn::studio::Parameter::Population, "users", ""),
                          {5, 1, 1});
     },
     vorn::ErrorKind::Request},
    {"a capacity target", [] { vorn::studio::parse_target(central_server(), "R(nobody)<=2"); },
     vorn::ErrorKind::Request},
    {"measurements", [] { vorn::studio::parse_measurements("no,such\n", "m.csv", {}); },
     vorn::ErrorKind::Data},
    {"the engine's refusal", [] {
       vorn::Options exact;
       exact.method = vorn::Method::Exact;
       // A budget of 10 is too small for the exact solve of this model, so the engine refuses it
       // with the Budget kind instead of starting on it.
       exact.memory_budget = 10;
       vorn::solve(central_server(), exact);
     },
     vorn::ErrorKind::Budget},
};

TEST(OneErrorRoot, EveryErrorIsAVornErrorOfItsKind) {
  for (const Failure &f : failures) {
    // Failures are added without leaving the loop, so one row that goes wrong does not hide the
    // rows after it. An exception outside vorn::Error reaches the second handler and is reported
    // with its text.
    try {
      f.act();
      ADD_FAILURE() << f.what << ": no error";
    } catch (const vorn::Error &e) {
      EXPECT_EQ(e.kind(), f.kind) << f.what << ": " << vorn::error_kind_word(e.kind()) << ": "
                                  << e.what();
    } catch (const std::exception &e) {
      ADD_FAILURE() << f.what << ": not a vorn::Error: " << e.what();
    }
  }
}

}  // namespace
