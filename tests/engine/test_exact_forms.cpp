// test_exact_forms.cpp - the exact walk's two compiled forms (for any
// x86-64 and for AVX2) give the same figures to the last bit, on closed
// models of every count of classes and constant stations the walk
// compiles apart, and with the stations whose rates vary.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "random_models.h"
#include "solvers.h"
#include "vorn_engine.h"

namespace {

using vorn::detail::WalkForm;

// Every figure of the two Results, compared as bit patterns.
void expect_same_bits(const vorn::Result &best, const vorn::Result &portable,
                      const std::string &label) {
  auto same = [&](double a, double b, const char *what) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b))
        << label << ": " << what << " " << a << " against " << b;
  };
  ASSERT_EQ(best.classes.size(), portable.classes.size()) << label;
  ASSERT_EQ(best.stations.size(), portable.stations.size()) << label;
  for (std::size_t c = 0; c < best.classes.size(); c++) {
    same(best.classes[c].throughput, portable.classes[c].throughput, "throughput");
    same(best.classes[c].response_time, portable.classes[c].response_time, "response time");
    for (std::size_t k = 0; k < best.stations.size(); k++) {
      same(best.utilization(c, k), portable.utilization(c, k), "utilization");
      same(best.queue_length(c, k), portable.queue_length(c, k), "queue length");
      same(best.residence_time(c, k), portable.residence_time(c, k), "residence time");
    }
  }
}

struct Shapes {
  const char *name;
  bool all_kinds;
  int max_population;
};

class ExactForms : public ::testing::TestWithParam<Shapes> {};

TEST_P(ExactForms, GiveTheSameFiguresToTheLastBit) {
  const Shapes shapes = GetParam();
  random_models::Generator g(20261225);
  const vorn::Options options{vorn::Method::Exact};
  for (int classes = 1; classes <= 5; classes++)
    for (int stations = 1; stations <= 14; stations++) {
      random_models::Shape s;
      s.closed = classes;
      s.stations = stations;
      s.all_kinds = shapes.all_kinds;
      s.max_population = classes <= 3 ? shapes.max_population : 3;
      const vorn::Model model = g.model(s);
      model.validate();
      const vorn::detail::Dense m = vorn::detail::flatten(model);
      bool visits_every_class = true;
      for (std::size_t c = 0; c < m.C; c++)
        visits_every_class = visits_every_class && !vorn::detail::visits_no_station(m, c);
      if (!visits_every_class) continue;  // solve() takes such classes apart first
      const std::string label = std::string(shapes.name) + ", " + std::to_string(classes) +
                                " classes at " + std::to_string(stations) + " stations";
      expect_same_bits(vorn::detail::solve_exact_closed(m, options, WalkForm::Best),
                       vorn::detail::solve_exact_closed(m, options, WalkForm::Portable), label);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ExactForms,
                         ::testing::Values(Shapes{"queues", false, 9},
                                           Shapes{"every kind", true, 7}),
                         [](const auto &info) { return std::string(info.param.all_kinds ? "EveryKind" : "Queues"); });

}  // namespace
