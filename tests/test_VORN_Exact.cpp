// test_VORN_Exact.cpp - the exact mean-value analysis: figures of small
// closed models, the reference models, models beyond the table's usual
// ten nodes against a separate textbook solution, the limits and failures,
// and independence from earlier solves.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "VORN_Internal.h"
#include "solver_checks.h"
#include "test_support.h"

namespace {

// Textbook exact MVA over every population vector, each with its own row
// of queue lengths: written apart from the library, to check it.
struct MvaFigures {
  std::vector<double> X, R, residency;
  std::vector<std::vector<double>> resit;  // [stream][node]
};

MvaFigures textbook_mva(const ModelDef &m) {
  const size_t C = m.streams.size(), K = m.nodes.size();
  std::vector<int> pop(C), stride(C);
  size_t vectors = 1;
  for (size_t c = C; c-- > 0;) {
    pop[c] = static_cast<int>(m.streams[c].load);
    stride[c] = static_cast<int>(vectors);
    vectors *= pop[c] + 1;
  }
  std::vector<std::vector<double>> queue(vectors, std::vector<double>(K, 0.0));
  MvaFigures f{std::vector<double>(C), std::vector<double>(C),
               std::vector<double>(C),
               std::vector<std::vector<double>>(C, std::vector<double>(K))};
  for (size_t v = 1; v < vectors; v++) {
    std::vector<double> X(C, 0.0);
    std::vector<std::vector<double>> R(C, std::vector<double>(K, 0.0));
    for (size_t c = 0; c < C; c++) {
      int n = static_cast<int>(v / stride[c]) % (pop[c] + 1);
      if (n == 0) continue;
      const std::vector<double> &before = queue[v - stride[c]];
      double total = 0.0;
      for (size_t k = 0; k < K; k++) {
        R[c][k] = m.demand[c][k] * (1.0 + before[k]);
        total += R[c][k];
      }
      double Z = m.streams[c].cls == TERM ? m.streams[c].think : 0.0;
      X[c] = n / (total + Z);
      if (v == vectors - 1) {
        f.X[c] = X[c];
        f.R[c] = total;
        f.residency[c] = n - X[c] * Z;
        f.resit[c] = R[c];
      }
    }
    for (size_t k = 0; k < K; k++)
      for (size_t c = 0; c < C; c++) queue[v][k] += X[c] * R[c][k];
  }
  return f;
}

void expect_figures(const MvaFigures &want, double tol) {
  for (size_t c = 0; c < want.X.size(); c++) {
    SCOPED_TRACE("stream " + std::to_string(c));
    EXPECT_TRUE(near_rel(stats(c).thruput, want.X[c], tol));
    EXPECT_TRUE(near_rel(stats(c).response, want.R[c], tol));
    EXPECT_TRUE(near_rel(stats(c).residency, want.residency[c], tol));
    for (size_t k = 0; k < want.resit[c].size(); k++)
      EXPECT_TRUE(near_rel(node[k].resit[c], want.resit[c][k], tol))
          << "node " << k;
  }
}

struct ExactCase {
  const char *label;
  ModelDef model;
  MvaFigures want;
  double tol;  // relative; 0 asks for the very same double
};

TEST(ExactSolver, FiguresOfSmallClosedModels) {
  const std::vector<ExactCase> cases = {
      {"terminal, population 1",
       {{{"A", FCFS}}, {{"u", TERM, 1, 1.0}}, {{1.0}}},
       {{0.5}, {1.0}, {0.5}, {{1.0}}},
       0},
      {"terminal, population 2",
       {{{"A", FCFS}}, {{"u", TERM, 2, 1.0}}, {{1.0}}},
       {{0.8}, {1.5}, {1.2}, {{1.5}}},
       1e-15},
      {"terminal without think time, queueing node",
       {{{"A", FCFS}}, {{"u", TERM, 4, 0.0}}, {{1.0}}},
       {{1.0}, {4.0}, {4.0}, {{4.0}}},
       0},
      // The exact solver queues at a delay node too.
      {"terminal without think time, delay node",
       {{{"A", ISRV}}, {{"u", TERM, 3, 0.0}}, {{1.0}}},
       {{1.0}, {3.0}, {3.0}, {{3.0}}},
       0},
      {"batch of one at two nodes",
       {{{"A", FCFS}, {"B", FCFS}}, {{"b", BATCH, 1, 0}}, {{1.0, 2.0}}},
       {{1.0 / 3.0}, {3.0}, {1.0}, {{1.0, 2.0}}},
       1e-15},
      // Stream 0 reads the queue that stream 1 left in the previous layer,
      // stream 1 the queue that stream 0 left in this one.
      {"two terminals of one at one node",
       {{{"A", FCFS}},
        {{"u", TERM, 1, 0.0}, {"v", TERM, 1, 0.0}},
        {{1.0}, {1.0}}},
       {{0.5, 0.5}, {2.0, 2.0}, {1.0, 1.0}, {{2.0}, {2.0}}},
       0},
      {"population at the limit",
       {{{"A", FCFS}}, {{"u", TERM, EXACT_POP_LIMIT, 0.0}}, {{1.0}}},
       {{1.0}, {1000.0}, {1000.0}, {{1000.0}}},
       0},
      // At one queueing node every job queues behind all the others:
      // R = D * (all jobs), X = own jobs / R.
      {"streams 1 and 2 at the limit",
       {{{"A", FCFS}},
        {{"a", BATCH, 1, 0}, {"b", BATCH, 1000, 0}, {"c", BATCH, 1000, 0}},
        {{1.0}, {1.0}, {1.0}}},
       {{1.0 / 2001, 1000.0 / 2001, 1000.0 / 2001},
        {2001.0, 2001.0, 2001.0},
        {1.0, 1000.0, 1000.0},
        {{2001.0}, {2001.0}, {2001.0}}},
       1e-12},
  };
  for (const ExactCase &t : cases) {
    SCOPED_TRACE(t.label);
    build_model("exact", t.model);
    VORN_Solve(EXACT);
    expect_figures(t.want, t.tol);
  }
}

// A fractional population is solved as the next whole number, batch
// residency included: the results are those of the whole-number model.
TEST(ExactSolver, FractionalPopulationIsRoundedUp) {
  ModelDef m{{{"A", FCFS}, {"B", FCFS}},
             {{"u", TERM, 3, 1.5}, {"b", BATCH, 2, 0}},
             {{0.5, 0.2}, {0.3, 0.7}}};
  build_model("whole", m);
  VORN_Solve(EXACT);
  const std::vector<uint64_t> whole = result_bits();
  EXPECT_EQ(stats(1).residency, 2.0);
  m.streams[0].load = 2.5;
  m.streams[1].load = 1.01;
  build_model("rounded", m);
  VORN_Solve(EXACT);
  EXPECT_EQ(result_bits(), whole);
}

// Rounded-up populations that are not positive leave a stream out of
// every vector; a negative one empties the loops altogether.
TEST(ExactSolver, NonPositiveRoundedPopulationWritesNoResult) {
  struct Case {
    const char *label;
    double pop0, pop1;
    bool batch_solved;  // stream 1 solved as if alone
  };
  const Case cases[] = {
      {"negative first stream", -1.5, 2, false},
      {"first stream rounds up to zero", -0.5, 2, true},
      {"negative second stream", 2, -1.0, false},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.label);
    build_model("neg", {{{"A", FCFS}},
                        {{"u", TERM, t.pop0, 1.0}, {"b", BATCH, t.pop1, 0}},
                        {{1.0}, {1.0}}});
    for (int c = 0; c < 2; c++) {
      stats(c).thruput = stats(c).response = stats(c).residency = 42.0;
      node[0].resit[c] = 42.0;
    }
    exact();
    int solved = t.batch_solved ? 1 : -1;  // a batch of 2 at demand 1
    for (int c = 0; c < 2; c++) {
      SCOPED_TRACE("stream " + std::to_string(c));
      if (c == solved) {
        EXPECT_EQ(stats(c).thruput, 1.0);
        EXPECT_EQ(node[0].resit[c], 2.0);
      } else {
        EXPECT_EQ(stats(c).thruput, 42.0);
        EXPECT_EQ(stats(c).response, 42.0);
        EXPECT_EQ(stats(c).residency, 42.0);
        EXPECT_EQ(node[0].resit[c], 42.0);
      }
    }
  }
}

