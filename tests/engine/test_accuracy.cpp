// test_accuracy.cpp - the accuracy of Bard–Schweitzer and Linearizer
// against exact MVA on 300 random closed models of queues (2 to 4
// classes, seeded), 300 with a multi-server station and 300 with a
// load-dependent one, and 600 mixed models whose multi-server or
// load-dependent station open and closed classes share: the mean and
// largest relative error of every class's throughput and response time.
// The test prints the tables kept in docs/accuracy.md and checks that
// Linearizer comes out ahead of Bard–Schweitzer, and that it answers
// wherever Bard–Schweitzer does, on those and on 1,000 random models of
// every station kind (their errors' spread as well).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "random_models.h"
#include "reference.h"
#include "vorn_engine.h"

namespace {

using reference::solve_by;
using vorn::Method;
using vorn::Model;

constexpr int kModelsPerClassCount = 100;
constexpr unsigned kSeed = 20261222;

// What the first station of a family's models is.
enum class First { Queue, Servers, Rates };

// 2 to 5 stations; populations 1 to 8; demands 0.01 to 1, a class
// skipping a station now and then; half the classes think for up to five
// times their total demand.  The first station may instead have 2 to 4
// servers and one service time for every class, visited 0.5 to 3 times,
// or rates r(1) < ... < r(L) for L of 1 to 5, from 0.5 up by 0 to 1.5 a
// job.
Model random_closed_model(std::mt19937 &rng, int classes, First first) {
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  auto integer = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Model m("random");
  const int stations = integer(2, 5);
  if (first == First::Servers) {
    m.add_multiserver(reference::numbered("s", 0), integer(2, 4));
  } else if (first == First::Rates) {
    std::vector<double> rates(integer(1, 5));
    double rate = 0.5;
    for (double &r : rates) r = rate += uniform(0, 1.5);
    m.add_load_dependent(reference::numbered("s", 0), rates);
  }
  for (int k = static_cast<int>(m.station_count()); k < stations; k++)
    m.add_queue(reference::numbered("s", k));
  const double service = uniform(0.05, 1);
  for (int c = 0; c < classes; c++) {
    double total = 0;
    m.add_closed(reference::numbered("c", c), integer(1, 8));
    for (int k = 0; k < stations; k++) {
      if (first == First::Servers && k == 0) {
        m.set_visits(0, c, uniform(0.5, 3), service);
        total += m.demand(0, c);
        continue;
      }
      if (k > 0 && integer(0, 4) == 0) continue;
      const double D = uniform(0.01, 1);
      m.set_demand(k, c, D);
      total += D;
    }
    if (integer(0, 1)) m.set_think_time(c, uniform(0, 5 * total));
  }
  return m;
}

struct Errors {
  double sum = 0, largest = 0;
  long count = 0;

