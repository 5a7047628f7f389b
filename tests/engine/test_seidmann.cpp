// test_seidmann.cpp - multi-server stations whose classes differ in
// service time there, by Seidmann's approximation: figures worked by hand,
// its limits (one server, equal service times), its error against a Markov
// chain of the FCFS station that keeps the queue's order, the notes in the
// result, and the exact method's refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "random_models.h"
#include "reference.h"
#include "vorn_engine.h"

namespace {

using reference::expect_refusal;
using reference::near;
using reference::solve_by;
using vorn::Method;
using vorn::Model;

// Two servers; class a (2 jobs) serves in 1, class b (1 job) in 2; both
// think for 1.
Model two_servers_two_times() {
  Model m("two times");
  m.add_multiserver("M", 2);
  m.add_closed("a", 2, 1);
  m.add_closed("b", 1, 1);
  m.set_visits(0, 0, 1, 1);
  m.set_visits(0, 1, 1, 2);
  return m;
}

// Exact MVA by hand, in fractions, on one queue of demands 1/2 and 1 and a
// delay of 1/2 and 1: at (2, 1) an arriving a finds the 9/13 jobs queued
// at (1, 1), b the 10/17 at (2, 0), so R = (1/2 (1 + 9/13) + 1/2,
// (1 + 10/17) + 1) = (35/26, 44/17) and X = N / (R + 1) = (52/61, 17/61).
TEST(Seidmann, FiguresAsWorkedByHand) {
  const Model m = two_servers_two_times();
  const vorn::Result r = reference::solve_without_markov(m);
  EXPECT_EQ(r.method, Method::Exact);
  const double X[] = {52.0 / 61, 17.0 / 61}, R[] = {35.0 / 26, 44.0 / 17},
               Q[] = {70.0 / 61, 44.0 / 61}, U[] = {26.0 / 61, 17.0 / 61};
  for (std::size_t c = 0; c < 2; c++) {
    EXPECT_TRUE(near(r.classes[c].throughput, X[c], 1e-14)) << c;
    EXPECT_TRUE(near(r.residence_time(c, 0), R[c], 1e-14)) << c;
    EXPECT_TRUE(near(r.queue_length(c, 0), Q[c], 1e-14)) << c;
    EXPECT_TRUE(near(r.utilization(c, 0), U[c], 1e-14)) << c;
    EXPECT_TRUE(near(r.throughput(c, 0), X[c], 1e-14)) << c;
  }
  EXPECT_TRUE(near(r.stations[0].utilization, 43.0 / 61, 1e-14));
  EXPECT_TRUE(near(r.stations[0].queue_length, 114.0 / 61, 1e-14));
  EXPECT_TRUE(near(r.stations[0].throughput, 69.0 / 61, 1e-14));
  ASSERT_EQ(r.stations.size(), 1u);
}

// An open pair at two servers, also by hand: one server at half the
// service time sees U = 0.5 * 0.5 + 0.25 * 1 = 0.5, so a spends
// 0.5 / 0.5 + 0.5 and b 1 / 0.5 + 1 there.
TEST(Seidmann, OpenFiguresAsWorkedByHand) {
  Model m("open");
  m.add_multiserver("M", 2);
  m.add_open("a", 0.5);
  m.add_open("b", 0.25);
  m.set_visits(0, 0, 1, 1);
  m.set_visits(0, 1, 1, 2);
  const vorn::Result r = vorn::solve(m);
  EXPECT_TRUE(near(r.residence_time(0, 0), 1.5, 1e-15));
  EXPECT_TRUE(near(r.residence_time(1, 0), 3, 1e-15));
  EXPECT_TRUE(near(r.queue_length(0, 0), 0.75, 1e-15));
  EXPECT_TRUE(near(r.stations[0].utilization, 0.5, 1e-15));
  EXPECT_EQ(r.approximations.size(), 1u);
}

// Open and closed classes may share the station once it is a queue and a
// delay; a class that only thinks stays apart.  At the one server the open
// load 0.2 * 1 / 2 slows the closed class by 1 / (1 - 0.1).
TEST(Seidmann, AMixedModelSharesTheStation) {
  Model m("mixed");
  m.add_multiserver("M", 2);
  m.add_closed("c", 1, 1);
  m.add_open("o", 0.2);
  m.add_closed("thinks", 3, 2);
  m.set_visits(0, 0, 1, 2);
  m.set_visits(0, 1, 1, 1);
  const vorn::Result r = reference::solve_without_markov(m);
  ASSERT_EQ(r.approximations.size(), 1u);
  const double Rc = 1 / 0.9 + 1;  // alone at the queue, stretched, and the delay
  EXPECT_TRUE(near(r.residence_time(0, 0), Rc, 1e-14));
  EXPECT_TRUE(near(r.classes[0].throughput, 1 / (Rc + 1), 1e-14));
  EXPECT_TRUE(near(r.utilization(1, 0), 0.1, 1e-14));
  EXPECT_TRUE(near(r.classes[2].throughput, 1.5, 1e-15));
  EXPECT_EQ(r.queue_length(2, 0), 0);
}

// Every approximate method takes the approximation and says so, and so
// does AUTO where the chain is too large for MARKOV, solving the network so
// transformed exactly; where the chain is small AUTO solves it by MARKOV,
// exactly, and says nothing is approximate.
TEST(Seidmann, EveryMethodButExactSaysItApproximates) {
  const Model m = two_servers_two_times();
  const vorn::Result exact_of_transformed = reference::solve_without_markov(m);
  for (Method method : {Method::Auto, Method::Schweitzer, Method::Linearizer}) {
    SCOPED_TRACE(vorn::method_name(method));
    vorn::Options o;
    o.method = method;
    o.automatic_markov_states = 0;
    const vorn::Result r = vorn::solve(m, o);
    ASSERT_EQ(r.approximations.size(), 1u);
    EXPECT_EQ(r.approximations[0],
              "station \"M\": 2 servers whose classes differ in service time, by Seidmann's "
              "approximation");
    EXPECT_TRUE(near(r.classes[0].throughput, exact_of_transformed.classes[0].throughput, 0.05));
  }
  EXPECT_EQ(solve_by(m, Method::Linearizer).method, Method::Linearizer);
  const vorn::Result automatic = vorn::solve(m);
  EXPECT_EQ(automatic.method, Method::Markov);
  EXPECT_TRUE(automatic.approximations.empty());
}

TEST(Seidmann, ExactRefusesNamingTheStationAndTheClasses) {
  Model m = two_servers_two_times();
  m.add_queue("disk");
  m.add_closed("c", 1);
  m.set_demand(1, 2, 1);
  m.set_visits(0, 2, 3, 1);  // as a: the first difference is still a and b
  expect_refusal([&] { solve_by(m, Method::Exact); },
                 "station \"M\": classes \"a\" and \"b\" have different service times there (1 and 2), "
                 "which the exact solution of a multi-server station needs to be equal; use AUTO, "
                 "APPROX or LINEARIZER, which take Seidmann's approximation");
}

// What an exact solve would cost is that of the network solved: one queue
// and a delay, whose lattice keeps no marginal probabilities.
TEST(Seidmann, ExactCostIsThatOfTheTransformedNetwork) {
  Model t("transformed");
  t.add_queue("M");
  t.add_delay("M, the rest");
  t.add_closed("a", 2, 1);
  t.add_closed("b", 1, 1);
  t.set_demand(0, 0, 0.5);
  t.set_demand(0, 1, 1);
  t.set_demand(1, 0, 0.5);
  t.set_demand(1, 1, 1);
  const vorn::ExactCost of_model = vorn::exact_cost(two_servers_two_times()),
                        by_hand = vorn::exact_cost(t);
  EXPECT_EQ(of_model.vectors, by_hand.vectors);
  EXPECT_EQ(of_model.bytes, by_hand.bytes);
}

// Saturation is judged on the station as given, per server.
TEST(Seidmann, SaturationIsRefusedPerServer) {
  Model m("open");
  m.add_multiserver("M", 2);
  m.add_open("a", 1.5);
  m.add_open("b", 0.5);
  m.set_visits(0, 0, 1, 1);
  m.set_visits(0, 1, 1, 1.5);
  expect_refusal([&] { vorn::solve(m); },
                 "station \"M\" is saturated by the open classes: utilization 1.125 per server (it "
                 "must stay below 1)");
}

// Models that need no approximation have no notes: one server (a queue,
// exact for any service times) and equal service times (product form).
TEST(Seidmann, OneServerOrEqualTimesNeedNoApproximation) {
  Model one = two_servers_two_times();
  one.set_servers(0, 1);
  Model queue("queue");
  queue.add_queue("M");
  queue.add_closed("a", 2, 1);
  queue.add_closed("b", 1, 1);
  queue.set_visits(0, 0, 1, 1);
  queue.set_visits(0, 1, 1, 2);
  const vorn::Result r1 = solve_by(one, Method::Exact), rq = solve_by(queue, Method::Exact);
  EXPECT_TRUE(r1.approximations.empty());
  for (std::size_t c = 0; c < 2; c++) {
    EXPECT_TRUE(near(r1.classes[c].throughput, rq.classes[c].throughput, 1e-14));
    EXPECT_TRUE(near(r1.residence_time(c, 0), rq.residence_time(c, 0), 1e-14));
  }
  Model equal = two_servers_two_times();
  equal.set_visits(0, 1, 0.5, 2);  // service time 2 per visit, both classes
  equal.set_service_time(0, 0, 2);
  EXPECT_TRUE(solve_by(equal, Method::Exact).approximations.empty());
}

// With no more closed jobs than servers nobody waits: the station is a
// delay whatever the service times, exactly, by every method.  An open
// class there can always fill it, and brings the approximation back.
TEST(Seidmann, NoMoreJobsThanServersIsExactlyADelay) {
  Model m = two_servers_two_times();
  m.set_population(0, 1);
  for (Method method : {Method::Exact, Method::Auto, Method::Linearizer}) {
    SCOPED_TRACE(vorn::method_name(method));
    const vorn::Result r = solve_by(m, method);
    EXPECT_TRUE(r.approximations.empty());
    EXPECT_TRUE(near(r.residence_time(0, 0), 1, 1e-10));
    EXPECT_TRUE(near(r.residence_time(1, 0), 2, 1e-10));
    EXPECT_TRUE(near(r.classes[1].throughput, 1.0 / 3, 1e-10));
    EXPECT_TRUE(near(r.utilization(1, 0), 1.0 / 3, 1e-10));  // X D / m = (1/3) 2 / 2
  }
  m.add_open("o", 0.1);
  m.set_visits(0, 2, 1, 1);
  EXPECT_EQ(vorn::solve(m).approximations.size(), 1u);
}

// ---- Against the Markov chain of the FCFS station

// A closed network of terminals (think time Z per class) and one FCFS
// station of `servers` servers with exponential service times S per class.
// The state is the order of the classes in the station's queue: the first
// `servers` are in service.  Solved by Gauss-Seidel on the balance
// equations.
struct Chain {
  std::vector<double> X, Q, U;  // per class; U per server
};

Chain fcfs_chain(int servers, const std::vector<int> &N, const std::vector<double> &S,
                 const std::vector<double> &Z) {
  const std::size_t C = N.size();
  std::vector<std::vector<int>> states{{}};
  std::map<std::vector<int>, std::size_t> index{{{}, 0}};
  for (std::size_t i = 0; i < states.size(); i++) {
    std::vector<int> count(C, 0);
    for (int c : states[i]) count[c]++;
    for (std::size_t c = 0; c < C; c++) {
      if (count[c] == N[c]) continue;
      std::vector<int> next = states[i];
      next.push_back(static_cast<int>(c));
      if (index.emplace(next, states.size()).second) states.push_back(next);
    }
  }
  struct Move {
    std::size_t to;
    double rate;
  };
  std::vector<std::vector<Move>> out(states.size());
  std::vector<double> leave(states.size(), 0.0);
  for (std::size_t i = 0; i < states.size(); i++) {
    const std::vector<int> &s = states[i];
    std::vector<int> count(C, 0);
    for (int c : s) count[c]++;
    for (std::size_t c = 0; c < C; c++) {
      if (count[c] == N[c]) continue;
      std::vector<int> next = s;
      next.push_back(static_cast<int>(c));
      out[i].push_back({index.at(next), (N[c] - count[c]) / Z[c]});
    }
    for (std::size_t p = 0; p < s.size() && p < static_cast<std::size_t>(servers); p++) {
      std::vector<int> next = s;
      next.erase(next.begin() + static_cast<long>(p));
      out[i].push_back({index.at(next), 1 / S[s[p]]});
    }
    for (const Move &mv : out[i]) leave[i] += mv.rate;
  }
  std::vector<std::vector<Move>> in(states.size());
  for (std::size_t i = 0; i < states.size(); i++)
    for (const Move &mv : out[i]) in[mv.to].push_back({i, mv.rate});
  std::vector<double> p(states.size(), 1.0 / states.size());
  for (int sweep = 0; sweep < 100000; sweep++) {
    double change = 0;
    for (std::size_t i = 0; i < states.size(); i++) {
      double flow = 0;
      for (const Move &mv : in[i]) flow += p[mv.to] * mv.rate;
      const double v = flow / leave[i];
      change = std::max(change, std::fabs(v - p[i]) / std::max(v, 1e-300));
      p[i] = v;
    }
    double total = 0;
    for (double v : p) total += v;
    for (double &v : p) v /= total;
    if (change < 1e-14) break;
  }
  Chain f{std::vector<double>(C, 0.0), std::vector<double>(C, 0.0), std::vector<double>(C, 0.0)};
  for (std::size_t i = 0; i < states.size(); i++) {
    std::vector<int> count(C, 0);
    for (std::size_t q = 0; q < states[i].size(); q++) {
      const int c = states[i][q];
      count[c]++;
      if (q < static_cast<std::size_t>(servers)) f.U[c] += p[i] / servers;
    }
    for (std::size_t c = 0; c < C; c++) {
      f.X[c] += p[i] * (N[c] - count[c]) / Z[c];
      f.Q[c] += p[i] * count[c];
    }
  }
  return f;
}

Model terminals_and_station(int servers, const std::vector<int> &N, const std::vector<double> &S,
                            const std::vector<double> &Z) {
  Model m("chain");
  m.add_multiserver("M", servers);
  for (std::size_t c = 0; c < N.size(); c++) {
    m.add_closed(reference::numbered("c", static_cast<int>(c)), N[c], Z[c]);
    m.set_visits(0, c, 1, S[c]);
  }
  return m;
}

struct ChainCase {
  const char *name;
  int servers;
  std::vector<int> N;
  std::vector<double> S, Z;
  double worst_R, worst_X;  // the approximation's relative errors, as measured, rounded up
};

// Where the service times are equal the chain is the product form, which
// checks the chain.  The approximation, had it been taken there, would err
// by +13 % and +17 % in R and -4 % to -8 % in X (one queue of S / m and a
// delay, built by hand).
TEST(SeidmannChain, EqualServiceTimesMatchTheProductForm) {
  const ChainCase cases[] = {{"2 servers", 2, {3, 2}, {1, 1}, {2, 3}, 0.14, 0.05},
                             {"3 servers", 3, {2, 3}, {0.5, 0.5}, {1, 0.5}, 0.18, 0.09}};
  for (const ChainCase &k : cases) {
    SCOPED_TRACE(k.name);
    const Chain f = fcfs_chain(k.servers, k.N, k.S, k.Z);
    const vorn::Result r = solve_by(terminals_and_station(k.servers, k.N, k.S, k.Z), Method::Exact);
    Model t("transformed");
    t.add_queue("one");
    t.add_delay("rest");
    for (std::size_t c = 0; c < k.N.size(); c++) {
      t.add_closed(reference::numbered("c", static_cast<int>(c)), k.N[c], k.Z[c]);
      t.set_demand(0, c, k.S[c] / k.servers);
      t.set_demand(1, c, k.S[c] * (k.servers - 1) / k.servers);
    }
    const vorn::Result a = solve_by(t, Method::Exact);
    for (std::size_t c = 0; c < k.N.size(); c++) {
      EXPECT_TRUE(near(a.classes[c].response_time, r.residence_time(c, 0), k.worst_R)) << c;
      EXPECT_TRUE(near(a.classes[c].throughput, r.classes[c].throughput, k.worst_X)) << c;
      EXPECT_GT(a.classes[c].response_time, r.residence_time(c, 0)) << c;
      EXPECT_TRUE(near(f.X[c], r.classes[c].throughput, 1e-10)) << c;
      EXPECT_TRUE(near(f.Q[c], r.queue_length(c, 0), 1e-10)) << c;
      EXPECT_TRUE(near(f.U[c], r.utilization(c, 0), 1e-10)) << c;
    }
  }
}

class SeidmannAgainstChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(SeidmannAgainstChain, ErrsWithinWhatDocsAccuracySays) {
  const ChainCase &k = GetParam();
  const Chain f = fcfs_chain(k.servers, k.N, k.S, k.Z);
  const vorn::Result r = reference::solve_without_markov(terminals_and_station(k.servers, k.N, k.S, k.Z));
  for (std::size_t c = 0; c < k.N.size(); c++) {
    const double R = f.Q[c] / f.X[c];
    EXPECT_TRUE(near(r.residence_time(c, 0), R, k.worst_R)) << "class " << c;
    EXPECT_TRUE(near(r.classes[c].throughput, f.X[c], k.worst_X)) << "class " << c;
    // Per-server utilization is X D / m in both: only X errs.
    EXPECT_TRUE(near(f.U[c], f.X[c] * k.S[c] / k.servers, 1e-10));
  }
  // MARKOV holds the station's queue in order, as this chain does.
  const vorn::Result markov = solve_by(terminals_and_station(k.servers, k.N, k.S, k.Z), Method::Markov);
  for (std::size_t c = 0; c < k.N.size(); c++) {
    EXPECT_TRUE(near(markov.classes[c].throughput, f.X[c], 1e-10)) << "class " << c;
    EXPECT_TRUE(near(markov.queue_length(c, 0), f.Q[c], 1e-10)) << "class " << c;
  }
  EXPECT_TRUE(markov.approximations.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeidmannAgainstChain,
    ::testing::Values(ChainCase{"two_to_one", 2, {3, 3}, {1, 2}, {2, 2}, 0.22, 0.12},
                      ChainCase{"ten_to_one", 2, {3, 3}, {0.2, 2}, {1, 4}, 0.36, 0.13},
                      ChainCase{"near_saturation", 2, {4, 4}, {1, 3}, {0.5, 0.5}, 0.44, 0.70},
                      ChainCase{"three_servers", 3, {3, 3}, {0.5, 2}, {1, 2}, 0.26, 0.12},
                      ChainCase{"light_load", 2, {2, 2}, {1, 2}, {10, 10}, 0.09, 0.014}),
    [](const auto &info) { return std::string(info.param.name); });

// The rule of the cautions against MARKOV on random models: 2 or 3 classes
// of 1 to 3 jobs (half of them think 0.1 to 4) at a station of 2 or 3
// servers with service times of 0.1 to 2, half of them beside a queue.
// The classes left uncautioned stay within the band docs/accuracy.md
// gives; the cautioned ones are off by far more.
TEST(SeidmannCautions, LeaveNoClassMissedBadlyUncautioned) {
  random_models::Generator gen(20270107);
  double worst_kept = 0, cautioned_sum = 0, kept_sum = 0;
  int cautioned = 0, kept = 0;
  for (int i = 0; i < 120; i++) {
    Model m("random");
    m.add_multiserver("M", gen.integer(2, 3));
    const bool queue = gen.integer(0, 1);
    if (queue) m.add_queue("q");
    const int classes = gen.integer(2, 3);
    for (int c = 0; c < classes; c++) {
      const double think = gen.uniform(0, 1) < 0.5 ? gen.uniform(0.1, 4) : 0;
      m.add_closed(reference::numbered("c", c), gen.integer(1, 3), think);
      m.set_visits(0, static_cast<std::size_t>(c), 1, gen.uniform(0.1, 2));
      if (queue) m.set_visits(1, static_cast<std::size_t>(c), 1, gen.uniform(0.05, 0.5));
    }
    const vorn::Result exact = solve_by(m, Method::Markov);
    const vorn::Result r = reference::solve_without_markov(m);
    if (r.approximations.empty()) continue;  // never full: a delay, exactly
    for (std::size_t c = 0; c < m.class_count(); c++) {
      const double e = std::fabs(r.classes[c].throughput - exact.classes[c].throughput) /
                       exact.classes[c].throughput;
      if (r.classes[c].caution.empty()) {
        worst_kept = std::max(worst_kept, e);
        kept_sum += e;
        kept++;
      } else {
        cautioned_sum += e;
        cautioned++;
      }
    }
  }
  std::printf("kept %d (mean %.1f %%, largest %.1f %%), cautioned %d (mean %.1f %%)\n", kept,
              100 * kept_sum / kept, 100 * worst_kept, cautioned, 100 * cautioned_sum / cautioned);
  EXPECT_LT(worst_kept, 0.5);
  EXPECT_GT(cautioned_sum / cautioned, 2 * kept_sum / kept);
}

}  // namespace
