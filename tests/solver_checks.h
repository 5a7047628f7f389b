// solver_checks.h - helpers of the solver tests: models built from tables,
// refused solves and traced solves, comparisons that know infinity and NaN,
// and every result as bit patterns.
#ifndef VORN_SOLVER_CHECKS_H
#define VORN_SOLVER_CHECKS_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "VORN_Internal.h"
#include "test_support.h"

struct NodeDef {
  std::string name;
  int sched;
};

// One stream: `load` is the population of a closed stream and the arrival
// rate of a TRANS stream; `think` is used by TERM streams only.
struct StreamDef {
  std::string name;
  int cls;
  double load;
  double think;
};

struct ModelDef {
  std::vector<NodeDef> nodes;
  std::vector<StreamDef> streams;
  std::vector<std::vector<double>> demand;  // [stream][node]
};

// Starts model `name` and defines everything `m` holds; demands of zero
// are left unset, as a model program would leave them.
inline void build_model(const char *name, const ModelDef &m) {
  VORN_Init(name);
  for (const NodeDef &n : m.nodes)
    VORN_CreateNode(n.name.c_str(), CEN, n.sched);
  for (const StreamDef &s : m.streams) {
    if (s.cls == TRANS)
      VORN_CreateOpen(s.name.c_str(), s.load);
    else
      VORN_CreateClosed(s.name.c_str(), s.cls, s.load, s.think);
  }
  for (size_t c = 0; c < m.demand.size(); c++)
    for (size_t k = 0; k < m.demand[c].size(); k++)
      if (m.demand[c][k] != 0.0)
        VORN_SetDemand(m.nodes[k].name.c_str(), m.streams[c].name.c_str(),
                       m.demand[c][k]);
}

// `count` nodes "n0", "n1", ... of one discipline.
inline std::vector<NodeDef> numbered_nodes(int count, int sched) {
  std::vector<NodeDef> out;
  for (int k = 0; k < count; k++) {
    std::string name = "n";
    name += std::to_string(k);
    out.push_back({name, sched});
  }
  return out;
}

inline SYSTAT_TYPE &stats(int c) { return *job[c].term->sys; }

// A model that VORN_Solve refuses, and the call and message of its report.
struct Refusal {
  const char *label;
  ModelDef model;
  std::string proc, msg;
};

// Builds each model as "fail" and expects VORN_Solve(method) to end with
// status 2 and exactly the case's report.
inline void expect_solve_refusals(int method,
                                  const std::vector<Refusal> &cases) {
  for (const Refusal &t : cases) {
    SCOPED_TRACE(t.label);
    build_model("fail", t.model);
    EXPECT_EXIT(VORN_Solve(method), ::testing::ExitedWithCode(2),
                exactly(error_line("fail", t.proc, t.msg)));
  }
}

// Standard output of VORN_Solve(method) with tracing on, opened by the
// heading "test" (line "start") so that the solve's first heading shows.
inline std::string traced_solve(int method) {
  set_debug_quietly(1);
  ::testing::internal::CaptureStdout();
  debug("test", "start");
  VORN_Solve(method);
  std::string out = ::testing::internal::GetCapturedStdout();
  set_debug_quietly(0);
  return out;
}

// `actual` within relative `tol` of `expected`; a tolerance of 0 asks for
// the very same double.  Infinities must match exactly and NaN never
// passes unless NaN is expected.
inline ::testing::AssertionResult near_rel(double actual, double expected,
                                           double tol) {
  bool ok;
  if (std::isnan(expected))
    ok = std::isnan(actual);
  else if (tol == 0.0 || std::isinf(expected))
    ok = actual == expected;
  else if (expected == 0.0)
    ok = std::fabs(actual) <= tol;
  else
    ok = std::fabs(actual - expected) <= tol * std::fabs(expected);
  if (ok) return ::testing::AssertionSuccess();
  char text[160];
  std::snprintf(text, sizeof text, "%.17g differs from %.17g (tolerance %g)",
                actual, expected, tol);
  return ::testing::AssertionFailure() << text;
}

// Every result the solvers leave per stream and per node, as bit patterns,
// so that two solutions compare bit for bit.
inline std::vector<uint64_t> result_bits() {
  std::vector<uint64_t> out;
  auto add = [&out](double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    out.push_back(bits);
  };
  for (int c = 0; c < streams; c++) {
    add(stats(c).thruput);
    add(stats(c).response);
    add(stats(c).residency);
    add(stats(c).maxTP);
    add(stats(c).minRT);
    for (int k = 0; k < nodes; k++) {
      add(node[k].resit[c]);
      add(node[k].qsize[c]);
    }
  }
  return out;
}

#endif  // VORN_SOLVER_CHECKS_H