  void add(double approximate, double exact) {
    const double e = std::fabs(approximate - exact) / std::fabs(exact);
    sum += e;
    largest = std::max(largest, e);
    count++;
  }
  double mean() const { return count ? sum / count : 0; }
};

struct MethodErrors {
  Errors X, R;
  Errors busy;  // the first station's utilization, when it is load-dependent
};

// The errors of each method on the models of one row: Bard–Schweitzer and
// Linearizer, and with servers the same two on the model with every
// multi-server station split after Seidmann (a queue of demand D / m and
// a delay of D (m - 1) / m), the usual alternative to the engine's own
// treatment.
struct Row {
  std::string models;
  MethodErrors schweitzer, linearizer, schweitzer_split, linearizer_split;
  int refused = 0;  // models left out: both methods' solutions past a bound
};

// The method's solution, or none where it is refused as past a bound.
std::optional<vorn::Result> within_bounds(const Model &model, Method method) {
  try {
    return solve_by(model, method);
  } catch (const vorn::Error &e) {
    if (std::string(e.what()).find(" is above ") == std::string::npos) throw;
    return std::nullopt;
  }
}

// Linearizer's solution, or none where it is refused as past a bound,
// which it may be only where Bard–Schweitzer is too: a bound that the
// model's exact solution passes as well (a load-dependent station shared
// with open classes whose rate grows faster than its jobs).
std::optional<vorn::Result> linearizer_within_bounds(const Model &model) {
  std::optional<vorn::Result> r = within_bounds(model, Method::Linearizer);
  if (!r) {
    EXPECT_FALSE(within_bounds(model, Method::Schweitzer)) << "Bard-Schweitzer solves it";
  }
  return r;
}

void add_errors(MethodErrors &a, const vorn::Result &approximate, const vorn::Result &exact,
                First first) {
  for (std::size_t c = 0; c < exact.classes.size(); c++) {
    a.X.add(approximate.classes[c].throughput, exact.classes[c].throughput);
    a.R.add(approximate.classes[c].response_time, exact.classes[c].response_time);
  }
  if (first == First::Rates)
    a.busy.add(approximate.stations[0].utilization, exact.stations[0].utilization);
}

// The model with the first station, of m servers, split after Seidmann.
Model split_first_station(const Model &model) {
  Model split("split");
  const int m = model.stations()[0].servers;
  split.add_queue("queue");
  split.add_delay("delay");
  for (std::size_t k = 1; k < model.station_count(); k++) split.add_queue(model.stations()[k].name);
  for (std::size_t c = 0; c < model.class_count(); c++) {
    const vorn::Class &cls = model.classes()[c];
    split.add_closed(cls.name, cls.population, cls.think_time);
    split.set_demand(0, c, model.demand(0, c) / m);
    split.set_demand(1, c, model.demand(0, c) * (m - 1) / m);
    for (std::size_t k = 1; k < model.station_count(); k++)
      if (model.has_demand(k, c)) split.set_demand(k + 1, c, model.demand(k, c));
  }
  return split;
}

void add_model(Row &row, const Model &model, First first) {
  const std::optional<vorn::Result> linearizer = linearizer_within_bounds(model);
  const Model split = first == First::Servers ? split_first_station(model) : Model();
  const std::optional<vorn::Result> linearizer_split =
      first == First::Servers ? linearizer_within_bounds(split) : linearizer;
  if (!linearizer || !linearizer_split) {
    row.refused++;
    return;
  }
  const vorn::Result exact = solve_by(model, Method::Exact);
  add_errors(row.schweitzer, solve_by(model, Method::Schweitzer), exact, first);
  add_errors(row.linearizer, *linearizer, exact, first);
  if (first != First::Servers) return;
  add_errors(row.schweitzer_split, solve_by(split, Method::Schweitzer), exact, first);
  add_errors(row.linearizer_split, *linearizer_split, exact, first);
}

// One row per class count and one for all the models of the family.
std::vector<Row> accuracy_rows(First first) {
  std::mt19937 rng(kSeed);
  std::vector<Row> rows;
  const std::string kind = first == First::Servers ? " with servers"
                           : first == First::Rates ? " with rates"
                                                   : "";
  Row all{"all " + std::to_string(3 * kModelsPerClassCount) + kind, {}, {}, {}, {}, 0};
  for (int classes = 2; classes <= 4; classes++) {
    Row row{std::to_string(kModelsPerClassCount) + " of " + std::to_string(classes) + " classes" +
                kind,
            {}, {}, {}, {}, 0};
    for (int i = 0; i < kModelsPerClassCount; i++) {
      const Model model = random_closed_model(rng, classes, first);
      add_model(row, model, first);
      add_model(all, model, first);
    }
    rows.push_back(row);
  }
  rows.push_back(all);
  return rows;
}

std::string percent(double e) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f %%", 100 * e);
  return text;
}

void print_row(const std::string &models, const char *method, const MethodErrors &a) {
  std::cout << "| " << models << " | " << method << " | " << percent(a.X.mean()) << " | "
            << percent(a.X.largest) << " | " << percent(a.R.mean()) << " | "
            << percent(a.R.largest) << " |\n";
}

void print_table(const std::vector<Row> &rows, First first) {
  std::cout << "| Models | Method | X mean | X largest | R mean | R largest |\n"
               "|---|---|---|---|---|---|\n";
  for (const Row &row : rows) {
    if (row.refused > 0)
      std::cout << "| " << row.models << " | (" << row.refused
                << " left out: both methods past a bound) | | | | |\n";
    print_row(row.models, "Bard-Schweitzer", row.schweitzer);
    print_row(row.models, "Linearizer", row.linearizer);
    if (first != First::Servers) continue;
    print_row(row.models, "Bard-Schweitzer, Seidmann", row.schweitzer_split);
    print_row(row.models, "Linearizer, Seidmann", row.linearizer_split);
  }
  if (first != First::Rates) return;
  const Row &all = rows.back();
  std::cout << "\n| Busy probability of the load-dependent station | mean | largest |\n"
               "|---|---|---|\n"
            << "| Bard-Schweitzer | " << percent(all.schweitzer.busy.mean()) << " | "
            << percent(all.schweitzer.busy.largest) << " |\n"
            << "| Linearizer | " << percent(all.linearizer.busy.mean()) << " | "
            << percent(all.linearizer.busy.largest) << " |\n";
}

