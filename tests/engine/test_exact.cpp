// test_exact.cpp - the exact solver of closed classes: the reference
// models, the recursion's special cases (delay, multi-server and
// load-dependent stations against the equivalent forms), zero
// populations and the memory and work budgets.
#include <gtest/gtest.h>

#include <cstdlib>

#include "reference.h"
#include "solvers.h"
#include "vorn_engine.h"

namespace {

using vorn::Method;
using vorn::Model;

class ExactReference : public ::testing::TestWithParam<const char *> {};

TEST_P(ExactReference, AgreesWithPublishedFigures) {
  reference::expect_figures(reference::find(GetParam()), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Models, ExactReference,
                         ::testing::Values("delay_station", "two_server_visits", "five_classes",
                                           "four_server", "load_dependent", "four_classes_exact"));

}  // namespace

namespace {

using reference::near;
using vorn::Error;

// Single-class exact figures by the convolution algorithm, an independent
// check of the MVA recursion: think time is a delay, G over the stations
// f_k(n) = D^n / prod_{j<=n} r_k(j), every demand scaled by 1 / `unit` so
// that G stays within range, X = G(N-1) / (unit G(N)).
double convolution_throughput(const Model &m, double unit = 1) {
  const long N = static_cast<long>(m.classes()[0].population);
  std::vector<double> G(N + 1, 0.0);
  G[0] = 1;
  auto fold = [&](auto rate, double demand) {
    const double D = demand / unit;
    std::vector<double> f(N + 1), H(N + 1, 0.0);
    f[0] = 1;
    for (long n = 1; n <= N; n++) f[n] = f[n - 1] * D / rate(n);
    for (long n = 0; n <= N; n++)
      for (long j = 0; j <= n; j++) H[n] += f[j] * G[n - j];
    G = H;
  };
  fold([](long n) { return static_cast<double>(n); }, m.classes()[0].think_time);
  for (std::size_t k = 0; k < m.station_count(); k++) {
    const vorn::Station &s = m.stations()[k];
    fold(
        [&](long n) -> double {
          switch (s.kind) {
            case vorn::StationKind::Delay:
              return n;
            case vorn::StationKind::MultiServer:
              return std::min<long>(n, s.servers);
            case vorn::StationKind::LoadDependent:
              return s.rates[std::min<std::size_t>(n, s.rates.size()) - 1];
            default:
              return 1;
          }
        },
        m.demand(k, 0));
  }
  return G[N - 1] / (unit * G[N]);
}

TEST(Exact, SingleClassAgreesWithTheConvolutionAlgorithm) {
  Model m("every kind");
  m.add_queue("cpu");
  m.add_delay("net");
  m.add_multiserver("pool", 3);
  m.add_load_dependent("disk", {1, 1.6, 2.1, 2.4});
  m.add_load_dependent("slowing", {2, 1.5, 1});
  m.add_closed("users", 25, 4);
  const double D[] = {0.1, 0.6, 0.5, 0.3, 0.15};
  for (std::size_t k = 0; k < 5; k++) m.set_visits(k, 0, k + 1, D[k] / (k + 1));
  vorn::Result r = vorn::solve(m);
  EXPECT_TRUE(near(r.classes[0].throughput, convolution_throughput(m), 1e-12));
  double population = r.classes[0].jobs + r.classes[0].throughput * 4;
  EXPECT_TRUE(near(population, 25, 1e-12));
}

// The probability that a busy station is empty, taken as one minus the
// rest, would lose all precision here and drive the throughput negative.
TEST(Exact, BusyLoadDependentStationsStayExactWithManyJobs) {
  Model m("many jobs");
  std::vector<double> pool;
  for (int n = 1; n <= 32; n++) pool.push_back(n);
  m.add_load_dependent("pool", pool);
  m.add_multiserver("cpu", 4);
  m.add_queue("disk");
  m.add_queue("net");
  m.add_closed("users", 300, 1);
  m.set_demand(0, 0, 1.5);  // some 13.6 of 32 threads busy: P(0) about 1e-6
  m.set_demand(1, 0, 0.2);
  m.set_demand(2, 0, 0.11);
  m.set_demand(3, 0, 0.05);
  vorn::Result r = vorn::solve(m);
  EXPECT_TRUE(near(r.classes[0].throughput, convolution_throughput(m, 0.11), 1e-12));
  EXPECT_TRUE(near(r.classes[0].throughput, 1 / 0.11, 1e-12));
  EXPECT_LT(r.stations[0].utilization, 1);
  EXPECT_GT(r.stations[0].utilization, 0.9999);
  EXPECT_TRUE(near(r.utilization(0, 1), 0.2 / 0.11 / 4, 1e-12));
}

// Without the load-dependent station such a class would take no time at
// all: every one of its jobs is always there.
TEST(Exact, AClassThatOnlyVisitsALoadDependentStation) {
  Model alone("alone");
  alone.add_load_dependent("ld", {1, 1.5, 1.75});
  alone.add_closed("x", 5);
  alone.set_demand(0, 0, 0.5);
  vorn::Result r = vorn::solve(alone);
  EXPECT_TRUE(near(r.classes[0].throughput, 1.75 / 0.5, 1e-15));
  EXPECT_TRUE(near(r.stations[0].utilization, 1, 1e-15));

  Model two("two");
  two.add_load_dependent("ld", {1, 1.5, 1.75});
  two.add_queue("q");
  two.add_closed("x", 3);
  two.add_closed("y", 4, 1);
  two.set_demand(0, 0, 0.5);
  two.set_demand(0, 1, 0.2);
  two.set_demand(1, 1, 0.3);
  vorn::Result t = vorn::solve(two);
  EXPECT_TRUE(near(t.queue_length(0, 0), 3, 1e-13));
  EXPECT_TRUE(near(t.classes[1].jobs + t.classes[1].throughput, 4, 1e-13));
  EXPECT_LT(t.stations[0].utilization, 1 + 1e-15);
  EXPECT_GT(t.stations[0].utilization, 1 - 1e-15);  // x is always there
}

// Multi-class product form by enumeration: the weight of a state is the
// product over stations of |n|! / prod n_c! prod D_c^n_c / prod_{j<=|n|} r(j)
// (a delay: prod D_c^n_c / n_c!), think time a delay of its own.
class Enumeration {
 public:
  explicit Enumeration(const Model &m) : m_(m), K_(m.station_count()), C_(m.class_count()) {}

