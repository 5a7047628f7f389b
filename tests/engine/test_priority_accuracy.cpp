// test_priority_accuracy.cpp - the accuracy of the shadow-server
// approximation (SCA) and of Chandy and Lakshmi's priority MVA (CL)
// against the exact solution of the network's Markov chain, on 100 random
// closed models with a preemptive-resume station and 100 with a
// head-of-line one (priority_models.h, seeded): the mean and largest
// relative error of every class's throughput and response time (and the
// median, since a class that the levels above nearly starve makes a few
// errors very large).  The test prints the table kept in docs/accuracy.md
// and fails if an error leaves the band the table shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "markov_chain.h"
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
  double median() const {
    std::vector<double> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
  }
  double largest() const { return all.empty() ? 0 : *std::max_element(all.begin(), all.end()); }
};

struct MethodErrors {
  Errors X, R;
  int refused = 0;
};

struct Row {
  MethodErrors sca, cl, arrival;
};

constexpr int models_per_kind = 100;

Row accuracy_row(StationKind kind) {
  random_models::Generator gen(kind == StationKind::HeadOfLine ? 20261225 : 20261224);
  Row row;
  for (int i = 0; i < models_per_kind; i++) {
    const vorn::Model m = priority_models::model(gen, {kind, 0});
    const markov::Solution exact = markov::solve(m);
    for (Method method : {Method::ShadowServer, Method::ChandyLakshmi, Method::PriorityArrival}) {
      vorn::Options o;
      o.method = method;
      MethodErrors &e = method == Method::ShadowServer    ? row.sca
                        : method == Method::ChandyLakshmi ? row.cl
                                                          : row.arrival;
      vorn::Result r;
      try {
        r = vorn::solve(m, o);
      } catch (const vorn::Error &) {
        e.refused++;  // CL and PRIO-ARRIVAL, where they carry a station past 100 %
        continue;
      }
      for (std::size_t c = 0; c < m.class_count(); c++) {
        double R = 0;
        for (std::size_t k = 0; k < m.station_count(); k++) R += exact.R(c, k);
        e.X.add(r.classes[c].throughput, exact.X[c]);
        e.R.add(r.classes[c].response_time, R);
      }
    }
  }
  return row;
}

std::string percent(double e) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f %%", 100 * e);
  return text;
}

void print_row(const char *models, const char *method, const MethodErrors &a) {
  std::cout << "| " << models << " | " << method << " | " << percent(a.X.mean()) << " | "
            << percent(a.X.median()) << " | " << percent(a.X.largest()) << " | "
            << percent(a.R.mean()) << " | " << percent(a.R.median()) << " | "
            << percent(a.R.largest()) << " | " << a.refused << " |\n";
}

// The bands hold the means of docs/accuracy.md with room to spare: a
// change that leaves them has changed a method, not its rounding.
TEST(PriorityAccuracy, ApproximationsAgainstTheMarkovChain) {
  const Row prs = accuracy_row(StationKind::PreemptiveResume);
  const Row hol = accuracy_row(StationKind::HeadOfLine);
  std::cout << "| Models | Method | X mean | X median | X largest | R mean | R median | R largest "
               "| refused |\n"
               "|---|---|---|---|---|---|---|---|---|\n";
  print_row("100 preemptive-resume", "SCA", prs.sca);
  print_row("100 preemptive-resume", "CL", prs.cl);
  print_row("100 preemptive-resume", "PRIO-ARRIVAL", prs.arrival);
  print_row("100 head-of-line", "SCA", hol.sca);
  print_row("100 head-of-line", "CL", hol.cl);
  print_row("100 head-of-line", "PRIO-ARRIVAL", hol.arrival);
  for (const MethodErrors *e : {&prs.sca, &prs.cl, &prs.arrival, &hol.sca, &hol.cl, &hol.arrival}) {
    EXPECT_LT(e->X.mean(), 0.25);
    EXPECT_LT(e->X.median(), 0.1);
    EXPECT_LT(e->R.median(), 0.1);
  }
  // The published CL lets the levels above overtake a class by less than
  // their busy share, so its classes together often pass the server.
  EXPECT_LE(prs.cl.refused, 30);
  EXPECT_LE(hol.cl.refused, 30);
  EXPECT_LE(prs.arrival.refused, 8);
  EXPECT_LE(hol.arrival.refused, 8);
  EXPECT_EQ(prs.sca.refused + hol.sca.refused, 0);
}

}  // namespace