TEST(ExactSolver, WritesOnlyItsOwnResults) {
  build_model(
      "own", {{{"A", FCFS}, {"B", ISRV}}, {{"u", TERM, 3, 2.0}}, {{0.5, 1.0}}});
  iterations = 1234;
  SYSTAT_TYPE &sys = stats(0);
  sys.maxN = sys.maxTP = sys.minRT = 7.0;
  for (int k = 0; k < 2; k++) node[k].utiliz[0] = node[k].avqsize[0] = 7.0;
  exact();
  EXPECT_EQ(iterations, 1234);
  EXPECT_EQ(sys.maxN, 7.0);
  EXPECT_EQ(sys.maxTP, 7.0);
  EXPECT_EQ(sys.minRT, 7.0);
  for (int k = 0; k < 2; k++) {
    EXPECT_EQ(node[k].utiliz[0], 7.0);
    EXPECT_EQ(node[k].avqsize[0], 7.0);
  }
  EXPECT_NE(sys.thruput, 0.0);
}

// The closed reference models, all nodes queueing, against figures from
// an independent solver.
struct ReferenceStream {
  const char *name;
  int cls;
  double X;
  std::vector<double> U, R, Q;  // per node; empty when not given
};

struct ReferenceModel {
  const char *label;
  ModelDef model;
  std::vector<ReferenceStream> want;
};