  // Normalizing constant and, per class and station, the weighted sum of
  // the jobs there, at populations N.
  double G(const std::vector<int> &N, std::vector<double> *jobs = nullptr) {
    std::vector<std::vector<int>> n(C_, std::vector<int>(K_ + 1, 0));
    total_ = 0;
    jobs_.assign(C_ * K_, 0.0);
    place(N, n, 0, 0);
    if (jobs) *jobs = jobs_;
    return total_;
  }

 private:
  // Jobs of class c placed at stations k.. (the last place is thinking).
  void place(const std::vector<int> &N, std::vector<std::vector<int>> &n, std::size_t c,
             std::size_t k) {
    if (c == C_) return add_state(n);
    int left = N[c];
    for (std::size_t j = 0; j < k; j++) left -= n[c][j];
    if (k == K_) {
      n[c][K_] = left;
      place(N, n, c + 1, 0);
      return;
    }
    for (int x = 0; x <= left; x++) {
      n[c][k] = x;
      place(N, n, c, k + 1);
    }
    n[c][k] = 0;
  }

  void add_state(const std::vector<std::vector<int>> &n) {
    double w = 1;
    for (std::size_t k = 0; k <= K_; k++) w *= station_weight(n, k);
    total_ += w;
    for (std::size_t c = 0; c < C_; c++)
      for (std::size_t k = 0; k < K_; k++) jobs_[c * K_ + k] += n[c][k] * w;
  }

  double station_weight(const std::vector<std::vector<int>> &n, std::size_t k) const {
    const bool think = k == K_;
    const bool delay = think || m_.stations()[k].kind == vorn::StationKind::Delay;
    double w = 1;
    int total = 0;
    for (std::size_t c = 0; c < C_; c++) {
      const double D = think ? m_.classes()[c].think_time : m_.demand(k, c);
      for (int j = 1; j <= n[c][k]; j++) w *= D / j;  // D^n / n!
      total += n[c][k];
    }
    if (delay) return w;
    for (int j = 1; j <= total; j++) w *= j / rate(k, j);  // |n|! / prod r(j)
    return w;
  }

  double rate(std::size_t k, int j) const {
    const vorn::Station &s = m_.stations()[k];
    if (s.kind == vorn::StationKind::MultiServer) return std::min(j, s.servers);
    if (s.kind == vorn::StationKind::LoadDependent)
      return s.rates[std::min<std::size_t>(j, s.rates.size()) - 1];
    return 1;
  }

