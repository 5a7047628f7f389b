// test_mixed.cpp - open and closed classes together: the reference model,
// the decomposition's limits (no open load, no closed jobs), stations
// only one side visits, and multi-server and load-dependent stations both
// sides visit, against the product form enumerated state by state.
#include <gtest/gtest.h>

#include <algorithm>

#include "random_models.h"
#include "reference.h"
#include "vorn_engine.h"

namespace {

using reference::near;
using vorn::Error;
using vorn::Model;

TEST(MixedReference, AgreesWithPublishedFigures) {
  reference::expect_figures(reference::find("mixed"), 1e-12);
}

TEST(Mixed, AnOpenClassWithoutArrivalsLeavesTheClosedSolution) {
  Model mixed = reference::mixed();
  mixed.set_arrival_rate(0, 0);
  Model closed("closed");
  for (const char *name : {"s1", "s2", "s3"}) closed.add_queue(name);
  closed.add_closed("c2", 3);
  closed.add_closed("c3", 2);
  reference::set_rows(closed, {{0.1, 0.3, 0.5}, {0.3, 0.1, 0.2}});
  vorn::Result a = vorn::solve(mixed), b = vorn::solve(closed);
  for (std::size_t c = 0; c < 2; c++) {
    EXPECT_EQ(a.classes[c + 1].throughput, b.classes[c].throughput);
    for (std::size_t k = 0; k < 3; k++) EXPECT_EQ(a.queue_length(c + 1, k), b.queue_length(c, k));
  }
  // The open class would see the closed queue: D (1 + Q_closed).
  EXPECT_TRUE(near(a.residence_time(0, 1), 0.4 * (1 + b.stations[1].queue_length), 1e-15));
}

// Open class o and closed class c; station kinds vary per case.
Model two_sided() {
  Model m("two-sided");
  m.add_queue("Q");
  m.add_multiserver("M", 2);
  m.add_load_dependent("L", {1, 1.8});
  m.add_delay("D");
  m.add_open("o", 0.5);
  m.add_closed("c", 4, 1);
  return m;
}

TEST(Mixed, StationsVisitedByOneSideOnlyAreSolved) {
  Model m = two_sided();
  m.set_demand("Q", "o", 0.4);
  m.set_demand("Q", "c", 0.2);
  m.set_demand("M", "o", 1.0);  // open only
  m.set_demand("L", "c", 0.3);  // closed only
  m.set_demand("D", "o", 2);
  m.set_demand("D", "c", 2);
  vorn::Result r = vorn::solve(m);

  Model open_alone("open");
  open_alone.add_multiserver("M", 2);
  open_alone.add_open("o", 0.5);
  open_alone.set_demand(0, 0, 1.0);
  vorn::Result o = vorn::solve(open_alone);
  EXPECT_EQ(r.residence_time(0, 1), o.residence_time(0, 0));
  EXPECT_EQ(r.utilization(0, 1), o.utilization(0, 0));
  EXPECT_EQ(r.residence_time(0, 3), 2);
  EXPECT_EQ(r.residence_time(1, 3), 2);
  // The closed class alone with its queue demand inflated by 1 / (1 - 0.2).
  Model closed_alone("closed");
  closed_alone.add_queue("Q");
  closed_alone.add_load_dependent("L", {1, 1.8});
  closed_alone.add_delay("D");
  closed_alone.add_closed("c", 4, 1);
  closed_alone.set_demand(0, 0, 0.2 / 0.8);
  closed_alone.set_demand(1, 0, 0.3);
  closed_alone.set_demand(2, 0, 2);
  vorn::Result c = vorn::solve(closed_alone);
  EXPECT_TRUE(near(r.classes[1].throughput, c.classes[0].throughput, 1e-15));
  EXPECT_TRUE(near(r.utilization(1, 0), c.classes[0].throughput * 0.2, 1e-15));
  EXPECT_TRUE(near(r.utilization(1, 2), c.utilization(0, 1), 1e-15));
  EXPECT_TRUE(near(r.residence_time(0, 0), 0.4 * (1 + c.queue_length(0, 0)) / 0.8, 1e-15));
}

// The product form of a mixed model, its closed states enumerated and
// the open jobs at each station summed out term by term, in long double:
// with n closed jobs at station k and rho its open load, the station's
// factor is prod_c D_c^n_c / n_c! |n|! h(|n|), with
// h(n) = sum_m C(n+m, m) rho^m / prod_{j<=n+m} r(j), and the open jobs
// there have mean e(n) = sum_m m (...) / h(n).
class MixedProductForm {
 public:
  explicit MixedProductForm(const Model &m) : m_(m), K_(m.station_count()), C_(m.class_count()) {
    for (std::size_t c = 0; c < C_; c++)
      if (m.classes()[c].kind == vorn::ClassKind::Closed) {
        closed_.push_back(c);
        total_ += static_cast<int>(m.classes()[c].population);
      }
    h_.assign(K_, {});
    e_.assign(K_, {});
    for (std::size_t k = 0; k < K_; k++) sum_open_jobs(k);
  }

