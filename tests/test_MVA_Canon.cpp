// test_MVA_Canon.cpp - the canonical open solver and its node-utilization
// sum: figures of small open models, the saturation and overload checks,
// a node at exactly full load, and the trace of one solve.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "VORN_Internal.h"
#include "solver_checks.h"
#include "test_support.h"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

struct StreamFigures {
  double saturation_rate, thruput, response, residency;
};

struct CellFigures {  // one stream at one node
  int c, k;
  double utiliz, resit, qsize;
};

struct CanonCase {
  const char *label;
  ModelDef model;
  std::vector<StreamFigures> streams;
  std::vector<CellFigures> cells;
  double tol;  // relative; 0 asks for the very same double
};

const std::vector<CanonCase> &canon_cases() {
  static const std::vector<CanonCase> cases = {
      {"queueing node, rate 0.5, demand 1",
       {{{"A", FCFS}}, {{"t", TRANS, 0.5, 0}}, {{1.0}}},
       {{1.0, 0.5, 2.0, 1.0}},
       {{0, 0, 0.5, 2.0, 1.0}},
       0},
      {"processor-sharing node gives the queueing formula",
       {{{"A", PSHR}}, {{"t", TRANS, 0.5, 0}}, {{1.0}}},
       {{1.0, 0.5, 2.0, 1.0}},
       {{0, 0, 0.5, 2.0, 1.0}},
       0},
      {"last-come node gives the queueing formula",
       {{{"A", LCFS}}, {{"t", TRANS, 0.5, 0}}, {{1.0}}},
       {{1.0, 0.5, 2.0, 1.0}},
       {{0, 0, 0.5, 2.0, 1.0}},
       0},
      // A delay node has no queue: it never saturates.
      {"delay node, rate 0.5, demand 1",
       {{{"A", ISRV}}, {{"t", TRANS, 0.5, 0}}, {{1.0}}},
       {{INF, 0.5, 1.0, 0.5}},
       {{0, 0, 0.5, 1.0, 0.5}},
       0},
      // Each stream's saturation rate comes from its own largest demand,
      // so the smaller demand of the second stream lets its rate pass.
      {"saturation from each stream's own demand",
       {{{"A", FCFS}},
        {{"t0", TRANS, 0.1, 0}, {"t1", TRANS, 0.6, 0}},
        {{2.0}, {1.0}}},
       {{0.5, 0.1, 10.0, 1.0}, {1.0, 0.6, 5.0, 3.0}},
       {{0, 0, 0.2, 10.0, 1.0}, {1, 0, 0.6, 5.0, 3.0}},
       1e-15},
      {"the same two streams in the other order",
       {{{"A", FCFS}},
        {{"t1", TRANS, 0.6, 0}, {"t0", TRANS, 0.1, 0}},
        {{1.0}, {2.0}}},
       {{1.0, 0.6, 5.0, 3.0}, {0.5, 0.1, 10.0, 1.0}},
       {{0, 0, 0.6, 5.0, 3.0}, {1, 0, 0.2, 10.0, 1.0}},
       1e-15},
      // A rate equal to the saturation rate is accepted; the node is then
      // exactly full: the stream with demand there waits forever, the one
      // without spends no time there.
      {"node at exactly full utilization",
       {{{"A", FCFS}, {"B", FCFS}},
        {{"t0", TRANS, 0.5, 0}, {"t1", TRANS, 0.5, 0}},
        {{2.0, 0.0}, {0.0, 1.0}}},
       {{0.5, 0.5, INF, INF}, {1.0, 0.5, 2.0, 1.0}},
       {{0, 0, 1.0, INF, INF},
        {0, 1, 0.0, 0.0, 0.0},
        {1, 0, 0.0, 0.0, 0.0},
        {1, 1, 0.5, 2.0, 1.0}},
       0},
      {"full node shared by two streams, and a delay node beside it",
       {{{"A", FCFS}, {"D", ISRV}},
        {{"t0", TRANS, 0.25, 0}, {"t1", TRANS, 0.5, 0}},
        {{2.0, 1.0}, {1.0, 0.0}}},
       {{0.5, 0.25, INF, INF}, {1.0, 0.5, INF, INF}},
       {{0, 0, 0.5, INF, INF},
        {0, 1, 0.25, 1.0, 0.25},
        {1, 0, 0.5, INF, INF},
        {1, 1, 0.0, 0.0, 0.0}},
       0},
  };
  return cases;
}

void expect_stream_figures(size_t c, const StreamFigures &want, double tol) {
  SCOPED_TRACE("stream " + std::to_string(c));
  EXPECT_TRUE(
      near_rel(job[c].trans->saturation_rate, want.saturation_rate, tol));
  EXPECT_TRUE(near_rel(stats(c).thruput, want.thruput, tol));
  EXPECT_TRUE(near_rel(stats(c).response, want.response, tol));
  EXPECT_TRUE(near_rel(stats(c).residency, want.residency, tol));
}