class Accuracy : public testing::TestWithParam<First> {};

TEST_P(Accuracy, LinearizerIsAheadOfSchweitzerAgainstExact) {
  const std::vector<Row> rows = accuracy_rows(GetParam());
  print_table(rows, GetParam());
  for (const Row &row : rows) {
    EXPECT_LT(row.linearizer.X.mean(), row.schweitzer.X.mean()) << row.models;
    EXPECT_LT(row.linearizer.X.largest, row.schweitzer.X.largest) << row.models;
    EXPECT_LT(row.linearizer.R.mean(), row.schweitzer.R.mean()) << row.models;
    EXPECT_LT(row.linearizer.R.largest, row.schweitzer.R.largest) << row.models;
  }
}

// The engine's treatment of multi-server stations is nearer exact on
// average than Seidmann's split, for both methods.
TEST(Accuracy, MultiServerStationsBeatSeidmannsSplit) {
  const Row all = accuracy_rows(First::Servers).back();
  EXPECT_LT(all.schweitzer.X.mean(), all.schweitzer_split.X.mean());
  EXPECT_LT(all.schweitzer.R.mean(), all.schweitzer_split.R.mean());
  EXPECT_LT(all.linearizer.X.mean(), all.linearizer_split.X.mean());
  EXPECT_LT(all.linearizer.R.mean(), all.linearizer_split.R.mean());
}

// Mixed models whose first station, of 2 to 4 servers or with rising
// rates as above, is visited by 1 or 2 open classes as well as by the
// closed ones; the open classes visit only it, at 20 % to 85 % of its
// capacity.  Errors of every closed class's X and R and of every open
// class's R, the approximate methods against the exact solution.
Model random_shared_model(std::mt19937 &rng, int classes, First first) {
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  Model m = random_closed_model(rng, classes, first);
  const int open = std::uniform_int_distribution<int>(1, 2)(rng);
  const vorn::Station &s = m.stations()[0];
  const double capacity = first == First::Servers ? s.servers : s.rates.back();
  const double service = first == First::Servers ? m.service_time(0, 0) : 0;
  const double share = uniform(0.2, 0.85) / open;
  for (int o = 0; o < open; o++) {
    m.add_open(reference::numbered("o", o), 1);
    const std::size_t c = m.class_count() - 1;
    if (first == First::Servers)
      m.set_visits(0, c, uniform(0.5, 3), service);
    else
      m.set_demand(0, c, uniform(0.05, 1));
    m.set_arrival_rate(c, share * capacity / m.demand(0, c));
  }
  return m;
}

struct SharedErrors {
  Errors X, R, open_R;
};

void add_shared_errors(SharedErrors &a, const Model &model, const vorn::Result &approximate,
                       const vorn::Result &exact) {
  for (std::size_t c = 0; c < exact.classes.size(); c++) {
    if (model.classes()[c].kind == vorn::ClassKind::Open) {
      a.open_R.add(approximate.classes[c].response_time, exact.classes[c].response_time);
      continue;
    }
    a.X.add(approximate.classes[c].throughput, exact.classes[c].throughput);
    a.R.add(approximate.classes[c].response_time, exact.classes[c].response_time);
  }
}

TEST(Accuracy, SharedStationsOfMixedModels) {
  std::mt19937 rng(kSeed);
  std::cout << "| Models | Method | X mean | X largest | R mean | R largest | open R mean | "
               "open R largest |\n|---|---|---|---|---|---|---|---|\n";
  for (First first : {First::Servers, First::Rates}) {
    SharedErrors schweitzer, linearizer;
    int refused = 0;
    for (int classes = 1; classes <= 3; classes++)
      for (int i = 0; i < kModelsPerClassCount; i++) {
        const Model model = random_shared_model(rng, classes, first);
        const std::optional<vorn::Result> lin = linearizer_within_bounds(model);
        if (!lin) {
          refused++;
          continue;
        }
        const vorn::Result exact = solve_by(model, Method::Exact);
        add_shared_errors(schweitzer, model, solve_by(model, Method::Schweitzer), exact);
        add_shared_errors(linearizer, model, *lin, exact);
      }
    if (refused > 0)
      std::cout << "| (" << refused << " left out: both methods past a bound) | | | | | | | |\n";
    const std::string models = std::string("300 with a shared ") +
                               (first == First::Servers ? "multi-server" : "load-dependent") +
                               " station";
    for (const auto &[name, e] :
         {std::pair<const char *, const SharedErrors &>{"Bard-Schweitzer", schweitzer},
          {"Linearizer", linearizer}})
      std::cout << "| " << models << " | " << name << " | " << percent(e.X.mean()) << " | "
                << percent(e.X.largest) << " | " << percent(e.R.mean()) << " | "
                << percent(e.R.largest) << " | " << percent(e.open_R.mean()) << " | "
                << percent(e.open_R.largest) << " |\n";
    EXPECT_LT(linearizer.X.mean(), schweitzer.X.mean());
    EXPECT_LT(linearizer.R.mean(), schweitzer.R.mean());
  }
}