  struct Figures {
    long double G = 0;
    std::vector<long double> jobs;  // [c*K+k], open classes included
    std::vector<long double> idle;  // [k]: no job of any class there
  };

  // At closed populations N (by closed class).
  Figures at(const std::vector<int> &N) {
    f_ = {};
    f_.jobs.assign(C_ * K_, 0);
    f_.idle.assign(K_, 0);
    std::vector<std::vector<int>> n(closed_.size(), std::vector<int>(K_ + 1, 0));
    place(N, n, 0, 0);
    return f_;
  }

 private:
  double rate(std::size_t k, long j) const { return reference::rate_with(m_.stations()[k], j); }

  // h(n) and e(n) for n = 0..total, the sum cut once its terms no longer count.
  void sum_open_jobs(std::size_t k) {
    long double rho = 0;
    for (std::size_t c = 0; c < C_; c++)
      if (m_.classes()[c].kind == vorn::ClassKind::Open)
        rho += m_.classes()[c].arrival_rate * m_.demand(k, c);
    for (int n = 0; n <= total_; n++) {
      long double term = 1, h = 1, mean = 0;
      for (long m = 1; m < 200000 && rho > 0; m++) {
        term *= (n + m) * rho / (m * rate(k, n + m));
        h += term;
        mean += m * term;
        if (term < 1e-40L * h && m > 50) break;
      }
      h_[k].push_back(h);
      e_[k].push_back(mean / h);
    }
  }

  void place(const std::vector<int> &N, std::vector<std::vector<int>> &n, std::size_t a,
             std::size_t k) {
    if (a == closed_.size()) return add_state(n);
    int left = N[a];
    for (std::size_t j = 0; j < k; j++) left -= n[a][j];
    if (k == K_) {
      n[a][K_] = left;
      return place(N, n, a + 1, 0);
    }
    for (int x = 0; x <= left; x++) {
      n[a][k] = x;
      place(N, n, a, k + 1);
    }
    n[a][k] = 0;
  }

  void add_state(const std::vector<std::vector<int>> &n) {
    long double w = 1;
    std::vector<int> at(K_, 0);
    for (std::size_t a = 0; a < closed_.size(); a++) {
      const vorn::Class &cls = m_.classes()[closed_[a]];
      for (int j = 1; j <= n[a][K_]; j++) w *= cls.think_time / j;
      for (std::size_t k = 0; k < K_; k++) {
        for (int j = 1; j <= n[a][k]; j++) w *= m_.demand(k, closed_[a]) / j;
        at[k] += n[a][k];
      }
    }
    for (std::size_t k = 0; k < K_; k++) {
      for (int j = 1; j <= at[k]; j++) w *= j / rate(k, j);
      w *= h_[k][at[k]];
    }
    f_.G += w;
    for (std::size_t k = 0; k < K_; k++) {
      for (std::size_t a = 0; a < closed_.size(); a++) f_.jobs[closed_[a] * K_ + k] += n[a][k] * w;
      long double open = 0;
      for (std::size_t c = 0; c < C_; c++)
        if (m_.classes()[c].kind == vorn::ClassKind::Open)
          open += m_.classes()[c].arrival_rate * m_.demand(k, c);
      for (std::size_t c = 0; c < C_; c++)
        if (m_.classes()[c].kind == vorn::ClassKind::Open && open > 0)
          f_.jobs[c * K_ + k] +=
              w * e_[k][at[k]] * m_.classes()[c].arrival_rate * m_.demand(k, c) / open;
      if (at[k] == 0) f_.idle[k] += w / h_[k][0];
    }
  }