TEST(ExactSolver, MatchesTheClosedReferenceModels) {
  const std::vector<ReferenceModel> models = {
      {"central-server",
       {{{"CPU", FCFS}, {"Disk1", FCFS}, {"Disk2", FCFS}},
        {{"users", TERM, 20, 5.0}},
        {{0.2, 0.3, 0.12}}},
       {{"users",
         TERM,
         2.90370241130339,
         {0.580740482260678, 0.871110723391018, 0.348444289356407},
         {0.435486407349661, 1.27258488827376, 0.179686872067928},
         {1.26452293111106, 3.69520780866877, 0.521757203703207}}}},
      {"two-class",
       {{{"n0", FCFS}, {"n1", FCFS}, {"n2", FCFS}},
        {{"a", TERM, 4, 2.0}, {"b", BATCH, 3, 0}},
        {{0.5, 0.3, 0.2}, {0.1, 0.6, 0.4}}},
       {{"a",
         TERM,
         0.908785470055378,
         {0.454392735027689, 0.272635641016613, 0.181757094011076},
         {0.871909922420643, 1.09366177643521, 0.435907122935005},
         {0.792379068692993, 0.993903931579275, 0.396146059616976}},
        {"b",
         BATCH,
         1.06718943657253,
         {0.106718943657253, 0.640313661943516, 0.426875774629011},
         {0.204211779194575, 1.8143639883507, 0.792546510459127},
         {0.217932653580131, 1.93627008246547, 0.845797263954398}}}},
      {"three-class",
       {{{"n0", FCFS}, {"n1", FCFS}, {"n2", FCFS}, {"n3", FCFS}},
        {{"a", TERM, 5, 1.5}, {"b", BATCH, 3, 0}, {"c", TERM, 2, 4.0}},
        {{0.25, 0.10, 0.40, 0.05},
         {0.30, 0.20, 0.10, 0.15},
         {0.05, 0.45, 0.20, 0.30}}},
       {{"a",
         TERM,
         1.34539411720054,
         {},
         {0.841524737618456, 0.227302716307935, 1.06455469757407,
          0.083000978228009},
         {}},
        {"b",
         BATCH,
         1.6593426630117,
         {},
         {0.868027215579746, 0.404279009693009, 0.306134285063748,
          0.229504326418917},
         {}},
        {"c",
         TERM,
         0.324445214308496,
         {},
         {0.185751671698404, 0.917386319494281, 0.596101564035696,
          0.46512937917765},
         {}}}},
  };
  const double tol = 1e-12;
  for (const ReferenceModel &r : models) {
    SCOPED_TRACE(r.label);
    build_model(r.label, r.model);
    VORN_Solve(EXACT);
    for (const ReferenceStream &s : r.want) {
      SCOPED_TRACE(s.name);
      EXPECT_TRUE(near_rel(VORN_GetThruput(s.cls, s.name), s.X, tol));
      for (size_t k = 0; k < r.model.nodes.size(); k++) {
        const char *n = r.model.nodes[k].name.c_str();
        SCOPED_TRACE(n);
        EXPECT_TRUE(
            near_rel(VORN_GetResidenceTime(n, s.name, s.cls), s.R[k], tol));
        if (!s.U.empty()) {
          EXPECT_TRUE(
              near_rel(VORN_GetUtilization(n, s.name, s.cls), s.U[k], tol));
        }
        if (!s.Q.empty()) {
          EXPECT_TRUE(
              near_rel(VORN_GetQueueLength(n, s.name, s.cls), s.Q[k], tol));
        }
      }
    }
  }
}