  const Model &m_;
  std::size_t K_, C_;
  double total_ = 0;
  std::vector<double> jobs_;
};

TEST(Exact, MultiClassLoadDependentStationsAgreeWithEnumeratedProductForm) {
  Model m("enumerated");
  m.add_load_dependent("disks", {0.8, 1.5, 1.9, 2.1});
  m.add_load_dependent("slowing", {2, 1.2});
  m.add_multiserver("pool", 2);
  m.add_queue("cpu");
  m.add_delay("net");
  m.add_closed("a", 3, 1.5);
  m.add_closed("b", 2, 0);
  m.add_closed("c", 2, 0.5);
  const double D[3][5] = {
      {0.3, 0.2, 0.4, 0.1, 0.5}, {0.5, 0.1, 0.2, 0.3, 0.2}, {0.2, 0.4, 0.4, 0.2, 0}};
  for (std::size_t c = 0; c < 3; c++)
    for (std::size_t k = 0; k < 5; k++) m.set_demand(k, c, D[c][k]);
  m.set_visits(2, 1, 0.5, 0.4);  // the pool's service time is 0.4 for every class
  vorn::Result r = vorn::solve(m);

  Enumeration e(m);
  const std::vector<int> N = {3, 2, 2};
  std::vector<double> jobs;
  const double G = e.G(N, &jobs);
  for (std::size_t c = 0; c < 3; c++) {
    std::vector<int> fewer = N;
    fewer[c]--;
    EXPECT_TRUE(near(r.classes[c].throughput, e.G(fewer) / G, 1e-12)) << "class " << c;
    for (std::size_t k = 0; k < 5; k++)
      EXPECT_TRUE(near(r.queue_length(c, k), jobs[c * 5 + k] / G, 1e-12)) << c << "," << k;
  }
}

// Pairs of stations that are the same station written two ways.
struct Equivalent {
  const char *name;
  void (*first)(Model &);
  void (*second)(Model &);
};

class SameStation : public ::testing::TestWithParam<Equivalent> {};

// Two classes (4 and 3 jobs, same service time 0.2 at station X) and a
// queue Y; X is given two ways.
TEST_P(SameStation, GivesTheSameFigures) {
  auto build = [](void (*add)(Model &)) {
    Model m("pair");
    add(m);
    m.add_queue("Y");
    m.add_closed("a", 4, 1);
    m.add_closed("b", 3, 0.5);
    m.set_visits(0, 0, 2, 0.2);
    m.set_visits(0, 1, 1, 0.2);
    m.set_demand(1, 0, 0.3);
    m.set_demand(1, 1, 0.1);
    return m;
  };
  vorn::Result a = vorn::solve(build(GetParam().first));
  vorn::Result b = vorn::solve(build(GetParam().second));
  for (std::size_t c = 0; c < 2; c++) {
    EXPECT_TRUE(near(a.classes[c].throughput, b.classes[c].throughput, 1e-13)) << c;
    for (std::size_t k = 0; k < 2; k++) {
      EXPECT_TRUE(near(a.queue_length(c, k), b.queue_length(c, k), 1e-13)) << c << k;
      EXPECT_TRUE(near(a.residence_time(c, k), b.residence_time(c, k), 1e-13)) << c << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SameStation,
    ::testing::Values(
        Equivalent{"one_server_is_a_queue", [](Model &m) { m.add_multiserver("X", 1); },
                   [](Model &m) { m.add_queue("X"); }},
        Equivalent{"constant_rate_is_a_queue",
                   [](Model &m) {
                     m.add_load_dependent("X", {1, 1});
                   },
                   [](Model &m) { m.add_queue("X"); }},
        Equivalent{"servers_are_rates_min_n_m", [](Model &m) { m.add_multiserver("X", 3); },
                   [](Model &m) {
                     m.add_load_dependent("X", {1, 2, 3});
                   }},
        Equivalent{"as_many_servers_as_jobs_is_a_delay",
                   [](Model &m) { m.add_multiserver("X", 7); }, [](Model &m) { m.add_delay("X"); }},
        Equivalent{"rates_n_are_a_delay",
                   [](Model &m) {
                     m.add_load_dependent("X", {1, 2, 3, 4, 5, 6, 7});
                   },
                   [](Model &m) { m.add_delay("X"); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Exact, ARateOfTwoHalvesTheDemand) {
  Model fast("fast"), slow("slow");
  fast.add_load_dependent("X", {2});
  slow.add_queue("X");
  for (Model *m : {&fast, &slow}) {
    m->add_delay("Z");
    m->add_closed("a", 5);
    m->add_closed("b", 2);
    m->set_demand(1, 0, 1);
    m->set_demand(1, 1, 2);
  }
  fast.set_demand(0, 0, 0.4);
  fast.set_demand(0, 1, 0.2);
  slow.set_demand(0, 0, 0.2);
  slow.set_demand(0, 1, 0.1);
  vorn::Result a = vorn::solve(fast), b = vorn::solve(slow);
  for (std::size_t c = 0; c < 2; c++) {
    EXPECT_TRUE(near(a.classes[c].throughput, b.classes[c].throughput, 1e-14));
    // Busy probability against utilization: the same here.
    EXPECT_TRUE(near(a.utilization(c, 0), b.utilization(c, 0), 1e-14));
  }
}

TEST(Exact, AnEmptyClassHasZeroFiguresAndLeavesTheOthersAlone) {
  Model with = reference::five_classes();
  with.set_population(1, 0);
  vorn::Result r = vorn::solve(with);
  EXPECT_EQ(r.classes[1].throughput, 0);
  EXPECT_EQ(r.classes[1].jobs, 0);
  EXPECT_EQ(r.classes[1].response_time, 0);
  Model without("four");
  for (const char *name : {"s1", "s2", "s3", "s4"}) without.add_queue(name);
  const double N[] = {3, 4, 1, 2}, Z[] = {1, 2, 0.5, 0};
  const char *names[] = {"c1", "c3", "c4", "c5"};
  for (int c = 0; c < 4; c++) without.add_closed(names[c], N[c], Z[c]);
  reference::set_rows(without, {{0.10, 0.05, 0.20, 0.02},
                                {0.07, 0.07, 0.01, 0.15},
                                {0.11, 0.02, 0.06, 0.05},
                                {0.04, 0.09, 0.08, 0.03}});
  vorn::Result w = vorn::solve(without);
  const std::size_t map[] = {0, 2, 3, 4};
  for (std::size_t c = 0; c < 4; c++)
    EXPECT_TRUE(near(r.classes[map[c]].throughput, w.classes[c].throughput, 1e-14));
}

TEST(Exact, AllPopulationsZeroGiveAnIdleNetwork) {
  Model m = reference::delay_station();
  m.set_population(0, 0);
  m.set_population(1, 0);
  vorn::Result r = vorn::solve(m);
  for (const vorn::StationResult &s : r.stations) {
    EXPECT_EQ(s.queue_length, 0);
    EXPECT_EQ(s.utilization, 0);
  }
}

TEST(Exact, ThePopulationMustBeAWholeNumber) {
  // 2.3 is quoted as given, not as the 2.2999999999999998 it is stored as.
  for (const char *population : {"2.5", "2.3", "1e-300"}) {
    Model m = reference::delay_station();
    m.set_population(1, std::strtod(population, nullptr));
    vorn::Options o;
    o.method = Method::Exact;
    reference::expect_refusal([&] { vorn::solve(m, o); },
                              std::string("class \"c2\": population ") + population +
                                  " is not a whole number, which the exact method needs "
                                  "(use APPROX or LINEARIZER)");
  }
}

TEST(Exact, CostIsKnownBeforeSolvingAndTheBudgetsAreEnforced) {
  Model m("six");
  for (int k = 0; k < 10; k++) m.add_queue(reference::numbered("s", k));
  for (int c = 0; c < 6; c++) {
    m.add_closed(reference::numbered("c", c), 6);
    for (int k = 0; k < 10; k++) m.set_demand(k, c, 0.01 * (1 + (k + c) % 5));
  }
  vorn::ExactCost cost = vorn::exact_cost(m);
  EXPECT_EQ(cost.vectors, 117649);
  // A ring of whole rows: 7^5 vectors back and the current row of 7, of
  // 10 queue lengths each.
  EXPECT_EQ(cost.bytes, (16807.0 + 7) * 10 * 8);
  vorn::Options o;
  o.method = Method::Exact;
  o.memory_budget = 1000000;
  reference::expect_refusal(
      [&] { vorn::solve(m, o); },
      "the exact solution needs 117649 population vectors and 1345120 bytes, more than "
      "the memory budget of 1000000 bytes");
  o.memory_budget = 1345120;
  EXPECT_NO_THROW(vorn::solve(m, o));
  // Its work: at every vector, six classes' residence times at ten stations.
  EXPECT_EQ(cost.steps, 117649.0 * 6 * 10);
  o.work_budget = 7058939;
  reference::expect_refusal(
      [&] { vorn::solve(m, o); },
      "the exact solution needs 117649 population vectors and 7058940 steps, more than "
      "the work budget of 7058939 steps");
  o.method = Method::Auto;
  EXPECT_EQ(vorn::solve(m, o).method, Method::Linearizer);
  o.work_budget = 7058940;
  EXPECT_EQ(vorn::solve(m, o).method, Method::Exact);
}

TEST(Exact, ALatticeNoMemoryHoldsIsRefusedBeforeAnyAllocation) {
  Model m("huge");
  m.add_queue("q");
  for (int c = 0; c < 8; c++) {
    m.add_closed(reference::numbered("c", c), 1000);
    m.set_demand(0, c, 1);
  }
  vorn::Options o;
  o.method = Method::Exact;
  reference::expect_refusal(
      [&] { vorn::solve(m, o); },
      "the exact solution needs 1.01e+24 population vectors and 8.06e+21 bytes, more than "
      "the memory budget of 1073741824 bytes");
}

// Past sixteen varying stations the normalizing constants solve the model,
// at the cost of the whole lattice, which the budget still bounds.
TEST(Exact, PastSixteenStationsWithVaryingRatesTheNormalizingConstantsSolve) {
  Model m("servers");
  for (int k = 0; k < 17; k++) m.add_multiserver(reference::numbered("s", k), 2);
  m.add_closed("x", 5);
  for (int k = 0; k < 17; k++) m.set_demand(k, 0, 0.1 + 0.01 * k);
  const vorn::Result r = vorn::solve(m, {Method::Exact});
  EXPECT_EQ(r.method, Method::Exact);
  Enumeration e(m);
  std::vector<double> jobs;
  const double G = e.G({5}, &jobs);
  EXPECT_TRUE(near(r.classes[0].throughput, e.G({4}) / G, 1e-12));
  for (std::size_t k = 0; k < 17; k++)
    EXPECT_TRUE(near(r.queue_length(0, k), jobs[k] / G, 1e-12)) << k;
  // 6 vectors of 92 bytes: five arrays, one per halving of 17 stations
  // (five), the lattice's order and levels.
  EXPECT_EQ(vorn::exact_cost(m).vectors, 6);
  EXPECT_EQ(vorn::exact_cost(m).bytes, 6 * 92);
  vorn::Options o;
  o.method = Method::Exact;
  o.memory_budget = 500;
  reference::expect_refusal(
      [&] { vorn::solve(m, o); },
      "the exact solution needs 6 population vectors and 552 bytes, more than the memory "
      "budget of 500 bytes");
  // The automatic choice: exact only where the constants fit.
  m.set_population(0, 50);  // 51 vectors, 4692 bytes
  o.method = Method::Auto;
  o.memory_budget = 4691;
  EXPECT_EQ(vorn::solve(m, o).method, Method::Linearizer);
  o.memory_budget = 4692;
  EXPECT_EQ(vorn::solve(m, o).method, Method::Exact);
}

TEST(Exact, LoadDependentStationsKeepOnlyTheRatesThatVary) {
  Model m("ld");
  m.add_load_dependent("a", {1, 2, 2, 2, 2, 2});            // varies below 2 jobs only
  m.add_load_dependent("b", std::vector<double>(50, 3.0));  // constant
  m.add_multiserver("c", 10);                               // as many servers as jobs: a delay
  m.add_multiserver("d", 9);                                // 9 rates vary
  m.add_closed("x", 10);
  for (int k = 0; k < 4; k++) m.set_demand(k, 0, 0.1);
  // Per vector, in the networks with neither, a, d and both of the varying
  // stations: Q at b; Q and P(0) at a; Q and P(0..7) at d; in a ring of 2.
  EXPECT_EQ(vorn::exact_cost(m).bytes, 2.0 * (1 + 3 + 10 + 12) * 8);
  vorn::Result r = vorn::solve(m);
  EXPECT_EQ(r.residence_time(0, 2), 0.1);
  EXPECT_TRUE(near(r.utilization(0, 2), r.classes[0].throughput * 0.1 / 10, 1e-15));
}

}  // namespace
