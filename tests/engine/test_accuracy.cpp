// test_accuracy.cpp - the accuracy of Bard–Schweitzer and Linearizer
// against exact MVA on 300 random closed models (2 to 4 classes, seeded):
// the mean and largest relative error of every class's throughput and
// response time.  The test prints the table kept in docs/accuracy.md and
// checks that Linearizer comes out ahead of Bard–Schweitzer on all four.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "reference.h"
#include "vorn_engine.h"

namespace {

using vorn::Method;
using vorn::Model;

constexpr int kModelsPerClassCount = 100;
constexpr unsigned kSeed = 20261222;

// 2 to 5 single-server stations; populations 1 to 8; demands 0.01 to 1,
// a class skipping a station now and then; half the classes think for up
// to five times their total demand.
Model random_closed_model(std::mt19937 &rng, int classes) {
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  auto integer = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Model m("random");
  const int stations = integer(2, 5);
  for (int k = 0; k < stations; k++) m.add_queue(reference::numbered("s", k));
  for (int c = 0; c < classes; c++) {
    double total = 0;
    m.add_closed(reference::numbered("c", c), integer(1, 8));
    for (int k = 0; k < stations; k++) {
      if (k > 0 && integer(0, 4) == 0) continue;
      const double D = uniform(0.01, 1);
      m.set_demand(k, c, D);
      total += D;
    }
    if (integer(0, 1)) m.set_think_time(c, uniform(0, 5 * total));
  }
  return m;
}

struct Errors {
  double sum = 0, largest = 0;
  long count = 0;

  void add(double approximate, double exact) {
    const double e = std::fabs(approximate - exact) / std::fabs(exact);
    sum += e;
    largest = std::max(largest, e);
    count++;
  }
  double mean() const { return count ? sum / count : 0; }
};

struct Accuracy {
  Errors X, R;
};

struct Row {
  std::string models;
  Accuracy schweitzer, linearizer;
};

void add_errors(Accuracy &a, const vorn::Result &approximate, const vorn::Result &exact) {
  for (std::size_t c = 0; c < exact.classes.size(); c++) {
    a.X.add(approximate.classes[c].throughput, exact.classes[c].throughput);
    a.R.add(approximate.classes[c].response_time, exact.classes[c].response_time);
  }
}

vorn::Result solve_by(const Model &model, Method method) {
  vorn::Options options;
  options.method = method;
  return vorn::solve(model, options);
}

void add_model(Row &row, const Model &model) {
  const vorn::Result exact = solve_by(model, Method::Exact);
  add_errors(row.schweitzer, solve_by(model, Method::Schweitzer), exact);
  add_errors(row.linearizer, solve_by(model, Method::Linearizer), exact);
}

// One row per class count and one for all the models.
std::vector<Row> accuracy_rows() {
  std::mt19937 rng(kSeed);
  std::vector<Row> rows;
  Row all{"all " + std::to_string(3 * kModelsPerClassCount), {}, {}};
  for (int classes = 2; classes <= 4; classes++) {
    Row row{std::to_string(kModelsPerClassCount) + " of " + std::to_string(classes) + " classes",
            {}, {}};
    for (int i = 0; i < kModelsPerClassCount; i++) {
      const Model model = random_closed_model(rng, classes);
      add_model(row, model);
      add_model(all, model);
    }
    rows.push_back(row);
  }
  rows.push_back(all);
  return rows;
}

std::string percent(double e) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f %%", 100 * e);
  return text;
}

void print_table(const std::vector<Row> &rows) {
  std::cout << "| Models | Method | X mean | X largest | R mean | R largest |\n"
               "|---|---|---|---|---|---|\n";
  for (const Row &row : rows)
    for (const auto &[name, a] : {std::pair<const char *, const Accuracy &>{"Bard-Schweitzer",
                                                                            row.schweitzer},
                                  {"Linearizer", row.linearizer}})
      std::cout << "| " << row.models << " | " << name << " | " << percent(a.X.mean()) << " | "
                << percent(a.X.largest) << " | " << percent(a.R.mean()) << " | "
                << percent(a.R.largest) << " |\n";
}

TEST(Accuracy, LinearizerIsAheadOfSchweitzerAgainstExact) {
  const std::vector<Row> rows = accuracy_rows();
  print_table(rows);
  for (const Row &row : rows) {
    EXPECT_LT(row.linearizer.X.mean(), row.schweitzer.X.mean()) << row.models;
    EXPECT_LT(row.linearizer.X.largest, row.schweitzer.X.largest) << row.models;
    EXPECT_LT(row.linearizer.R.mean(), row.schweitzer.R.mean()) << row.models;
    EXPECT_LT(row.linearizer.R.largest, row.schweitzer.R.largest) << row.models;
  }
}

}  // namespace
