// test_MVA_Solve.cpp - the solve driver: the method check against the
// first stream (and, for the open solver, every stream), the bounds pass,
// tracing, and independence of one model's solution from the models
// solved before it.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "VORN_Internal.h"
#include "solver_checks.h"
#include "test_support.h"

namespace {

const char *method_name(int meth) {
  return meth == EXACT ? "EXACT" : meth == APPROX ? "APPROX" : "CANON";
}

std::string incompatible(const char *network, const char *meth) {
  return std::string("Network should_be_class \"") + network +
         "\" is incompatible with \"" + meth + "\" method";
}

const ModelDef CLOSED_MODEL = {{{"A", FCFS}}, {{"u", TERM, 2, 1.0}}, {{1.0}}};
const ModelDef OPEN_MODEL = {{{"A", FCFS}}, {{"t", TRANS, 0.5, 0}}, {{1.0}}};

TEST(SolveDriverDeath, NetworkMustFitTheMethod) {
  for (int meth : {EXACT, APPROX, CANON}) {
    SCOPED_TRACE(method_name(meth));
    VORN_Init("void");
    VORN_CreateNode("A", CEN, FCFS);
    EXPECT_EXIT(VORN_Solve(meth), ::testing::ExitedWithCode(2),
                exactly(error_line("void", "solve()",
                                   incompatible("VOID", method_name(meth)))));
  }
  struct Case {
    const ModelDef &model;
    int meth;
    const char *network;
  };
  const Case cases[] = {
      {CLOSED_MODEL, CANON, "CLOSED"},
      {OPEN_MODEL, EXACT, "OPEN"},
      {OPEN_MODEL, APPROX, "OPEN"},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(method_name(t.meth));
    build_model("misfit", t.model);
    EXPECT_EXIT(
        VORN_Solve(t.meth), ::testing::ExitedWithCode(2),
        exactly(error_line("misfit", "solve()",
                           incompatible(t.network, method_name(t.meth)))));
  }
}

// The open solver cannot give a closed stream a result, so a closed stream
// anywhere in the model is refused before the solver starts: the first
// stream here has no demand, which the solver itself would report.
TEST(SolveDriverDeath, OpenSolverRefusesALaterClosedStream) {
  const std::vector<ModelDef> models = {
      {{{"A", FCFS}},
       {{"t", TRANS, 0.5, 0}, {"u", TERM, 2, 1.0}},
       {{0.0}, {1.0}}},
      {{{"A", FCFS}},
       {{"t", TRANS, 0.5, 0}, {"s", TRANS, 0.1, 0}, {"b", BATCH, 1, 0}},
       {{0.0}, {1.0}, {1.0}}},
  };
  for (const ModelDef &m : models) {
    ChildRun run = run_in_child([&m] {
      build_model("mixed", m);
      set_debug_quietly(1);
      debug("child", "begin");  // fixes the heading state
      VORN_Solve(CANON);
    });
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              error_line("mixed", "solve()", incompatible("CLOSED", "CANON")));
    // Nothing of the solver, and no "Exiting" line.
    EXPECT_EQ(run.out, "DEBUG: child\n\tbegin\nDEBUG: solve()\n\tEntering\n");
  }
}

TEST(SolveDriverDeath, UnknownMethod) {
  for (int meth : {TERM, VOID, DEMAND, OPEN}) {
    char name[NAME_LIMIT] = "";
    typetostr(name, meth);
    SCOPED_TRACE(name);
    build_model("meth", CLOSED_MODEL);
    EXPECT_EXIT(
        VORN_Solve(meth), ::testing::ExitedWithCode(2),
        exactly(error_line("meth", "solve()",
                           std::string("Unknown  method \"") + name + "\"")));
  }
  // A code that the type table lacks fails in the name lookup, which
  // quotes what its destination held on entry.
  build_model("meth", CLOSED_MODEL);
  resets(s3);
  EXPECT_EXIT(
      VORN_Solve(42), ::testing::ExitedWithCode(2),
      exactly(error_line("meth", "typetostr()", "Unknown type id for \"\"")));
}

TEST(SolveDriver, StoresTheMethod) {
  build_model("meth", CLOSED_MODEL);
  VORN_Solve(APPROX);
  EXPECT_EQ(method, APPROX);
  VORN_Solve(EXACT);
  EXPECT_EQ(method, EXACT);
}

