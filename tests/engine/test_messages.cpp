// The numbers in the engine's refusals: values given read back as given,
// in %g's form; computed figures exactly as %g writes them; counts whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "messages.h"

namespace {

using vorn::detail::count;
using vorn::detail::figure_digits;
using vorn::detail::number;

constexpr double inf = std::numeric_limits<double>::infinity();

struct Shown {
  double value;
  int digits;
  const char *text;
};

const Shown shown[] = {
    {0.1, 17, "0.1"},
    {0.1 + 0.2, 17, "0.30000000000000004"},
    {2.3, 17, "2.3"},
    {-0.25, 17, "-0.25"},
    {0, 17, "0"},
    // Round numbers below 10^6 in full, as %g writes them, not 1e+01.
    {10, 17, "10"},
    {-120, 17, "-120"},
    {150000, 17, "150000"},
    {1e6, 17, "1e+06"},
    {1234567.5, 17, "1234567.5"},
    {1e-10, 17, "1e-10"},
    {0.0001, 17, "0.0001"},
    {1e308, 17, "1e+308"},
    {std::nan(""), 17, "nan"},
    {inf, 17, "inf"},
    {-inf, 17, "-inf"},
    {0.053087812345, figure_digits, "0.0530878"},
    {1.2000000000000002, figure_digits, "1.2"},
    {10, figure_digits, "10"},
    {123456789, figure_digits, "1.23457e+08"},
};

class Number : public ::testing::TestWithParam<Shown> {};

TEST_P(Number, IsWrittenInItsShortestForm) {
  const Shown &s = GetParam();
  EXPECT_EQ(number(s.value, s.digits), s.text);
}

INSTANTIATE_TEST_SUITE_P(Table, Number, ::testing::ValuesIn(shown));

// Values of every magnitude, and round ones, where the shortest form and
// %g's choice of exponent form part.
std::vector<double> samples() {
  std::mt19937_64 rng(7);
  std::vector<double> v;
  for (int i = 0; i < 20000; i++) {
    const double mantissa = std::uniform_real_distribution<double>(-10, 10)(rng);
    const int exponent = std::uniform_int_distribution<int>(-12, 12)(rng);
    const double x = mantissa * std::pow(10.0, exponent);
    v.push_back(x);
    v.push_back(std::round(mantissa * 100) * std::pow(10.0, exponent));
  }
  return v;
}

TEST(Number, ReadsBackToTheSameValue) {
  for (double v : samples()) EXPECT_EQ(std::strtod(number(v).c_str(), nullptr), v) << number(v);
}

TEST(Number, AtFigureDigitsIsPrintfsG) {
  char g[64];
  for (double v : samples()) {
    std::snprintf(g, sizeof g, "%g", v);
    ASSERT_EQ(number(v, figure_digits), g);
  }
}

TEST(Count, IsWholeUpTo1e15AndThreeDigitsBeyond) {
  EXPECT_EQ(count(0), "0");
  EXPECT_EQ(count(117649), "117649");
  EXPECT_EQ(count(1073741824), "1073741824");
  EXPECT_EQ(count(999999999999999), "999999999999999");
  EXPECT_EQ(count(1e15), "1e+15");
  EXPECT_EQ(count(1.0123e24), "1.01e+24");
  EXPECT_EQ(count(inf), "inf");
}

}  // namespace