TEST(CanonicalSolver, FiguresOfSmallOpenModels) {
  for (const CanonCase &t : canon_cases()) {
    SCOPED_TRACE(t.label);
    build_model("canon", t.model);
    VORN_Solve(CANON);
    for (size_t c = 0; c < t.streams.size(); c++)
      expect_stream_figures(c, t.streams[c], t.tol);
    for (const CellFigures &cell : t.cells) {
      SCOPED_TRACE("stream " + std::to_string(cell.c) + " at node " +
                   std::to_string(cell.k));
      const NODE_TYPE &n = node[cell.k];
      EXPECT_TRUE(near_rel(n.utiliz[cell.c], cell.utiliz, t.tol));
      EXPECT_TRUE(near_rel(n.resit[cell.c], cell.resit, t.tol));
      EXPECT_TRUE(near_rel(n.qsize[cell.c], cell.qsize, t.tol));
    }
  }
}

// Two transaction streams at two queueing nodes and a delay node, against
// the hand-derived figures of the reference solution.
TEST(CanonicalSolver, MatchesTheOpenReferenceModel) {
  build_model("open", {{{"CPU", FCFS}, {"Disk", FCFS}, {"Delay", ISRV}},
                       {{"t1", TRANS, 0.5, 0}, {"t2", TRANS, 0.3, 0}},
                       {{0.4, 0.6, 0.3}, {0.8, 0.5, 0.2}}});
  VORN_Solve(CANON);
  const double tol = 1e-12;
  EXPECT_TRUE(near_rel(sumU(0), 0.44, tol));
  EXPECT_TRUE(near_rel(sumU(1), 0.45, tol));
  EXPECT_TRUE(near_rel(VORN_GetResponse(TRANS, "t1"), 2.105194805194805, tol));
  EXPECT_TRUE(near_rel(VORN_GetResponse(TRANS, "t2"), 2.5376623376623377, tol));
  EXPECT_TRUE(near_rel(VORN_GetThruput(TRANS, "t1"), 0.5, 0));
  EXPECT_TRUE(near_rel(VORN_GetThruput(TRANS, "t2"), 0.3, 0));

  const char *names[] = {"CPU", "Disk", "Delay"};
  const double demand[2][3] = {{0.4, 0.6, 0.3}, {0.8, 0.5, 0.2}};
  const double rate[2] = {0.5, 0.3};
  const double idle[3] = {0.56, 0.55, 1.0};  // the delay node does not queue
  const char *work[2] = {"t1", "t2"};
  for (int c = 0; c < 2; c++) {
    for (int k = 0; k < 3; k++) {
      SCOPED_TRACE(std::string(work[c]) + " at " + names[k]);
      double resit = demand[c][k] / idle[k];
      EXPECT_TRUE(near_rel(VORN_GetResidenceTime(names[k], work[c], TRANS),
                           resit, tol));
      EXPECT_TRUE(near_rel(VORN_GetUtilization(names[k], work[c], TRANS),
                           rate[c] * demand[c][k], tol));
      EXPECT_TRUE(near_rel(VORN_GetQueueLength(names[k], work[c], TRANS),
                           rate[c] * resit, tol));
    }
  }
  EXPECT_TRUE(near_rel(stats(0).residency, 0.5 * 2.105194805194805, tol));
}

// A delay node has no queue and cannot saturate: only a stream's demands
// at queueing nodes set its saturation rate and its throughput bound, a
// delay node's total utilization may exceed 1, and a stream with demand at
// delay nodes alone has no saturation rate and no throughput bound.
TEST(CanonicalSolver, DelayNodesNeverSaturateAnOpenModel) {
  struct Case {
    const char *label;
    ModelDef model;
    std::vector<StreamFigures> streams;
    std::vector<double> thru_max;
  };
  // The figures as the solver forms them, node by node in order.
  const double cpu = 0.5 / (1.0 - 0.11 * 0.5);
  const double shared = 0.5 / (1.0 - 0.5 * 0.5);
  const std::vector<Case> cases = {
      {"a 10 s delay beside a CPU demand of 0.5, at rate 0.11",
       {{{"CPU", FCFS}, {"Think", ISRV}},
        {{"t", TRANS, 0.11, 0}},
        {{0.5, 10.0}}},
       {{2.0, 0.11, 0.0 + cpu + 10.0, 0.11 * (0.0 + cpu + 10.0)}},
       {2.0}},
      {"delay node alone, three times over its demand",
       {{{"D", ISRV}}, {{"t", TRANS, 3.0, 0}}, {{2.0}}},
       {{INF, 3.0, 2.0, 6.0}},
       {INF}},
      {"a stream at the delay node alone beside one that queues",
       {{{"CPU", PSHR}, {"D", ISRV}},
        {{"t0", TRANS, 0.5, 0}, {"t1", TRANS, 1.0, 0}},
        {{0.5, 1.0}, {0.0, 4.0}}},
       {{2.0, 0.5, 0.0 + shared + 1.0, 0.5 * (0.0 + shared + 1.0)},
        {INF, 1.0, 0.0 + 0.0 + 4.0, 1.0 * (0.0 + 0.0 + 4.0)}},
       {2.0, INF}},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.label);
    build_model("delay", t.model);
    VORN_Solve(CANON);
    for (size_t c = 0; c < t.streams.size(); c++) {
      expect_stream_figures(c, t.streams[c], 0);
      const char *name = t.model.streams[c].name.c_str();
      EXPECT_TRUE(near_rel(VORN_GetThruMax(TRANS, name), t.thru_max[c], 0))
          << "stream " << c;
    }
  }
}