// Models of more nodes than the table's usual ten, against the textbook
// solution and, for a balanced network, its closed form.
std::vector<std::vector<double>> varied_demands(int streams_, int nodes_) {
  std::vector<std::vector<double>> d(streams_, std::vector<double>(nodes_));
  for (int c = 0; c < streams_; c++)
    for (int k = 0; k < nodes_; k++)
      d[c][k] =
          0.01 + 0.001 * ((k * 7 + c * 13) % 29) + (k % 10 == c ? 0.2 : 0);
  return d;
}

ModelDef wide_model(int nodes_, std::vector<StreamDef> s) {
  int C = static_cast<int>(s.size());
  return {numbered_nodes(nodes_, FCFS), std::move(s),
          varied_demands(C, nodes_)};
}

TEST(ExactSolver, ManyNodesAgreeWithTheTextbookSolution) {
  const std::vector<std::pair<const char *, ModelDef>> cases = {
      {"one stream, 11 nodes", wide_model(11, {{"u", TERM, 6, 1.0}})},
      {"two streams, 11 nodes",
       wide_model(11, {{"u", TERM, 4, 1.0}, {"b", BATCH, 3, 0}})},
      {"two streams, 50 nodes",
       wide_model(50, {{"u", TERM, 5, 0.5}, {"b", BATCH, 4, 0}})},
      {"three streams, 11 nodes",
       wide_model(
           11, {{"u", TERM, 3, 1.0}, {"b", BATCH, 2, 0}, {"w", TERM, 4, 2.0}})},
      {"three streams, 1000 nodes", wide_model(1000, {{"u", TERM, 2, 1.0},
                                                      {"b", BATCH, 3, 0},
                                                      {"w", TERM, 2, 0.5}})},
      {"two streams, 1000 nodes",
       wide_model(1000, {{"u", TERM, 6, 3.0}, {"b", BATCH, 5, 0}})},
      {"one stream, 12 nodes after the wide ones",
       wide_model(12, {{"u", BATCH, 7, 0}})},
  };
  for (const auto &[label, m] : cases) {
    SCOPED_TRACE(label);
    build_model("wide", m);
    VORN_Solve(EXACT);
    expect_figures(textbook_mva(m), 1e-12);
  }
}

