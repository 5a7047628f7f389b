// test_MVA_Approx.cpp - the approximate mean-value analysis and its queue
// sum: pass counts and figures of small closed models, the rule that only
// the last stream decides another pass, the cap on passes, the failures,
// and the trace of one solve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VORN_Internal.h"
#include "solver_checks.h"
#include "test_support.h"

namespace {

struct StreamFigures {
  double thruput, response, residency;
};

struct CellFigures {  // one stream at one node
  int c, k;
  double resit, qsize;
};

struct ApproxCase {
  const char *label;
  ModelDef model;
  int passes;
  std::vector<StreamFigures> streams;
  std::vector<CellFigures> cells;
  double tol;  // relative; 0 asks for the very same double
};

// The terminal stream of population 2, think time 1, at one queueing node
// of demand 1: the queue runs 2, 4/3, 5/4, 26/21, 68/55, 89/72, ratios of
// Fibonacci numbers towards the golden-ratio fixed point; the fifth pass
// moves it by less than the tolerance.  The figures are those of pass 5.
const StreamFigures GOLDEN = {55.0 / 72, 89.0 / 55, 89.0 / 72};

ModelDef golden_model(int sched) {
  return {{{"A", sched}}, {{"u", TERM, 2, 1.0}}, {{1.0}}};
}

const std::vector<ApproxCase> &approx_cases() {
  static const std::vector<ApproxCase> cases = {
      {"golden ratio, queueing node",
       golden_model(FCFS),
       5,
       {GOLDEN},
       {{0, 0, 89.0 / 55, 89.0 / 72}},
       1e-15},
      {"golden ratio, processor sharing",
       golden_model(PSHR),
       5,
       {GOLDEN},
       {{0, 0, 89.0 / 55, 89.0 / 72}},
       1e-15},
      {"golden ratio, last come first served",
       golden_model(LCFS),
       5,
       {GOLDEN},
       {{0, 0, 89.0 / 55, 89.0 / 72}},
       1e-15},
      // The queue stays at the population.
      {"batch of three",
       {{{"A", FCFS}}, {{"b", BATCH, 3, 0}}, {{2.0}}},
       1,
       {{0.5, 6.0, 3.0}},
       {{0, 0, 6.0, 3.0}},
       0},
      // The own-queue factor (N - 1) / N is negative and used as it is.
      {"population between 0 and 1",
       {{{"A", FCFS}}, {{"u", TERM, 0.5, 0.0}}, {{1.0}}},
       1,
       {{1.0, 0.5, 0.5}},
       {{0, 0, 0.5, 0.5}},
       0},
      // Population 1: only the other streams' queues are seen on arrival.
      {"two batches of one",
       {{{"A", FCFS}},
        {{"a", BATCH, 1, 0}, {"b", BATCH, 1, 0}},
        {{1.0}, {1.0}}},
       1,
       {{0.5, 2.0, 1.0}, {0.5, 2.0, 1.0}},
       {{0, 0, 2.0, 1.0}, {1, 0, 2.0, 1.0}},
       0},
      // A delay node gives the same residence time every pass, so the
      // second pass finds nothing moved.
      {"stream at a delay node only",
       {{{"D", ISRV}}, {{"u", TERM, 3, 1.0}}, {{2.0}}},
       2,
       {{1.0, 2.0, 2.0}},
       {{0, 0, 2.0, 2.0}},
       0},
      // Stream 1, created last, is settled after two passes and ends the
      // solve, although stream 0's queue moved by 1/12 in the second.
      {"terminal at a queueing node, batch at a delay node, batch last",
       {{{"A", FCFS}, {"D", ISRV}},
        {{"u", TERM, 2, 1.0}, {"b", BATCH, 1, 0}},
        {{1.0, 0.0}, {0.0, 1.0}}},
       2,
       {{0.75, 5.0 / 3, 1.25}, {1.0, 1.0, 1.0}},
       {{0, 0, 5.0 / 3, 1.25},
        {0, 1, 0.0, 0.0},
        {1, 0, 0.0, 0.0},
        {1, 1, 1.0, 1.0}},
       1e-15},
      // The other order: the terminal stream decides, as in the golden case.
      {"the same streams, terminal last",
       {{{"A", FCFS}, {"D", ISRV}},
        {{"b", BATCH, 1, 0}, {"u", TERM, 2, 1.0}},
        {{0.0, 1.0}, {1.0, 0.0}}},
       5,
       {{1.0, 1.0, 1.0}, GOLDEN},
       {{1, 0, 89.0 / 55, 89.0 / 72}, {1, 1, 0.0, 0.0}, {0, 1, 1.0, 1.0}},
       1e-15},
  };
  return cases;
}

TEST(ApproxSolver, PassesAndFiguresOfSmallClosedModels) {
  for (const ApproxCase &t : approx_cases()) {
    SCOPED_TRACE(t.label);
    build_model("approx", t.model);
    iterations = -7;
    VORN_Solve(APPROX);
    EXPECT_EQ(iterations, t.passes);
    for (size_t c = 0; c < t.streams.size(); c++) {
      SCOPED_TRACE("stream " + std::to_string(c));
      EXPECT_TRUE(near_rel(stats(c).thruput, t.streams[c].thruput, t.tol));
      EXPECT_TRUE(near_rel(stats(c).response, t.streams[c].response, t.tol));
      EXPECT_TRUE(near_rel(stats(c).residency, t.streams[c].residency, t.tol));
    }
    for (const CellFigures &cell : t.cells) {
      SCOPED_TRACE("stream " + std::to_string(cell.c) + " at node " +
                   std::to_string(cell.k));
      EXPECT_TRUE(near_rel(node[cell.k].resit[cell.c], cell.resit, t.tol));
      EXPECT_TRUE(near_rel(node[cell.k].qsize[cell.c], cell.qsize, t.tol));
    }
  }
}

TEST(ApproxSolver, ArrivalQueueOfTheLastPassIsKept) {
  build_model("golden", golden_model(FCFS));
  node[0].utiliz[0] = 7.0;
  VORN_Solve(APPROX);
  // Pass 5 saw the queue 68/55 of pass 4, half of it ahead on arrival.
  EXPECT_TRUE(near_rel(node[0].avqsize[0], 34.0 / 55, 1e-15));
  EXPECT_EQ(node[0].utiliz[0], 7.0);  // utilization is left to the queries
  EXPECT_TRUE(near_rel(VORN_GetUtilization("A", "u", TERM), 55.0 / 72, 1e-15));
}

// Every solve starts afresh from the even split.
TEST(ApproxSolver, SolvingAgainGivesTheSameResult) {
  build_model("again", {{{"A", FCFS}, {"B", PSHR}, {"D", ISRV}},
                        {{"u", TERM, 5, 2.0}, {"b", BATCH, 3, 0}},
                        {{0.3, 0.2, 1.0}, {0.1, 0.5, 0.4}}});
  VORN_Solve(APPROX);
  const int passes = iterations;
  const std::vector<uint64_t> first = result_bits();
  VORN_Solve(APPROX);
  EXPECT_EQ(iterations, passes);
  EXPECT_EQ(result_bits(), first);
}

// Bard-Schweitzer as written plainly, node by node, with every addition in
// the solver's order: the other streams' queues 0 + q0 + ... (stream c left
// out), residence times summed in node order, the last stream's changes
// deciding whether another pass runs.  Closed streams only.
struct PlainSolution {
  int passes = 0;
  std::vector<double> X;               // [stream]
  std::vector<std::vector<double>> q;  // [stream][node]
};

PlainSolution plain_schweitzer(const ModelDef &m, double tol) {
  const size_t C = m.streams.size(), K = m.nodes.size();
  PlainSolution s;
  s.X.assign(C, 0.0);
  s.q.assign(C, std::vector<double>(K));
  for (size_t c = 0; c < C; c++)
    for (size_t k = 0; k < K; k++)
      s.q[c][k] = m.streams[c].load / static_cast<double>(K);
  bool moved = true;
  while (moved) {
    s.passes++;
    std::vector<std::vector<double>> R(C, std::vector<double>(K));
    for (size_t c = 0; c < C; c++) {
      const double N = m.streams[c].load;
      double sumR = 0.0;
      for (size_t k = 0; k < K; k++) {
        double others = 0.0;
        for (size_t j = 0; j < C; j++)
          if (j != c) others = others + s.q[j][k];
        const double avq = others + ((N - 1) * s.q[c][k]) / N;
        const double D = m.demand[c][k];
        R[c][k] = m.nodes[k].sched == ISRV ? D : (avq + 1) * D;
        sumR = sumR + R[c][k];
      }
      s.X[c] = m.streams[c].cls == TERM ? N / (sumR + m.streams[c].think)
                                        : N / sumR;
    }
    for (size_t c = 0; c < C; c++) {
      moved = false;
      for (size_t k = 0; k < K; k++) {
        const double updated = s.X[c] * R[c][k];
        if (std::fabs(s.q[c][k] - updated) > tol) moved = true;
        s.q[c][k] = updated;
      }
    }
  }
  return s;
}

// The untraced pass runs along the nodes in chunks, compiled for AVX2 and
// for any x86-64; the traced pass goes node by node.  Each gives the plain
// pass's figures and passes to the last bit, with delay nodes and node
// counts that leave a partial chunk and cross a block.
TEST(ApproxSolver, EveryFormGivesThePlainPassBitForBit) {
  const int scheds[] = {FCFS, PSHR, ISRV, LCFS, FCFS};
  for (int K : {5, 21, 150}) {
    ModelDef m;
    m.nodes = numbered_nodes(K, FCFS);
    for (int k = 0; k < K; k++) m.nodes[k].sched = scheds[k % 5];
    m.streams = {{"u", TERM, 7, 1.5}, {"v", BATCH, 0.5, 0},
                 {"b", BATCH, 4, 0}, {"w", TERM, 12, 0.5}};
    for (size_t c = 0; c < m.streams.size(); c++) {
      m.demand.emplace_back();
      for (int k = 0; k < K; k++)
        m.demand.back().push_back((k * 7 + c * 3) % 11 == 0 ? 0.0
                                  : 0.01 + 0.013 * ((k * 5 + c) % 9));
    }
    const PlainSolution want = plain_schweitzer(m, 0.001);
    ASSERT_GT(want.passes, 3);
    struct Form {
      const char *name;
      bool portable, traced;
    };
    for (const Form &form : {Form{"chosen form", false, false},
                             Form{"portable form", true, false},
                             Form{"traced pass", false, true}}) {
      SCOPED_TRACE(std::to_string(K) + " nodes, " + form.name);
      build_model("forms", m);
      use_portable_forms(form.portable);
      if (form.traced)
        traced_solve(APPROX);
      else
        VORN_Solve(APPROX);
      use_portable_forms(false);
      EXPECT_EQ(iterations, want.passes);
      for (size_t c = 0; c < m.streams.size(); c++) {
        EXPECT_TRUE(near_rel(stats(c).thruput, want.X[c], 0)) << "stream " << c;
        for (int k = 0; k < K; k++)
          EXPECT_TRUE(near_rel(node[k].qsize[c], want.q[c][k], 0))
              << "stream " << c << " node " << k;
      }
    }
  }
}

TEST(ApproxSolver, QueueSumLeavesOneStreamOut) {
  VORN_Init("sumQ");
  VORN_CreateNode("A", CEN, FCFS);
  VORN_CreateNode("B", CEN, FCFS);
  VORN_CreateClosed("a", TERM, 1, 0);
  VORN_CreateOpen("t", 0.5);  // every slot counts, whatever its class
  VORN_CreateClosed("b", BATCH, 1, 0);
  const double q[2][3] = {{1.0, 2.0, 4.0}, {0.5, 0.25, 0.125}};
  for (int k = 0; k < 2; k++)
    for (int c = 0; c < 3; c++) node[k].qsize[c] = q[k][c];
  node[0].qsize[3] = 100.0;  // beyond the defined streams
  EXPECT_EQ(sumQ(0, 0), 6.0);
  EXPECT_EQ(sumQ(0, 1), 5.0);
  EXPECT_EQ(sumQ(0, 2), 3.0);
  EXPECT_EQ(sumQ(1, 1), 0.625);
  EXPECT_EQ(sumQ(0, -1), 7.0);  // a stream index that is none leaves none out

  VORN_Init("single");
  VORN_CreateNode("A", CEN, FCFS);
  VORN_CreateClosed("a", TERM, 1, 0);
  node[0].qsize[0] = 3.0;
  EXPECT_EQ(sumQ(0, 0), 0.0);
}

// A batch of population -1 at a queueing and a delay node, demand 1 each:
// the queue at the queueing node alternates exactly between -0.5 and 0,
// so the rule never lets the solve end.
TEST(ApproxSolverDeath, ModelThatNeverConvergesIsCutOff) {
  build_model(
      "cycle",
      {{{"A", FCFS}, {"D", ISRV}}, {{"b", BATCH, -1, 0}}, {{1.0, 1.0}}});
  EXPECT_EXIT(
      VORN_Solve(APPROX), ::testing::ExitedWithCode(2),
      exactly(error_line("cycle", "approx()",
                         "No convergence reached after 100000 passes")));
}

TEST(ApproxSolverDeath, Failures) {
  const std::vector<Refusal> cases = {
      {"no node",
       {{}, {{"u", TERM, 2, 1.0}}, {}},
       "approx()",
       "Network nodes and streams not defined."},
      {"open stream after a closed one",
       {{{"A", FCFS}},
        {{"u", TERM, 2, 1.0}, {"t", TRANS, 0.5, 0}},
        {{1.0}, {1.0}}},
       "approx()",
       "Unknown should_be_class: TRANS"},
      {"unknown discipline",
       {{{"A", FCFS}, {"M", MSQ}}, {{"u", TERM, 2, 1.0}}, {{1.0, 1.0}}},
       "approx()",
       "Unknown queue type: MSQ"},
      // The solver passes it; the driver then refuses it.
      {"stream without demand",
       {{{"A", FCFS}},
        {{"u", TERM, 2, 1.0}, {"b", BATCH, 1, 0}},
        {{1.0}, {0.0}}},
       "solve()",
       "Sum of demands is zero for workload \"b\""},
      {"first stream without demand",
       {{{"A", FCFS}},
        {{"u", TERM, 2, 1.0}, {"b", BATCH, 1, 0}},
        {{0.0}, {1.0}}},
       "solve()",
       "Sum of demands is zero for workload \"u\""},
  };
  expect_solve_refusals(APPROX, cases);
  // The driver never lets a model without streams through; called
  // directly, the solver refuses it itself.
  VORN_Init("empty");
  VORN_CreateNode("A", CEN, FCFS);
  EXPECT_EXIT(approx(), ::testing::ExitedWithCode(2),
              exactly(error_line("empty", "approx()",
                                 "Network nodes and streams not defined.")));
}

TEST(ApproxSolver, TraceOfOnePass) {
  build_model("trace", {{{"A", FCFS}}, {{"b", BATCH, 3, 0}}, {{2.0}}});
  std::string out = traced_solve(APPROX);
  const std::string name_lookup =
      "DEBUG: getjob_name()\n\tEntering\n\tExiting\n";
  EXPECT_EQ(out,
            "DEBUG: test\n\tstart\n"
            "DEBUG: solve()\n\tEntering\n"
            "DEBUG: approx()\n\tEntering\n"
            "\t\nIteration: 0\n" +
                name_lookup +
                "DEBUG: approx()\n\tQue[A][b]: 3.0000 (D=0.002000)\n"
                "\t\nIteration: 1\n" +
                name_lookup +
                "DEBUG: approx()\n\t\nStream: b\n"
                "\tQue[A][b]: 3.0000 (D=0.00200)\n"
                "\t<Q>[A][b]: 2.0000 (D=0.00200)\n"
                "\tTot ResTime[b] = 6.0000\n"
                "\tnode[A].qsize[b] = 3.0000\n"
                "\tnode[A].demand[b] = 2.0000\n"
                "\tnode[A].resit[b] = 6.0000\n"
                "\t\t<X>[b]: 0.5000\n"
                "\t\t<R>[b]: 6.0000\n" +
                name_lookup +
                "\n"
                "DEBUG: approx()\n\tUpdating queues of \"b\"\n"
                "\tQue[A][b]: 3.0000 (D=0.00000)\n"
                "\tUpdate complete\n"
                "\tExiting\n"
                "DEBUG: solve()\n\tExiting\n");
}

TEST(ApproxSolver, TraceOfATerminalStream) {
  build_model("trace", {{{"A", FCFS}}, {{"u", TERM, 0.5, 0.0}}, {{1.0}}});
  set_debug_quietly(1);
  testing::internal::CaptureStdout();
  approx();
  std::string out = testing::internal::GetCapturedStdout();
  set_debug_quietly(0);
  EXPECT_NE(out.find("\t\tTERM<X>[u]: 1.0000\n\t\tTERM<R>[u]: 0.5000\n"),
            std::string::npos)
      << out;
}

}  // namespace
