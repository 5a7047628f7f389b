// test_priority.cpp - priority stations: the shadow-server approximation
// and Chandy and Lakshmi's priority MVA against JMT's stored solutions,
// the arrival derivation worked by hand, the exact open formulas,
// the Markov chain the accuracy table is judged by, dispatch and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "markov_chain.h"
#include "reference.h"
#include "vorn_engine.h"

namespace {

using reference::near;
using vorn::Method;
using vorn::Model;
using vorn::StationKind;

vorn::Result solve_by(const Model &m, Method method) {
  vorn::Options o;
  o.method = method;
  return vorn::solve(m, o);
}

// JMT's example files: Class1 (priority 2) and Class2 (priority 1) at a
// preemptive-resume Station1 and a queue Station2, one visit each.
Model two_classes(StationKind kind, double s1, double s2, double q1, double q2, double n2) {
  Model m("priorities");
  if (kind == StationKind::HeadOfLine)
    m.add_head_of_line("Station1");
  else
    m.add_preemptive_resume("Station1");
  m.add_queue("Station2");
  m.add_closed("Class1", 2);
  m.add_closed("Class2", n2);
  m.set_priority("Class1", 2);
  m.set_priority("Class2", 1);
  m.set_visits(0, 0, 1, s1);
  m.set_visits(0, 1, 1, s2);
  m.set_visits(1, 0, 1, q1);
  m.set_visits(1, 1, 1, q2);
  return m;
}

// Q, X, residence time and utilization as Model1_SCA.jmva stores them,
// per station and class (Station1 Class1, Station1 Class2, Station2 ...),
// at each point of its what-if on Class2's population.
struct Stored {
  double Q, X, R, U;
};
struct Point {
  int population;
  Stored figures[4];
};
const Point model1_sca[] = {
    {1,
     {{0.4078870163764904, 16.19921430213193, 0.025179432086580245, 0.3239842860426386},
      {0.6997851742458395, 2.3653289301842944, 0.29585110354664956, 0.6997851742458395},
      {1.5921129836235097, 16.19921430213193, 0.09828334596536428, 0.8099607151065966},
      {0.3002148257541604, 2.3653289301842944, 0.12692307692307692, 0.11826644650921472}}},
    {2,
     {{0.3893816895747418, 15.560844152767269, 0.025023172634596174, 0.3112168830553454},
      {1.5454045335734332, 3.1384113187088256, 0.49241618661037345, 0.9112915759180304},
      {1.6106183104252583, 15.560844152767269, 0.10350455891808628, 0.7780422076383635},
      {0.4545954664265666, 3.1384113187088256, 0.14484891247893913, 0.1569205659354413}}},
    {3,
     {{0.3835493119447792, 15.353302958868346, 0.024981550417673103, 0.3070660591773669},
      {2.481347778853376, 3.380881227798531, 0.7339352114623415, 0.9758162600686521},
      {1.6164506880552207, 15.353302958868346, 0.10528357920023519, 0.7676651479434173},
      {0.518652221146624, 3.380881227798531, 0.1534074065903657, 0.16904406138992656}}},
    {4,
     {{0.3819042163843972, 15.29362014008532, 0.024971472606633384, 0.3058724028017064},
      {3.4590936635250413, 3.4494247162942617, 1.002803060807533, 0.9938877020205991},
      {1.6180957836156027, 15.29362014008532, 0.10580201213279093, 0.764681007004266},
      {0.5409063364749586, 3.4494247162942617, 0.15681059334904332, 0.1724712358147131}}},
    {5,
     {{0.3814805082263945, 15.278044257032157, 0.024969197746027422, 0.30556088514064317},
      {4.452309382954767, 3.467136729538325, 1.2841458904759218, 0.9985429396586766},
      {1.6185194917736054, 15.278044257032157, 0.10593760985007197, 0.7639022128516079},
      {0.5476906170452328, 3.467136729538325, 0.15796625854964824, 0.17335683647691624}}},
    {6,
     {{0.38137835427464994, 15.274252772846037, 0.02496870779516294, 0.30548505545692073},
      {5.450423460498252, 3.4714204629888066, 1.5700844995899959, 0.9996675000646017},
      {1.61862164572535, 15.274252772846037, 0.10597059442428972, 0.7637126386423019},
      {0.5495765395017479, 3.4714204629888066, 0.15831459927172756, 0.17357102314944034}}},
};

// JMT iterated to 1e-5; ten times that.  JMT's utilization of Class2 at
// Station1 is X times its shadow demand D / (1 - U_Class1); the engine
// reports the busy share X × D.
TEST(ShadowServer, MatchesJmtsStoredSolutionsAtEveryWhatIfPoint) {
  const double tol = 1e-4;
  for (const Point &p : model1_sca) {
    SCOPED_TRACE("Class2 population " + std::to_string(p.population));
    const Model m = two_classes(StationKind::PreemptiveResume, 0.02, 0.2, 0.05, 0.05, p.population);
    const vorn::Result r = solve_by(m, Method::ShadowServer);
    EXPECT_EQ(r.method, Method::ShadowServer);
    EXPECT_GT(r.passes, 1);
    for (std::size_t k = 0; k < 2; k++)
      for (std::size_t c = 0; c < 2; c++) {
        const Stored &jmt = p.figures[k * 2 + c];
        EXPECT_TRUE(near(r.queue_length(c, k), jmt.Q, tol)) << k << "," << c;
        EXPECT_TRUE(near(r.throughput(c, k), jmt.X, tol)) << k << "," << c;
        EXPECT_TRUE(near(r.residence_time(c, k), jmt.R, tol)) << k << "," << c;
        double U = r.utilization(c, k);
        EXPECT_DOUBLE_EQ(U, r.classes[c].throughput * m.demand(k, c));
        if (k == 0 && c == 1) U = U / (1 - r.utilization(0, 0));
        EXPECT_TRUE(near(U, jmt.U, tol)) << k << "," << c;
      }
  }
}

// The arrival derivation (PRIO-ARRIVAL) worked by hand at Class2
// population 1 (service 0.1 everywhere): at (1,1) Class1 stays 0.1 and
// 0.15 (X = 4, Q = 0.4, 0.6) and Class2 (0.1 + 0.1 × 0.5) / (1 - 0.5) =
// 0.3 and 0.15 (Q2 at Station2 1/3); at (2,0) Class1 has Q = 1, U = 2/3;
// at (2,1) Class1 stays 0.1 × 1.4 = 0.14 and 0.1 × (1 + 0.6 + 1/3), X1 =
// 6, and Class2 (0.1 + 0.1) / (1/3) = 0.6 and 0.2, X2 = 1.25.  The
// published CL takes the overtaking load at (1,1) as 0.24 instead of 0.5
// (the higher class's utilization with its 0.4 jobs there taken away).
TEST(PriorityArrival, FollowsTheDerivationWorkedByHand) {
  const vorn::Result r = solve_by(two_classes(StationKind::PreemptiveResume, 0.1, 0.1, 0.1, 0.1, 1),
                                  Method::PriorityArrival);
  EXPECT_EQ(r.method, Method::PriorityArrival);
  const double tol = 1e-13;
  EXPECT_TRUE(near(r.classes[0].throughput, 6, tol));
  EXPECT_TRUE(near(r.classes[1].throughput, 1.25, tol));
  EXPECT_TRUE(near(r.residence_time(0, 0), 0.14, tol));
  EXPECT_TRUE(near(r.residence_time(0, 1), 0.1 * (1 + 0.6 + 1.0 / 3), tol));
  EXPECT_TRUE(near(r.residence_time(1, 0), 0.6, tol));
  EXPECT_TRUE(near(r.residence_time(1, 1), 0.2, tol));
}

// JMT's "PRIOMVA - CL" solutions stored in its example file Model2_CL.jmva
// (service 0.1 everywhere, Class1 of 2 jobs above Class2 at a
// preemptive-resume Station1), the first three points of its what-if on
// Class2's population; Bondi and Chuang tabulate X = 5.8278 and 1.8079 for
// the first.  JMT stops at 1e-4, but its recursion has no iteration, so
// the figures are the method's own to the last digits.
const Point model2_cl[] = {
    {1,
     {{0.8158940397350993, 5.827814569536423, 0.14, 0.5827814569536424},
      {0.6384273871097085, 1.807863064451458, 0.3531392391731949, 0.18078630644514582},
      {1.1841059602649007, 5.827814569536423, 0.20318181818181819, 0.5827814569536424},
      {0.36157261289029163, 1.807863064451458, 0.2, 0.18078630644514582}}},
    {2,
     {{0.6853965466783728, 5.140474100087796, 0.13333333333333333, 0.5140474100087796},
      {1.2251055016151842, 3.0439604848635224, 0.40247089530471103, 0.30439604848635227},
      {1.3146034533216273, 5.140474100087796, 0.25573583831483065, 0.5140474100087796},
      {0.7748944983848159, 3.0439604848635224, 0.25456785731551923, 0.30439604848635227}}},
    {3,
     {{0.5892899666651673, 4.583366407395745, 0.1285714285714286, 0.4583366407395746},
      {1.7825774290342513, 3.9405191069743926, 0.45237121826899324, 0.3940519106974393},
      {1.4107100333348324, 4.583366407395745, 0.30778905894551717, 0.4583366407395746},
      {1.217422570965749, 3.9405191069743926, 0.30894979517064436, 0.3940519106974393}}},
};

TEST(ChandyLakshmi, ReproducesJmtsStoredSolutions) {
  for (const Point &p : model2_cl) {
    const Model m = two_classes(StationKind::PreemptiveResume, 0.1, 0.1, 0.1, 0.1, p.population);
    const vorn::Result r = solve_by(m, Method::ChandyLakshmi);
    EXPECT_EQ(r.method, Method::ChandyLakshmi);
    for (std::size_t k = 0; k < 2; k++)
      for (std::size_t c = 0; c < 2; c++) {
        const Stored &jmt = p.figures[k * 2 + c];
        EXPECT_TRUE(near(r.queue_length(c, k), jmt.Q, 1e-12)) << p.population << " " << k << c;
        EXPECT_TRUE(near(r.throughput(c, k), jmt.X, 1e-12)) << p.population << " " << k << c;
        EXPECT_TRUE(near(r.residence_time(c, k), jmt.R, 1e-12)) << p.population << " " << k << c;
        EXPECT_TRUE(near(r.utilization(c, k), jmt.U, 1e-12)) << p.population << " " << k << c;
      }
  }
}

// The overtaking load read between whole populations, worked by hand on
// the point above: at (1,1) Class2 at Station1 stays 0.15 / (1 - 0.24).
// At (2,1) Class1 has Q = 0.8159 there: the load is read between
// Class1's populations 1 and 2 at 1.1841 (Class2 at 1 throughout).
TEST(ChandyLakshmi, ReadsTheOvertakingLoadBetweenPopulations) {
  Model m = two_classes(StationKind::PreemptiveResume, 0.1, 0.1, 0.1, 0.1, 1);
  m.set_population(0, 1);
  const vorn::Result r = solve_by(m, Method::ChandyLakshmi);
  EXPECT_TRUE(near(r.residence_time(1, 0), 0.15 / 0.76, 1e-14));
  EXPECT_TRUE(near(r.classes[0].throughput, 4, 1e-14));
}

// Classes that all share one priority and one service time: the station
// is a FCFS queue, and both methods give exact MVA's figures.
TEST(PriorityStations, OnePriorityLevelIsAQueue) {
  for (StationKind kind : {StationKind::PreemptiveResume, StationKind::HeadOfLine}) {
    Model m = two_classes(kind, 0.3, 0.3, 0.2, 0.5, 3);
    m.set_priority("Class1", 1);
    Model plain("queue");
    plain.add_queue("Station1");
    plain.add_queue("Station2");
    plain.add_closed("Class1", 2);
    plain.add_closed("Class2", 3);
    for (std::size_t k = 0; k < 2; k++)
      for (std::size_t c = 0; c < 2; c++) plain.set_demand(k, c, m.demand(k, c));
    const vorn::Result exact = vorn::solve(plain);
    for (Method method : {Method::ShadowServer, Method::ChandyLakshmi}) {
      const vorn::Result r = solve_by(m, method);
      for (std::size_t c = 0; c < 2; c++) {
        EXPECT_TRUE(near(r.classes[c].throughput, exact.classes[c].throughput, 1e-12));
        for (std::size_t k = 0; k < 2; k++)
          EXPECT_TRUE(near(r.queue_length(c, k), exact.queue_length(c, k), 1e-12));
      }
    }
  }
}

// A priority station that no class visits has no shadow station, so its
// figures are 0 rather than another station's; the class's are those of
// the one queue it visits (a priority level alone is a queue).
TEST(ShadowServer, APriorityStationNoClassVisitsIsIdle) {
  for (StationKind kind : {StationKind::PreemptiveResume, StationKind::HeadOfLine}) {
    Model m("unvisited");
    // The idle station first: its figures were read from the next one's.
    if (kind == StationKind::PreemptiveResume) {
      m.add_preemptive_resume("Unused");
      m.add_preemptive_resume("Used");
    } else {
      m.add_head_of_line("Unused");
      m.add_head_of_line("Used");
    }
    m.add_closed("batch", 5);
    m.set_demand("Used", "batch", 0.4);
    Model queue("queue");
    queue.add_queue("Used");
    queue.add_closed("batch", 5);
    queue.set_demand("Used", "batch", 0.4);
    const vorn::Result exact = vorn::solve(queue);
    const vorn::Result r = solve_by(m, Method::ShadowServer);
    EXPECT_EQ(r.queue_length(0, 0), 0.0);
    EXPECT_EQ(r.residence_time(0, 0), 0.0);
    EXPECT_EQ(r.utilization(0, 0), 0.0);
    EXPECT_TRUE(near(r.classes[0].throughput, exact.classes[0].throughput, 1e-12));
    EXPECT_TRUE(near(r.queue_length(0, 1), exact.queue_length(0, 0), 1e-12));
  }
}

// An open class of higher priority leaves a closed one at a
// preemptive-resume station the server slowed by 1 / (1 - its load): what
// the mixed solution does at a queue.  The open class there is an M/M/1
// queue alone: D / (1 - rho).
TEST(ShadowServer, AClosedClassBehindAnOpenOneSeesTheMixedSolution) {
  Model m("mixed");
  m.add_preemptive_resume("p");
  m.add_queue("q");
  m.add_open("o", 0.5);
  m.add_closed("c", 3);
  m.set_priority("o", 1);
  m.set_demand(0, 0, 0.8);
  m.set_demand(1, 0, 0.4);
  m.set_demand(0, 1, 0.3);
  m.set_demand(1, 1, 0.2);
  Model queue("mixed queue");
  queue.add_queue("p");
  queue.add_queue("q");
  queue.add_open("o", 0.5);
  queue.add_closed("c", 3);
  for (std::size_t k = 0; k < 2; k++)
    for (std::size_t c = 0; c < 2; c++) queue.set_demand(k, c, m.demand(k, c));
  const vorn::Result r = reference::solve_without_markov(m);
  const vorn::Result mixed = vorn::solve(queue);
  EXPECT_EQ(r.method, Method::ShadowServer);
  EXPECT_TRUE(near(r.classes[1].throughput, mixed.classes[1].throughput, 1e-12));
  for (std::size_t k = 0; k < 2; k++)
    EXPECT_TRUE(near(r.queue_length(1, k), mixed.queue_length(1, k), 1e-12)) << k;
  EXPECT_TRUE(near(r.residence_time(0, 0), 0.8 / (1 - 0.4), 1e-14));
  EXPECT_TRUE(near(r.residence_time(0, 1), mixed.residence_time(0, 1), 1e-12));
}

// Two open classes at one station, rates 0.3 and 0.2, service 1 and 1.5
// (rho 0.3 each, residual work W0 = 0.3 × 1 + 0.2 × 1.5 × 1.5 = 0.75):
//   preemptive-resume: hi 1 + 0.3 / 0.7 = 10/7; lo 1.5 / 0.7 + 0.75 / (0.7 × 0.4) = 135/28
//   head-of-line:      hi 1 + 0.75 / 0.7 = 29/14; lo 1.5 + 0.75 / 0.28 = 117/28
//   one priority (FCFS, either kind): S + 0.75 / 0.4, 2.875 and 3.375.
TEST(PriorityStations, OpenClassesHaveTheExactPriorityFormulas) {
  struct Case {
    StationKind kind;
    int hi_priority;
    double hi, lo;
  } cases[] = {
      {StationKind::PreemptiveResume, 1, 10.0 / 7, 135.0 / 28},
      {StationKind::HeadOfLine, 1, 29.0 / 14, 117.0 / 28},
      {StationKind::PreemptiveResume, 0, 2.875, 3.375},
      {StationKind::HeadOfLine, 0, 2.875, 3.375},
  };
  for (const Case &c : cases) {
    Model m("open");
    if (c.kind == StationKind::HeadOfLine)
      m.add_head_of_line("p");
    else
      m.add_preemptive_resume("p");
    m.add_delay("d");
    m.add_open("hi", 0.3);
    m.add_open("lo", 0.2);
    m.set_priority("hi", c.hi_priority);
    m.set_demand(0, 0, 1);
    m.set_demand(1, 1, 2);
    m.set_visits(0, 1, 1, 1.5);
    for (Method method : {Method::Auto, Method::Exact, Method::ShadowServer, Method::ChandyLakshmi}) {
      const vorn::Result r = solve_by(m, method);
      EXPECT_EQ(r.method, Method::Exact);
      EXPECT_TRUE(near(r.residence_time(0, 0), c.hi, 1e-14)) << static_cast<int>(c.kind);
      EXPECT_TRUE(near(r.residence_time(1, 0), c.lo, 1e-14)) << static_cast<int>(c.kind);
      EXPECT_TRUE(near(r.utilization(1, 0), 0.3, 1e-15));
      EXPECT_EQ(r.residence_time(1, 1), 2);
    }
  }
}

// The chain that judges the approximations: against exact MVA where the
// network has product form (one priority level, one service time at the
// priority stations: the head-of-line one serves one job at a time, as a
// FCFS queue; the queue's classes differ in service time, as processor
// sharing allows), and against the open formulas on a chain truncated at
// 40 jobs per class (whose tail beyond is below 1e-9 here).
TEST(MarkovChain, AgreesWithProductFormAndWithTheOpenFormulas) {
  Model pf("product form");
  pf.add_head_of_line("fcfs");
  pf.add_preemptive_resume("a");
  pf.add_queue("b");
  pf.add_delay("z");
  pf.add_closed("x", 2);
  pf.add_closed("y", 3);
  const double D[4][2] = {{0.4, 0.4}, {0.3, 0.3}, {0.2, 0.5}, {1, 2}};
  for (std::size_t k = 0; k < 4; k++)
    for (std::size_t c = 0; c < 2; c++) pf.set_demand(k, c, D[k][c]);
  const markov::Solution chain = markov::solve(pf);
  const vorn::Result exact = solve_by(pf, Method::ShadowServer);  // one level: exact MVA
  for (std::size_t c = 0; c < 2; c++) {
    EXPECT_TRUE(near(chain.X[c], exact.classes[c].throughput, 1e-12));
    for (std::size_t k = 0; k < 4; k++)
      EXPECT_TRUE(near(chain.Q(c, k), exact.queue_length(c, k), 1e-12)) << c << "," << k;
  }
  for (StationKind kind : {StationKind::PreemptiveResume, StationKind::HeadOfLine}) {
    Model open("open");
    if (kind == StationKind::HeadOfLine)
      open.add_head_of_line("p");
    else
      open.add_preemptive_resume("p");
    open.add_open("hi", 0.3);
    open.add_open("lo", 0.2);
    open.set_priority("hi", 1);
    open.set_demand(0, 0, 1);
    open.set_demand(0, 1, 1.5);
    const markov::Solution truncated = markov::solve(open, 40);
    const vorn::Result formulas = vorn::solve(open);
    for (std::size_t c = 0; c < 2; c++) {
      EXPECT_TRUE(near(truncated.R(c, 0), formulas.residence_time(c, 0), 1e-8));
      EXPECT_TRUE(near(truncated.U(c, 0), formulas.utilization(c, 0), 1e-8));
    }
  }
}

TEST(PriorityStations, AutoTakesMarkovOrSCAAndThePriorityMethodsSolveOtherModelsAsAutoWould) {
  const Model m = two_classes(StationKind::HeadOfLine, 0.02, 0.2, 0.05, 0.05, 2);
  const vorn::Result automatic = vorn::solve(m);
  EXPECT_EQ(automatic.method, Method::Markov);
  EXPECT_EQ(automatic.classes[1].throughput, solve_by(m, Method::Markov).classes[1].throughput);
  const vorn::Result large = reference::solve_without_markov(m);
  const vorn::Result sca = solve_by(m, Method::ShadowServer);
  EXPECT_EQ(large.method, Method::ShadowServer);
  EXPECT_EQ(large.classes[1].throughput, sca.classes[1].throughput);

  const Model plain = reference::five_classes();
  const vorn::Result reference = vorn::solve(plain);
  for (Method method : {Method::ShadowServer, Method::ChandyLakshmi}) {
    const vorn::Result r = solve_by(plain, method);
    EXPECT_EQ(r.method, reference.method);
    EXPECT_EQ(r.utilization.values, reference.utilization.values);
    EXPECT_EQ(r.residence_time.values, reference.residence_time.values);
  }
}

// AUTO takes MARKOV where its steps (each rate of the chain at each of
// 4,100 steps of the preconditioner) answer within about a second, and
// within the work budget: three classes of 6 jobs at a preemptive-resume
// station and two queues make 21,952 states and 1.8e9 steps, past AUTO's
// 1.5e9, though far fewer states than automatic_markov_states (this chain
// converges in 278 steps; others of its size take the 4,100).
TEST(PriorityStations, AutoTakesMarkovWhereItsStepsAnswerWithinAboutASecond) {
  auto three_levels = [](double jobs) {
    Model m("levels");
    m.add_preemptive_resume("p");
    m.add_queue("q1");
    m.add_queue("q2");
    for (std::size_t c = 0; c < 3; c++) {
      m.add_closed(reference::numbered("c", static_cast<int>(c)), jobs);
      m.set_priority(c, 3 - static_cast<int>(c));
      for (std::size_t k = 0; k < 3; k++) m.set_demand(k, c, 0.1 + 0.07 * static_cast<double>((k * 3 + c * 5) % 7));
    }
    return m;
  };
  struct Case {
    double jobs;
    std::uint64_t work_budget;
    Method method;
  } cases[] = {
      {2, 100'000'000'000, Method::Markov},  // 216 states, 1.6e7 steps
      {2, 10'000'000, Method::ShadowServer},
      {6, 100'000'000'000, Method::ShadowServer},
  };
  for (const Case &c : cases) {
    vorn::Options o;
    o.work_budget = c.work_budget;
    EXPECT_EQ(vorn::solve(three_levels(c.jobs), o).method, c.method) << c.jobs << " " << c.work_budget;
  }
}

// Where the extended network is solved exactly, the cheap solvers find the
// loads first and a few exact passes settle them: at the fixed point that
// a far tighter tolerance finds, and in far fewer passes than the plain
// substitution's (7 to 35 on these).
TEST(ShadowServer, AFewExactPassesSettleTheLoadsWhereATighterToleranceDoes) {
  auto levels = [](StationKind kind, int classes, double jobs, double first_demand = 0.1) {
    Model m("levels");
    if (kind == StationKind::HeadOfLine)
      m.add_head_of_line("p");
    else
      m.add_preemptive_resume("p");
    m.add_queue("q");
    m.add_delay("z");
    for (int c = 0; c < classes; c++) {
      m.add_closed(reference::numbered("c", c), jobs);
      m.set_priority(static_cast<std::size_t>(c), classes - c);
      m.set_demand(0, static_cast<std::size_t>(c), first_demand + 0.05 * c);
      m.set_demand(1, static_cast<std::size_t>(c), 0.2 - 0.03 * c);
      m.set_demand(2, static_cast<std::size_t>(c), 0.5);
    }
    return m;
  };
  // Eight classes at two levels, whose extended network (two shadows and
  // a queue) RECAL solves in fewer steps than the walk (16 passes of the
  // plain substitution).
  auto two_levels = [](int classes, double jobs) {
    Model m("two levels");
    m.add_preemptive_resume("p");
    m.add_queue("q");
    for (int c = 0; c < classes; c++) {
      m.add_closed(reference::numbered("c", c), jobs, 0.5);
      m.set_priority(static_cast<std::size_t>(c), c % 2);
      m.set_demand(0, static_cast<std::size_t>(c), 0.06 + 0.005 * c);
      m.set_demand(1, static_cast<std::size_t>(c), 0.05);
    }
    return m;
  };
  struct Case {
    const char *name;
    Model model;
    long most_passes;
  } cases[] = {
      {"Model1_SCA's two levels", two_classes(StationKind::PreemptiveResume, 0.1, 0.1, 0.1, 0.1, 2), 5},
      {"three preemptive-resume levels", levels(StationKind::PreemptiveResume, 3, 8), 5},
      {"four head-of-line levels", levels(StationKind::HeadOfLine, 4, 5), 5},
      {"four preemptive-resume levels", levels(StationKind::PreemptiveResume, 4, 6), 5},
      {"three preemptive-resume levels, the lowest nearly starved",
       levels(StationKind::PreemptiveResume, 3, 10, 0.3), 5},
      {"eight classes at two levels, solved by RECAL", two_levels(8, 6), 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vorn::Options tight;
    tight.method = Method::ShadowServer;
    tight.tolerance = 1e-13;
    const vorn::Result r = solve_by(c.model, Method::ShadowServer);
    const vorn::Result settled = vorn::solve(c.model, tight);
    EXPECT_LE(r.tolerance_reached, 1e-10);
    EXPECT_LE(r.passes, c.most_passes);
    for (std::size_t k = 0; k < c.model.class_count(); k++)
      EXPECT_NEAR(r.classes[k].throughput, settled.classes[k].throughput,
                  1e-9 * settled.classes[k].throughput + 1e-10);
  }
}

// Over the memory budget the extended network is solved by Linearizer:
// SCA still answers, near its figures with the exact inner solution.
TEST(ShadowServer, OverTheBudgetTheExtendedNetworkGoesToLinearizer) {
  Model m("three classes");
  m.add_preemptive_resume("p");
  m.add_queue("q");
  m.add_closed("a", 3);
  m.add_closed("b", 30);
  m.add_closed("c", 30);
  m.set_priority("a", 2);
  m.set_priority("b", 1);
  for (std::size_t c = 0; c < 3; c++) {
    m.set_demand(0, c, 0.05 * static_cast<double>(c + 1));
    m.set_demand(1, c, 0.1);
  }
  vorn::Options small;
  small.method = Method::ShadowServer;
  small.memory_budget = 2000;  // Linearizer needs 1344 bytes here, exact MVA twice that
  const vorn::Result linearizer = vorn::solve(m, small);
  const vorn::Result exact = solve_by(m, Method::ShadowServer);
  EXPECT_EQ(linearizer.method, Method::ShadowServer);
  for (std::size_t c = 0; c < 3; c++) {
    EXPECT_NE(linearizer.classes[c].throughput, exact.classes[c].throughput);
    EXPECT_TRUE(near(linearizer.classes[c].throughput, exact.classes[c].throughput, 2e-2));
  }
  small.memory_budget = 100;
  try {
    vorn::solve(m, small);
    ADD_FAILURE() << "no refusal";
  } catch (const vorn::Error &e) {
    EXPECT_STREQ(e.what(),
                 "SCA's network of shadow stations (4 stations): Linearizer needs 1344 bytes for 3 "
                 "classes at 4 stations, more than the memory budget of 100 bytes (use APPROX)");
  }
}

// A lower class can wait without end behind higher ones that keep coming
// back: no upper bound on its response time, nor a lower one on its
// throughput; the optimistic bounds stand.
TEST(PriorityStations, BoundsLeaveTheStayAtAPriorityStationOpen) {
  const Model m = two_classes(StationKind::PreemptiveResume, 0.02, 0.2, 0.05, 0.05, 3);
  const std::vector<vorn::ClassBounds> b = vorn::bounds(m);
  const vorn::Result r = vorn::solve(m);
  for (std::size_t c = 0; c < 2; c++) {
    EXPECT_TRUE(std::isinf(b[c].response_upper));
    EXPECT_EQ(b[c].throughput_lower, 0);
    EXPECT_LE(r.classes[c].throughput, b[c].throughput_upper);
    EXPECT_GE(r.classes[c].response_time, b[c].response_lower);
  }
}

// A random model (priority_models.h) whose queue PRIO-ARRIVAL carries
// past 1.
Model cl_past_capacity() {
  Model m("priorities");
  m.add_head_of_line("p");
  m.add_queue("s1");
  const double demands[4][2] = {{0.17462252039701798, 0.65370584905388462},
                                {0.31582099700263749, 0.26463629181494214},
                                {0.19623255016908003, 0.8385244198627605},
                                {0.18622826698519623, 0.89371747703818005}};
  for (int c = 0; c < 3; c++) m.add_closed(reference::numbered("c", c), 2);
  m.add_open("o0", 0.20337165991864964);
  for (std::size_t c = 0; c < 4; c++) {
    m.set_priority(c, static_cast<int>(c));
    for (std::size_t k = 0; k < 2; k++) m.set_demand(k, c, demands[c][k]);
  }
  return m;
}

TEST(PriorityStations, RefusalsNameTheStation) {
  Model closed = two_classes(StationKind::PreemptiveResume, 0.1, 0.1, 0.1, 0.1, 2);
  Model hol = two_classes(StationKind::HeadOfLine, 0.1, 0.1, 0.1, 0.1, 2);
  Model servers = closed;
  servers.set_servers(1, 2);
  Model part = closed;
  part.set_population(1, 1.5);
  const Model heavy = two_classes(StationKind::PreemptiveResume, 0.5, 0.5, 0.1, 0.1, 1);
  vorn::Options one_pass;
  one_pass.method = Method::ShadowServer;
  one_pass.max_passes = 1;
  struct Refusal {
    std::function<void()> call;
    const char *message;
  } refusals[] = {
      {[&] { solve_by(closed, Method::Exact); },
       "station \"Station1\": a preemptive-resume priority station visited by closed classes has "
       "no exact solution; use SCA or CL"},
      {[&] { solve_by(hol, Method::Schweitzer); },
       "station \"Station1\": a head-of-line priority station is not solved by APPROX; use SCA or CL"},
      {[&] { solve_by(closed, Method::Linearizer); },
       "station \"Station1\": a preemptive-resume priority station is not solved by LINEARIZER; use "
       "SCA or CL"},
      {[&] { solve_by(servers, Method::ChandyLakshmi); },
       "station \"Station2\": CL does not solve a multi-server station; use SCA"},
      {[&] { solve_by(part, Method::ChandyLakshmi); },
       "class \"Class2\": population 1.5 is not a whole number, which CL needs (use SCA)"},
      {[&] { solve_by(cl_past_capacity(), Method::PriorityArrival); },
       "station \"s1\": PRIO-ARRIVAL's utilization 1.00008 per server is above 1, which no solution "
       "passes (use SCA or AUTO)"},
      // The published overtaking load, Class1's with its jobs there taken
      // away, is far below Class1's busy share.
      {[&] { solve_by(heavy, Method::ChandyLakshmi); },
       "station \"Station1\": CL's utilization 1.23585 per server is above 1, which no solution "
       "passes (use SCA or AUTO)"},
      {[&] { vorn::solve(closed, one_pass); },
       "SCA reached its cap of 1 passes: at station \"Station1\" the utilization of the classes "
       "above priority 1 still changed by 0.473684 (tolerance 1e-10)"},
  };
  for (const Refusal &r : refusals) {
    try {
      r.call();
      ADD_FAILURE() << "no refusal: " << r.message;
    } catch (const vorn::Error &e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }
}

}  // namespace