// Rows of a layer are solved in pairs, the second a vector behind the
// first, by a form of the solver chosen for the processor.  Odd and even
// row counts, rows of one vector and a single row, through both forms,
// give the textbook's throughputs and residence times to the last bit.
TEST(ExactSolver, RowPairsAndBothFormsGiveTheTextbookFigures) {
  const std::vector<std::vector<StreamDef>> shapes = {
      {{"u", TERM, 3, 1.0}},
      {{"u", TERM, 2, 1.0}, {"b", BATCH, 1, 0}},
      {{"u", TERM, 2, 1.0}, {"b", BATCH, 2, 0}},
      {{"u", BATCH, 1, 0}, {"b", BATCH, 5, 0}},
      {{"u", TERM, 2, 0.5}, {"b", BATCH, 3, 0}, {"w", TERM, 1, 2.0}},
      {{"u", TERM, 1, 0.5}, {"b", BATCH, 4, 0}, {"w", TERM, 4, 2.0}},
      {{"u", TERM, 3, 0.5}, {"b", BATCH, 1, 0}, {"w", BATCH, 6, 0}},
  };
  for (const std::vector<StreamDef> &shape : shapes) {
    const ModelDef m = wide_model(7, shape);
    const MvaFigures want = textbook_mva(m);
    std::vector<uint64_t> forms[2];
    for (bool portable : {false, true}) {
      SCOPED_TRACE(std::to_string(shape.size()) + " streams, pop " +
                   std::to_string(shape.back().load) +
                   (portable ? ", portable form" : ", chosen form"));
      build_model("pairs", m);
      use_portable_forms(portable);
      VORN_Solve(EXACT);
      use_portable_forms(false);
      for (size_t c = 0; c < shape.size(); c++) {
        EXPECT_TRUE(near_rel(stats(c).thruput, want.X[c], 0)) << "stream " << c;
        for (size_t k = 0; k < m.nodes.size(); k++)
          EXPECT_TRUE(near_rel(node[k].resit[c], want.resit[c][k], 0))
              << "stream " << c << " node " << k;
      }
      forms[portable] = result_bits();
    }
    EXPECT_EQ(forms[0], forms[1]);
  }
}

TEST(ExactSolver, BalancedNetworksOfManyNodes) {
  for (int K : {11, 50, 1000}) {
    SCOPED_TRACE(std::to_string(K) + " nodes");
    const double D = 0.5, N = 5;
    build_model("balanced", {numbered_nodes(K, FCFS),
                             {{"b", BATCH, N, 0}},
                             {std::vector<double>(K, D)}});
    VORN_Solve(EXACT);
    // Every node holds N / K jobs on average at population N.
    EXPECT_TRUE(near_rel(stats(0).thruput, N / (D * (N + K - 1)), 1e-12));
    EXPECT_TRUE(near_rel(stats(0).response, D * (N + K - 1), 1e-12));
    for (int k = 0; k < K; k++)
      ASSERT_TRUE(near_rel(node[k].resit[0], D * (1 + (N - 1) / K), 1e-12))
          << "node " << k;
  }
}

// What an earlier solve left in the queue-length table must never reach
// a later result: wider, more populous models first, then smaller ones.
TEST(ExactSolver, EarlierSolvesLeaveNoTrace) {
  const ModelDef small =
      wide_model(4, {{"u", TERM, 3, 1.0}, {"b", BATCH, 2, 0}});
  const ModelDef narrow_one = wide_model(2, {{"u", TERM, 4, 0.5}});
  build_model("small", small);
  VORN_Solve(EXACT);
  const std::vector<uint64_t> alone = result_bits();
  build_model("one", narrow_one);
  VORN_Solve(EXACT);
  const std::vector<uint64_t> one_alone = result_bits();

  build_model("big", wide_model(30, {{"u", TERM, 9, 1.0},
                                     {"b", BATCH, 8, 0},
                                     {"w", BATCH, 7, 0}}));
  VORN_Solve(EXACT);
  build_model("small", small);
  VORN_Solve(EXACT);
  EXPECT_EQ(result_bits(), alone);
  build_model("one", narrow_one);
  VORN_Solve(EXACT);
  EXPECT_EQ(result_bits(), one_alone);
  // The same model twice in a row.
  VORN_Solve(EXACT);
  EXPECT_EQ(result_bits(), one_alone);
}