  const Model &m_;
  std::size_t K_, C_;
  std::vector<std::size_t> closed_;
  int total_ = 0;
  std::vector<std::vector<long double>> h_, e_;
  Figures f_;
};

// Every class's throughput and queue lengths, and the busy probability
// where utilization reads as one, against the enumerated product form.
void expect_product_form(const Model &m, double relative) {
  vorn::Options exact;
  exact.method = vorn::Method::Exact;
  const vorn::Result r = vorn::solve(m, exact);
  MixedProductForm pf(m);
  std::vector<std::size_t> closed;
  std::vector<int> N;
  for (std::size_t c = 0; c < m.class_count(); c++)
    if (m.classes()[c].kind == vorn::ClassKind::Closed) {
      closed.push_back(c);
      N.push_back(static_cast<int>(m.classes()[c].population));
    }
  const MixedProductForm::Figures full = pf.at(N);
  const std::size_t K = m.station_count();
  for (std::size_t a = 0; a < closed.size(); a++) {
    if (N[a] == 0) continue;
    std::vector<int> fewer = N;
    fewer[a]--;
    const double X = static_cast<double>(pf.at(fewer).G / full.G);
    EXPECT_TRUE(near(r.classes[closed[a]].throughput, X, relative)) << "X " << closed[a];
  }
  for (std::size_t c = 0; c < m.class_count(); c++)
    for (std::size_t k = 0; k < K; k++)
      EXPECT_TRUE(near(r.queue_length(c, k), static_cast<double>(full.jobs[c * K + k] / full.G),
                       relative))
          << "Q " << c << "," << k;
  for (std::size_t k = 0; k < K; k++) {
    if (m.stations()[k].kind != vorn::StationKind::LoadDependent) continue;
    EXPECT_TRUE(near(r.stations[k].utilization, static_cast<double>(1 - full.idle[k] / full.G),
                     relative))
        << "busy " << k;
  }
}

TEST(MixedReference, SharedVaryingStationsAgreeWithPublishedFigures) {
  for (const char *name : {"shared_load_dependent", "shared_three_server"}) {
    SCOPED_TRACE(name);
    reference::expect_given_figures(reference::find_given(name), 1e-12);
  }
}

TEST(MixedReference, TheEnumerationGivesThePublishedBusyProbability) {
  // The three-server station's P(at least one job) is no figure of the
  // Result (its utilization is per server): the enumeration carries it.
  const Model m = reference::shared_three_server();
  MixedProductForm::Figures f = MixedProductForm(m).at({3});
  EXPECT_TRUE(near(static_cast<double>(1 - f.idle[0] / f.G), 0.766283588607422, 1e-12));
}

TEST(Mixed, SharedMultiServerAndLoadDependentStationsFollowTheProductForm) {
  for (const char *station : {"M", "L"}) {
    SCOPED_TRACE(station);
    Model m = two_sided();
    m.set_demand("Q", "o", 0.1);
    m.set_demand("Q", "c", 0.1);
    m.set_demand(station, "o", 0.2);
    m.set_demand(station, "c", 0.2);
    expect_product_form(m, 1e-12);
    // Near saturation: an open load of 99.9 % of the station's top rate.
    m.set_arrival_rate(0, 0.999 * (station[0] == 'M' ? 2 : 1.8) / 0.2);
    m.set_demand("Q", "o", 0);
    expect_product_form(m, 1e-10);
  }
  // A thousand servers at 90 %: the open jobs' sums pass a double's range.
  Model pool("pool");
  pool.add_multiserver("pool", 1000);
  pool.add_queue("q");
  pool.add_open("o", 900);
  pool.add_closed("c", 4, 1);
  pool.set_demand(0, 0, 1.0);
  pool.set_demand(0, 1, 1.0);
  pool.set_demand(1, 1, 0.3);
  expect_product_form(pool, 1e-11);
  // Past sixteen varying stations the closed part goes to the normalizing constants.
  Model many("many");
  for (int k = 0; k < 17; k++) many.add_multiserver(reference::numbered("s", k), 2);
  many.add_load_dependent("shared", {1, 1.7, 2.1});
  many.add_open("o", 1.2);
  many.add_closed("c", 3, 0.5);
  for (int k = 0; k < 17; k++) many.set_demand(k, 1, 0.05 + 0.01 * k);
  many.set_demand(17, 0, 1.0);
  many.set_demand(17, 1, 0.4);
  expect_product_form(many, 1e-11);
}

TEST(Mixed, RandomModelsWithSharedVaryingStationsFollowTheProductForm) {
  random_models::Generator gen(20261225);
  random_models::Shape shape;
  shape.shared_varying = true;
  shape.max_population = 3;
  for (int i = 0; i < 60; i++) {
    shape.closed = gen.integer(1, 2);
    shape.open = gen.integer(1, 2);
    shape.stations = gen.integer(1, 4);
    SCOPED_TRACE("model " + std::to_string(i));
    expect_product_form(gen.model(shape), 1e-11);
    if (HasFailure()) return;
  }
}

// The shared station's marginal needs the normalizing constants beside
// the walk (4 vectors: 240 bytes against the walk's 80), and the budget
// bounds both; the automatic choice then falls to Linearizer.
TEST(Mixed, TheSharedStationsMarginalIsBoundedByTheBudget) {
  const Model m = reference::shared_three_server();
  vorn::Options o;
  o.method = vorn::Method::Exact;
  o.memory_budget = 239;
  reference::expect_refusal([&] { vorn::solve(m, o); },
                            "the exact solution needs 4 population vectors and 240 bytes, more "
                            "than the memory budget of 239 bytes");
  o.method = vorn::Method::Auto;
  EXPECT_EQ(vorn::solve(m, o).method, vorn::Method::Linearizer);
  o.memory_budget = 240;
  EXPECT_EQ(vorn::solve(m, o).method, vorn::Method::Exact);
}

TEST(Mixed, TheOpenLoadSaturatingAStationIsRefused) {
  Model m = reference::mixed();
  m.set_arrival_rate(0, 2.5);  // 2.5 × 0.4 at s2
  try {
    vorn::solve(m);
    FAIL();
  } catch (const Error &e) {
    EXPECT_STREQ(
        e.what(),
        "station \"s2\" is saturated by the open classes: utilization 1 (it must stay below 1)");
  }
}

}  // namespace