// Bounds of one stream: a delay node counts a closed stream's demand per
// customer for the throughput bound and an open stream's not at all, and
// counts in the sum of demands unscaled.
TEST(SolveDriver, BoundsOfEveryStream) {
  constexpr double UNTOUCHED = -3.5;
  struct Case {
    const char *label;
    ModelDef model;
    int meth;
    double maxN, maxTP, minRT;
  };
  const std::vector<Case> cases = {
      {"terminal: the delay node's 2.0 counts 0.5",
       {{{"D", ISRV}, {"A", FCFS}}, {{"u", TERM, 4, 10.0}}, {{2.0, 1.0}}},
       APPROX,
       13.0,
       1.0,
       3.0},
      {"the same with the exact solver",
       {{{"D", ISRV}, {"A", FCFS}}, {{"u", TERM, 4, 10.0}}, {{2.0, 1.0}}},
       EXACT,
       13.0,
       1.0,
       3.0},
      // A delay node never saturates an open model, so it bounds no open
      // stream's throughput.
      {"transactions: the delay node does not count, no optimal population",
       {{{"D", ISRV}, {"A", FCFS}}, {{"t", TRANS, 0.1, 0}}, {{2.0, 1.0}}},
       CANON,
       UNTOUCHED,
       1.0,
       3.0},
      {"transactions at delay nodes only: no throughput bound",
       {{{"D", ISRV}, {"E", ISRV}, {"A", FCFS}},
        {{"t", TRANS, 5.0, 0}},
        {{2.0, 0.5, 0.0}}},
       CANON,
       UNTOUCHED,
       std::numeric_limits<double>::infinity(),
       2.5},
      {"batch of four",
       {{{"D", ISRV}, {"A", FCFS}}, {{"b", BATCH, 4, 0}}, {{2.0, 1.0}}},
       APPROX,
       3.0,
       1.0,
       3.0},
      {"batch of one: the delay node is the bottleneck",
       {{{"D", ISRV}, {"A", FCFS}}, {{"b", BATCH, 1, 0}}, {{2.0, 1.0}}},
       APPROX,
       1.5,
       0.5,
       3.0},
      {"terminal where the scaled delay still dominates",
       {{{"A", FCFS}, {"D", ISRV}}, {{"u", TERM, 2, 1.0}}, {{1.0, 4.0}}},
       APPROX,
       3.0,
       0.5,
       5.0},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.label);
    build_model("bounds", t.model);
    stats(0).maxN = UNTOUCHED;
    VORN_Solve(t.meth);
    EXPECT_EQ(stats(0).maxN, t.maxN);
    EXPECT_EQ(stats(0).maxTP, t.maxTP);
    EXPECT_EQ(stats(0).minRT, t.minRT);
    EXPECT_EQ(sumD, t.minRT);
  }

  // Every stream gets its own bounds; sumD keeps the last stream's sum.
  build_model("two", {{{"A", FCFS}, {"B", FCFS}},
                      {{"u", TERM, 3, 2.0}, {"b", BATCH, 2, 0}},
                      {{0.5, 0.25}, {0.125, 1.0}}});
  VORN_Solve(APPROX);
  EXPECT_EQ(stats(0).maxN, 5.5);
  EXPECT_EQ(stats(0).maxTP, 2.0);
  EXPECT_EQ(stats(0).minRT, 0.75);
  EXPECT_EQ(stats(1).maxN, 1.125);
  EXPECT_EQ(stats(1).maxTP, 1.0);
  EXPECT_EQ(stats(1).minRT, 1.125);
  EXPECT_EQ(sumD, 1.125);
  EXPECT_EQ(VORN_GetThruMax(BATCH, "b"), 1.0);
}

TEST(SolveDriver, TraceOfASolve) {
  build_model("trace", {{{"A", FCFS}},
                        {{"u", TERM, 2, 1.0}, {"b", BATCH, 1, 0}},
                        {{1.0}, {1.0}}});
  std::string out = traced_solve(EXACT);
  // The exact solver traces nothing itself; only its population lookups.
  EXPECT_EQ(
      out,
      "DEBUG: test\n\tstart\n"
      "DEBUG: solve()\n\tEntering\n"
      "DEBUG: getjob_pop()\n\tEntering\n\tExiting\n\tEntering\n\tExiting\n"
      "DEBUG: solve()\n\tExiting\n");
}

// Solving a model after a larger one, even of another method, gives the
// very results of solving it alone, and solving twice the same results.
TEST(SolveDriver, EarlierModelsLeaveNoTrace) {
  struct Case {
    int meth;
    ModelDef big, small;
  };
  const std::vector<Case> cases = {
      {EXACT,
       {numbered_nodes(12, FCFS),
        {{"a", TERM, 6, 1.0}, {"b", BATCH, 5, 0}, {"c", TERM, 4, 2.0}},
        {std::vector<double>(12, 0.05), std::vector<double>(12, 0.1),
         std::vector<double>(12, 0.02)}},
       {{{"n0", FCFS}, {"n1", ISRV}},
        {{"a", TERM, 3, 0.5}, {"b", BATCH, 2, 0}},
        {{0.3, 0.4}, {0.6, 0.1}}}},
      {APPROX,
       {numbered_nodes(5, PSHR),
        {{"a", TERM, 9, 1.0}, {"b", BATCH, 7, 0}, {"c", BATCH, 3, 0}},
        {std::vector<double>(5, 0.2), std::vector<double>(5, 0.3),
         std::vector<double>(5, 0.1)}},
       {{{"n0", FCFS}, {"n1", ISRV}},
        {{"a", TERM, 3, 0.5}, {"b", BATCH, 2, 0}},
        {{0.3, 0.4}, {0.6, 0.1}}}},
      {CANON,
       {numbered_nodes(4, FCFS),
        {{"a", TRANS, 0.5, 0}, {"b", TRANS, 0.5, 0}, {"c", TRANS, 0.5, 0}},
        {std::vector<double>(4, 0.3), std::vector<double>(4, 0.2),
         std::vector<double>(4, 0.1)}},
       {{{"n0", FCFS}, {"n1", ISRV}}, {{"a", TRANS, 0.25, 0}}, {{0.5, 2.0}}}},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(method_name(t.meth));
    build_model("small", t.small);
    VORN_Solve(t.meth);
    const std::vector<uint64_t> alone = result_bits();
    VORN_Solve(t.meth);
    EXPECT_EQ(result_bits(), alone);

    build_model("big", t.big);
    VORN_Solve(t.meth);
    build_model("small", t.small);
    VORN_Solve(t.meth);
    EXPECT_EQ(result_bits(), alone);
  }
}

}  // namespace