TEST(ExactSolverDeath, Failures) {
  const std::vector<Refusal> cases = {
      {"population above the limit",
       {{{"A", FCFS}}, {{"u", TERM, 1001, 0}}, {{1.0}}},
       "exact()",
       "Pop 1001 > allowed:\nmax1: 1000\nmax2: 1000\n"},
      {"population rounding up above the limit",
       {{{"A", FCFS}}, {{"u", TERM, 1000.5, 0}}, {{1.0}}},
       "exact()",
       "Pop 1001 > allowed:\nmax1: 1000\nmax2: 1000\n"},
      {"third stream above the limit",
       {{{"A", FCFS}},
        {{"u", TERM, 2, 0}, {"b", BATCH, 3, 0}, {"c", BATCH, 4000, 0}},
        {{1.0}, {1.0}, {1.0}}},
       "exact()",
       "Pop 4000 > allowed:\nmax1: 1000\nmax2: 1000\n"},
      // Each population is checked before the next stream is read.
      {"population refused before a later open stream is met",
       {{{"A", FCFS}},
        {{"u", TERM, 2, 0}, {"b", BATCH, 1500, 0}, {"t", TRANS, 0.5, 0}},
        {{1.0}, {1.0}, {1.0}}},
       "exact()",
       "Pop 1500 > allowed:\nmax1: 1000\nmax2: 1000\n"},
      {"open stream after a closed one",
       {{{"A", FCFS}},
        {{"u", TERM, 2, 0}, {"t", TRANS, 0.5, 0}},
        {{1.0}, {1.0}}},
       "getjob_pop()",
       "Stream 1. Unknown job type TRANS"},
      {"no demand despite a think time",
       {{{"A", FCFS}}, {{"u", TERM, 2, 5.0}}, {{0.0}}},
       "exact()",
       "sumR is zero"},
      {"second stream without demand",
       {{{"A", FCFS}},
        {{"u", TERM, 2, 1.0}, {"b", BATCH, 1, 0}},
        {{1.0}, {0.0}}},
       "exact()",
       "sumR is zero"},
  };
  expect_solve_refusals(EXACT, cases);
}

// The count goes to standard output without a line break; the message's
// own line breaks add one there.
TEST(ExactSolverDeath, MoreThanThreeStreams) {
  ChildRun run = run_in_child([] {
    build_model("four", {{{"A", FCFS}},
                         {{"a", TERM, 1, 0},
                          {"b", TERM, 1, 0},
                          {"c", BATCH, 1, 0},
                          {"d", BATCH, 2.5, 0}},
                         {{1.0}, {1.0}, {1.0}, {1.0}}});
    VORN_Solve(EXACT);
  });
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "Streams = 4\n");
  EXPECT_EQ(run.err,
            error_line("four", "exact()",
                       "4 workload streams exceeds maximum of 3.\n"
                       "(At workload: \"d\" with population: 2.50)\n"));
}

// A terminal stream of one and two batch streams at the population limit,
// with the same demand at every one of `count` nodes: a table of
// count x 1001 x 1001 cells.
ModelDef inner_streams_at_the_limit(int count, double demand) {
  return {numbered_nodes(count, FCFS),
          {{"a", TERM, 1, 0}, {"b", BATCH, 1000, 0}, {"c", BATCH, 1000, 0}},
          std::vector<std::vector<double>>(3,
                                           std::vector<double>(count, demand))};
}

#if !defined(__SANITIZE_ADDRESS__)
// A table too large for the memory the process may have is refused with a
// message, not a crash.  (The sanitizers' allocator reports running out of
// memory its own way, so this runs in plain builds only.)
TEST(ExactSolverDeath, TableThatCannotBeHadIsRefused) {
  build_model("huge", inner_streams_at_the_limit(1000, 1.0));
  auto solve_in_one_gib = [] {
    // A budget above the table's 8 GB leaves the refusal to the allocation.
    setenv("VORN_EXACT_MEMORY", "10000000000", 1);
    rlimit limit{1L << 30, 1L << 30};
    setrlimit(RLIMIT_AS, &limit);
    VORN_Solve(EXACT);
  };
  EXPECT_EXIT(solve_in_one_gib(), ::testing::ExitedWithCode(2),
      exactly(error_line("huge", "exact()",
                         "Queue-length table allocation failed "
                         "(1002001000 cells)")));
}
#endif

// ---- Memory budget of the queue-length table ----

// Three streams at one node, the second and third of populations 3 and 4:
// a table of 4 x 5 x 1 = 20 cells, 160 bytes.
const ModelDef kTwentyCells{
    {{"A", FCFS}},
    {{"u", TERM, 2, 1.0}, {"b", BATCH, 3, 0}, {"c", BATCH, 4, 0}},
    {{0.5}, {0.25}, {0.125}}};