// The delay node's total utilization is still traced, above 1 too.
TEST(CanonicalSolver, OverloadedDelayNodeIsTracedNotRefused) {
  build_model("trace", {{{"D", ISRV}, {"A", FCFS}},
                        {{"t", TRANS, 3.0, 0}},
                        {{2.0, 0.25}}});
  set_debug_quietly(1);
  testing::internal::CaptureStdout();
  VORN_Solve(CANON);
  std::string out = testing::internal::GetCapturedStdout();
  set_debug_quietly(0);
  EXPECT_NE(out.find("Tot Util: 6.0000 for D\nTot Util: 0.7500 for A\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(stats(0).response, 0.0 + 2.0 + 0.25 / (1.0 - 3.0 * 0.25));
}

// The refusals that remain when delay nodes are present: a rate above the
// queueing nodes' saturation rate, an overloaded queueing node, and a first
// stream without any demand.
TEST(CanonicalSolverDeath, RefusalsBesideDelayNodes) {
  const std::vector<Refusal> cases = {
      {"rate above 1 / the largest queueing demand",
       {{{"CPU", FCFS}, {"Think", ISRV}},
        {{"t", TRANS, 2.5, 0}},
        {{0.5, 10.0}}},
       "canonical()",
       "\nArrival rate 2.500 exceeds system saturation 2.000 = 1/0.500"},
      {"queueing node overloaded after an overloaded delay node",
       {{{"D", ISRV}, {"A", FCFS}},
        {{"t0", TRANS, 0.6, 0}, {"t1", TRANS, 0.6, 0}},
        {{5.0, 1.0}, {0.0, 1.0}}},
       "canonical()",
       "\nTotal utilization of node A is 120.00% (>100%)"},
      {"first stream without demand, delay node included",
       {{{"D", ISRV}, {"A", FCFS}},
        {{"t0", TRANS, 0.5, 0}, {"t1", TRANS, 0.5, 0}},
        {{0.0, 0.0}, {1.0, 1.0}}},
       "canonical()",
       "Dsat = 0.000"},
  };
  expect_solve_refusals(CANON, cases);
}

TEST(CanonicalSolver, SumOfUtilizationsTakesEveryStreamSlot) {
  VORN_Init("sumU");
  VORN_CreateNode("A", CEN, FCFS);
  VORN_CreateNode("B", CEN, FCFS);
  VORN_CreateOpen("t0", 0.25);
  VORN_CreateClosed("c", TERM, 3, 1.0);  // holds an arrival rate of 0
  VORN_CreateOpen("t2", -0.5);           // rates are not tested
  VORN_SetDemand("A", "t0", 2.0);
  VORN_SetDemand("A", "c", 7.0);
  VORN_SetDemand("A", "t2", 0.5);
  VORN_SetDemand("B", "t0", 1.0);
  EXPECT_EQ(sumU(0), 0.25 * 2.0 + 0.0 + -0.5 * 0.5);
  EXPECT_EQ(sumU(1), 0.25);
  streams = 1;  // only the slots below the stream count are summed
  EXPECT_EQ(sumU(0), 0.5);
}

// Every solve starts the saturation rate afresh from each stream's own
// largest demand, so a refused later stream reports its own figures.
TEST(CanonicalSolverDeath, SaturatedStream) {
  build_model("sat", {{{"A", FCFS}}, {{"t", TRANS, 0.6, 0}}, {{2.0}}});
  EXPECT_EXIT(VORN_Solve(CANON), ::testing::ExitedWithCode(2),
              exactly(error_line(
                  "sat", "canonical()",
                  "\nArrival rate 0.600 exceeds system saturation 0.500 = "
                  "1/2.000")));

  // The third stream's negative rate keeps node B below full load, so the
  // second stream reaches its own saturation test.
  build_model(
      "later",
      {{{"A", FCFS}, {"B", FCFS}},
       {{"t0", TRANS, 0.1, 0}, {"t1", TRANS, 0.6, 0}, {"t2", TRANS, -1.0, 0}},
       {{4.0, 0.0}, {0.0, 2.0}, {0.0, 1.0}}});
  EXPECT_EXIT(VORN_Solve(CANON), ::testing::ExitedWithCode(2),
              exactly(error_line(
                  "later", "canonical()",
                  "\nArrival rate 0.600 exceeds system saturation 0.500 = "
                  "1/2.000")));
}

// A message holding a line break also ends standard output with one.
TEST(CanonicalSolverDeath, OverloadedNodeIsReportedWhileStreamZeroIsSolved) {
  ChildRun run = run_in_child([] {
    build_model("over", {{{"A", FCFS}},
                         {{"t0", TRANS, 0.6, 0}, {"t1", TRANS, 0.6, 0}},
                         {{1.0}, {1.0}}});
    VORN_Solve(CANON);
  });
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            error_line("over", "canonical()",
                       "\nTotal utilization of node A is 120.00% (>100%)"));
  EXPECT_EQ(run.out, "\n");
}

TEST(CanonicalSolverDeath, FailuresAndTheirOrder) {
  const std::vector<Refusal> cases = {
      {"first stream without demand",
       {{{"A", FCFS}},
        {{"t0", TRANS, 0.5, 0}, {"t1", TRANS, 0.5, 0}},
        {{0.0}, {1.0}}},
       "canonical()",
       "Dsat = 0.000"},
      // The solver passes it (response 0); the driver then refuses it.
      {"later stream without demand",
       {{{"A", FCFS}},
        {{"t0", TRANS, 0.5, 0}, {"t1", TRANS, 0.5, 0}},
        {{1.0}, {0.0}}},
       "solve()",
       "Sum of demands is zero for workload \"t1\""},
      {"unknown discipline",
       {{{"A", CEN}}, {{"t0", TRANS, 0.5, 0}}, {{1.0}}},
       "canonical()",
       "Unknown queue type: CEN"},
      {"the load test comes before the discipline test at a node",
       {{{"A", CEN}},
        {{"t0", TRANS, 2.0, 0}, {"t1", TRANS, 0.5, 0}},
        {{0.5}, {1.0}}},
       "canonical()",
       "\nTotal utilization of node A is 150.00% (>100%)"},
      {"the nodes are taken in order: a bad discipline first",
       {{{"A", MSQ}, {"B", FCFS}},
        {{"t0", TRANS, 0.5, 0}, {"t1", TRANS, 1.0, 0}},
        {{1.0, 0.5}, {0.0, 1.0}}},
       "canonical()",
       "Unknown queue type: MSQ"},
      {"saturation comes before the load test",
       {{{"A", FCFS}},
        {{"t0", TRANS, 0.6, 0}, {"t1", TRANS, 0.6, 0}},
        {{2.0}, {1.0}}},
       "canonical()",
       "\nArrival rate 0.600 exceeds system saturation 0.500 = 1/2.000"},
  };
  expect_solve_refusals(CANON, cases);
}

TEST(CanonicalSolver, LaterStreamWithoutDemandGetsNoTime) {
  build_model("zero", {{{"A", FCFS}},
                       {{"t0", TRANS, 0.5, 0}, {"t1", TRANS, 0.25, 0}},
                       {{1.0}, {0.0}}});
  canonical();
  EXPECT_EQ(stats(1).thruput, 0.25);
  EXPECT_EQ(stats(1).response, 0.0);
  EXPECT_EQ(stats(1).residency, 0.0);
  EXPECT_EQ(node[0].resit[1], 0.0);
  EXPECT_EQ(job[1].trans->saturation_rate, INF);
  EXPECT_EQ(stats(0).response, 2.0);
}

TEST(CanonicalSolver, TraceOfOneSolve) {
  build_model(
      "trace",
      {{{"A", FCFS}, {"D", ISRV}}, {{"t", TRANS, 0.5, 0}}, {{1.0, 0.25}}});
  std::string out = traced_solve(CANON);
  EXPECT_EQ(out,
            "DEBUG: test\n\tstart\n"
            "DEBUG: solve()\n\tEntering\n"
            "DEBUG: canonical()\n\tEntering\n"
            "Tot Util: 0.5000 for A\n"
            "Tot Util: 0.1250 for D\n"
            "DEBUG: getjob_name()\n\tEntering\n\tExiting\n"
            "\tX[t]: 0.5000\n"
            "\tR[t]: 2.2500\n"
            "\tN[t]: 1.1250\n"
            "DEBUG: canonical()\n\tExiting\n"
            "DEBUG: solve()\n\tExiting\n");
}

}  // namespace
