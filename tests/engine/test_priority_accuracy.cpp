// test_priority_accuracy.cpp - the accuracy of the priority approximations
// (SCA, CL as published, PRIO-ARRIVAL) against MARKOV, the exact solution
// of each model's chain, on 100 random closed models with a
// preemptive-resume station and 100 with a head-of-line one
// (priority_models.h, seeded; 3 in 10 classes think, three classes of up to
// 3 jobs): every class's relative error of throughput and response time,
// its mean and tails (90th and 99th percentiles, largest), the classes the
// method cautions counted apart.  The test prints the table kept in
// docs/accuracy.md and fails if the classes left uncautioned leave the band
// the table shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "priority_models.h"
#include "vorn_engine.h"

namespace {

using vorn::Method;
using vorn::StationKind;

struct Errors {
  std::vector<double> all;
  void add(double approximate, double exact) { all.push_back(std::fabs(approximate - exact) / exact); }
  double mean() const {
    double sum = 0;
    for (double e : all) sum += e;
    return all.empty() ? 0 : sum / static_cast<double>(all.size());
  }
  double quantile(double q) const {
    if (all.empty()) return 0;
    std::vector<double> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
  }
  double largest() const { return all.empty() ? 0 : *std::max_element(all.begin(), all.end()); }
};

// The classes a method leaves uncautioned and those it cautions.
struct MethodErrors {
  Errors X, R, cautioned_X, cautioned_R;
  int refused = 0;
};

const Method methods[] = {Method::ShadowServer, Method::ChandyLakshmi, Method::PriorityArrival};

struct Row {
  MethodErrors by[3];
};

constexpr int models_per_kind = 100;

Row accuracy_row(StationKind kind) {
  random_models::Generator gen(kind == StationKind::HeadOfLine ? 20270106 : 20270105);
  Row row;
  for (int i = 0; i < models_per_kind; i++) {
    const vorn::Model m = priority_models::model(gen, {kind, 0, 3, 0.3});
    vorn::Options markov;
    markov.method = Method::Markov;
    const vorn::Result exact = vorn::solve(m, markov);
    for (int j = 0; j < 3; j++) {
      vorn::Options o;
      o.method = methods[j];
      MethodErrors &e = row.by[j];
      vorn::Result r;
      try {
        r = vorn::solve(m, o);
      } catch (const vorn::Error &) {
        e.refused++;  // CL and PRIO-ARRIVAL, where they carry a station past 100 %
        continue;
      }
      for (std::size_t c = 0; c < m.class_count(); c++) {
        const bool cautioned = !r.classes[c].caution.empty();
        (cautioned ? e.cautioned_X : e.X).add(r.classes[c].throughput, exact.classes[c].throughput);
        (cautioned ? e.cautioned_R : e.R).add(r.classes[c].response_time,
                                              exact.classes[c].response_time);
      }
    }
  }
  return row;
}

std::string percent(double e) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%", 100 * e);
  return text;
}

std::string tails(const Errors &e) {
  return percent(e.mean()) + " | " + percent(e.quantile(0.9)) + " | " + percent(e.quantile(0.99)) +
         " | " + percent(e.largest());
}

void print_row(const char *models, const MethodErrors &a, Method method) {
  std::cout << "| " << models << " | " << vorn::method_name(method) << " | " << a.X.all.size()
            << " | " << tails(a.X) << " | " << tails(a.R) << " | " << a.cautioned_X.all.size()
            << " | " << percent(a.cautioned_X.mean()) << " | " << percent(a.cautioned_X.largest())
            << " | " << percent(a.cautioned_R.largest()) << " | " << a.refused << " |\n";
}

// The bands hold the uncautioned classes' figures of docs/accuracy.md with
// room to spare: a change that leaves them has changed a method or its
// cautions, not its rounding.
TEST(PriorityAccuracy, ApproximationsAgainstMarkov) {
  const Row prs = accuracy_row(StationKind::PreemptiveResume);
  const Row hol = accuracy_row(StationKind::HeadOfLine);
  std::cout << "| Models | Method | classes | X mean | X p90 | X p99 | X largest | R mean | R p90 "
               "| R p99 | R largest | cautioned | their X mean | their X largest | their R largest "
               "| refused |\n"
               "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
  for (int j = 0; j < 3; j++) print_row("100 preemptive-resume", prs.by[j], methods[j]);
  for (int j = 0; j < 3; j++) print_row("100 head-of-line", hol.by[j], methods[j]);
  for (const Row *row : {&prs, &hol})
    for (const MethodErrors &e : row->by) {
      EXPECT_LT(e.X.mean(), 0.1);
      EXPECT_LT(e.R.mean(), 0.1);
      EXPECT_LT(e.X.largest(), 1.0);
      EXPECT_LT(e.R.largest(), 1.0);
      // Where the cautions are, the errors are far larger.
      EXPECT_GT(e.cautioned_X.mean(), 2 * e.X.mean());
    }
  EXPECT_LE(prs.by[1].refused, 30);
  EXPECT_LE(hol.by[1].refused, 30);
  EXPECT_EQ(prs.by[0].refused + hol.by[0].refused, 0);
}

}  // namespace