// Solves kTwentyCells in a child with VORN_EXACT_MEMORY set to `budget`
// (unset when null) and exits 0 when its figures are those of the model
// solved without a budget here.
void solve_twenty_cells_with_budget(const char *budget) {
  unsetenv("VORN_EXACT_MEMORY");
  build_model("budget", kTwentyCells);
  VORN_Solve(EXACT);
  const std::vector<uint64_t> unlimited = result_bits();
  if (budget == nullptr)
    unsetenv("VORN_EXACT_MEMORY");
  else
    setenv("VORN_EXACT_MEMORY", budget, 1);
  build_model("budget", kTwentyCells);
  VORN_Solve(EXACT);
  std::exit(result_bits() == unlimited ? 0 : 1);
}

TEST(ExactSolverBudget, TablesWithinTheBudgetAreSolvedAsBefore) {
  for (const char *budget :
       {"160", "161", "1073741824", "", static_cast<const char *>(nullptr)}) {
    SCOPED_TRACE(budget ? budget : "unset");
    EXPECT_EXIT(solve_twenty_cells_with_budget(budget),
                ::testing::ExitedWithCode(0), exactly(""));
  }
}

TEST(ExactSolverBudget, TablesBeyondTheBudgetAreRefused) {
  const std::string refusal = error_line(
      "budget", "exact()", "Queue-length table allocation failed (20 cells)");
  for (const char *budget : {"159", "8", "0"}) {
    SCOPED_TRACE(budget);
    EXPECT_EXIT(solve_twenty_cells_with_budget(budget),
                ::testing::ExitedWithCode(2), exactly(refusal));
  }
}

TEST(ExactSolverBudget, MalformedBudgetIsFatal) {
  for (const char *budget : {"abc", "-5", "+160", " 160", "160 ", "1e9",
                             "12k", "0x100", "99999999999999999999999"}) {
    SCOPED_TRACE(budget);
    EXPECT_EXIT(solve_twenty_cells_with_budget(budget),
                ::testing::ExitedWithCode(2),
                exactly(error_line("budget", "exact()",
                                   std::string("VORN_EXACT_MEMORY=\"") +
                                       budget +
                                       "\" is not a number of bytes")));
  }
}

// Storage that an earlier, larger solve left behind does not lift the
// budget of a later one.
TEST(ExactSolverBudget, HoldsWhateverEarlierSolvesAllocated) {
  auto solve_twice = [] {
    build_model("large", {{{"A", FCFS}, {"B", FCFS}},
                          {{"u", TERM, 2, 1.0}, {"b", BATCH, 30, 0}},
                          {{0.5, 0.5}, {0.25, 0.25}}});
    VORN_Solve(EXACT);
    setenv("VORN_EXACT_MEMORY", "159", 1);
    build_model("budget", kTwentyCells);
    VORN_Solve(EXACT);
  };
  EXPECT_EXIT(solve_twice(), ::testing::ExitedWithCode(2),
              exactly(error_line("budget", "exact()",
                                 "Queue-length table allocation failed "
                                 "(20 cells)")));
}

// The default of 1 GiB takes the table of the usual ten nodes with both
// inner streams at the population limit (80 MB), and refuses one of a
// thousand nodes (8 GB) before allocating any of it.
TEST(ExactSolverBudget, DefaultBudgetIsOneGibibyte) {
  auto solve_ten_nodes = [] {
    unsetenv("VORN_EXACT_MEMORY");
    build_model("ten", inner_streams_at_the_limit(10, 0.01));
    VORN_Solve(EXACT);
    std::exit(stats(1).thruput > 0.0 && stats(2).thruput > 0.0 ? 0 : 1);
  };
  EXPECT_EXIT(solve_ten_nodes(), ::testing::ExitedWithCode(0), exactly(""));

  build_model("huge", inner_streams_at_the_limit(1000, 1.0));
  auto solve_huge = [] {
    unsetenv("VORN_EXACT_MEMORY");
    VORN_Solve(EXACT);
  };
  EXPECT_EXIT(solve_huge(), ::testing::ExitedWithCode(2),
              exactly(error_line("huge", "exact()",
                                 "Queue-length table allocation failed "
                                 "(1002001000 cells)")));
}

}  // namespace