// 1,000 random closed models of tests/engine/random_models.h, 200 each of
// 2 to 6 classes: 3 stations, the first a queue and the others of any
// kind (queue, delay, 1 to 4 servers, load-dependent), up to 8 jobs a
// class, half the classes thinking; a model with a load-dependent station
// whose rate falls, which neither method solves, is drawn again.  Near
// saturation is common here: a class with no think time that visits the
// first queue alone keeps it busy all the time.
struct Spread {
  std::vector<double> X, R;
  int refused = 0;  // past a bound
};

bool rate_falls_somewhere(const Model &m) {
  for (const vorn::Station &s : m.stations())
    if (!std::is_sorted(s.rates.begin(), s.rates.end())) return true;
  return false;
}

double percentile(std::vector<double> e, double share) {
  std::sort(e.begin(), e.end());
  return e[std::min(e.size() - 1, static_cast<std::size_t>(share * static_cast<double>(e.size())))];
}

std::string spread_cells(const std::vector<double> &e) {
  double sum = 0;
  for (double v : e) sum += v;
  return percent(sum / static_cast<double>(e.size())) + " | " + percent(percentile(e, 0.9)) +
         " | " + percent(percentile(e, 0.99)) + " | " + percent(percentile(e, 1));
}

TEST(Accuracy, RandomModelsOfEveryStationKind) {
  Spread schweitzer, linearizer;
  int models = 0;
  for (unsigned seed = kSeed; models < 10 * kModelsPerClassCount; seed++) {
    random_models::Generator generator(seed);
    random_models::Shape shape;
    shape.closed = 2 + models % 5;
    shape.max_population = 8;
    const Model model = generator.model(shape);
    if (rate_falls_somewhere(model)) continue;
    models++;
    const std::optional<vorn::Result> bs = within_bounds(model, Method::Schweitzer);
    const std::optional<vorn::Result> lin = within_bounds(model, Method::Linearizer);
    SCOPED_TRACE("seed " + std::to_string(seed));
    ASSERT_TRUE(bs);
    EXPECT_TRUE(lin) << "Linearizer refuses what Bard-Schweitzer solves";
    if (!lin) {
      linearizer.refused++;
      continue;
    }
    const vorn::Result exact = solve_by(model, Method::Exact);
    for (std::size_t c = 0; c < model.class_count(); c++) {
      const double X = exact.classes[c].throughput, R = exact.classes[c].response_time;
      if (!(X > 0)) continue;
      for (auto [spread, r] : {std::pair<Spread *, const vorn::Result *>{&schweitzer, &*bs},
                               {&linearizer, &*lin}}) {
        spread->X.push_back(std::fabs(r->classes[c].throughput - X) / X);
        spread->R.push_back(std::fabs(r->classes[c].response_time - R) / R);
      }
    }
  }
  std::cout << "| Method | refused | X mean | X 90th | X 99th | X largest | R mean | R 90th | R 99th "
               "| R largest |\n|---|---|---|---|---|---|---|---|---|---|\n";
  for (const auto &[name, e] :
       {std::pair<const char *, const Spread &>{"Bard-Schweitzer", schweitzer},
        {"Linearizer", linearizer}})
    std::cout << "| " << name << " | " << e.refused << " of " << models << " | "
              << spread_cells(e.X) << " | " << spread_cells(e.R) << " |\n";
  EXPECT_LT(percentile(linearizer.X, 1), percentile(schweitzer.X, 1) / 3);
  EXPECT_LT(percentile(linearizer.R, 1), percentile(schweitzer.R, 1) / 3);
  EXPECT_LT(percentile(linearizer.X, 0.9), percentile(schweitzer.X, 0.9) / 5);
}

std::string family_name(const testing::TestParamInfo<First> &info) {
  switch (info.param) {
    case First::Servers: return "WithMultiServerStation";
    case First::Rates: return "WithLoadDependentStation";
    default: return "Queues";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, Accuracy,
                         testing::Values(First::Queue, First::Servers, First::Rates),
                         family_name);

}  // namespace
