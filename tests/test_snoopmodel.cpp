// Tests of snoopmodel: its report against the golden file, and the
// building blocks that make its stream and cache names and weights.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "VORN_Internal.h"
#include "test_support.h"

// Checks the building blocks of snoopmodel one by one, then its printed report as a whole. The
// helpers are declared by hand here and called directly, and their effects are read from the node,
// job and scratch text globals they fill. A test that needs the model must therefore build it
// before it looks at nodes or solves.
int intwt(double count, double *weight);
void itoa(int n, char *s);
void namex(int i, const char *prefix, char *out);
void build_abc_model();

TEST(SnoopModel, ReportMatchesGoldenFileAndLeavesNoTraceFile) {
  expect_report_matches_golden(SNOOPMODEL_BIN, VORN_TEST_DIR "/snoopmodel.golden");
}

TEST(SnoopModel, ModelHasSixteenNodesFifteenStreamsAndStopsAfterFourPasses) {
  build_abc_model();
  EXPECT_EQ(nodes, 16);
  EXPECT_EQ(streams, 15);
  EXPECT_STREQ(node[0].devname, "MBus");
  EXPECT_STREQ(node[15].devname, "L2C14");
  EXPECT_STREQ(job[14].term->name, "Inval0");
  // The population is compared exactly, so it must stay fractional and unrounded.
  EXPECT_EQ(job[12].term->pop, 1.2750000000000001);
  VORN_Solve(APPROX);
  EXPECT_EQ(iterations, 4);
}

struct IntwtCase {
  double count;
  int streams;
  double weight;
};

// From 1 up the fraction is dropped and the weight is 1, so 2.9 gives 2 streams; below 1 there is
// one stream whose weight is the count itself.
TEST(SnoopModel, IntwtSplitsACountIntoStreamsAndAWeight) {
  const IntwtCase cases[] = {
      {1.0, 1, 1.0},     {0.5, 1, 0.5},
      {2.9, 2, 1.0},     {12.1125, 12, 1.0},
      {1.2750000000000001, 1, 1.0},
      {0.22499999999999998, 1, 0.22499999999999998},
      {0.0, 1, 0.0},     {-3.0, 1, -3.0},
  };
  for (const IntwtCase &c : cases) {
    double weight = -99.0;
    EXPECT_EQ(intwt(c.count, &weight), c.streams) << c.count;
    EXPECT_EQ(weight, c.weight) << c.count;
  }
}

TEST(SnoopModel, ItoaWritesDecimalDigitsWithSign) {
  const std::pair<int, const char *> cases[] = {
      {0, "0"},          {7, "7"},
      {14, "14"},        {-7, "-7"},
      {1000, "1000"},    {INT_MAX, "2147483647"},
      {INT_MIN, "-2147483648"},
  };
  for (const auto &[n, text] : cases) {
    char buffer[16];
    // The filler leaves no zero byte behind, so the comparison depends on itoa writing its own
    // terminator.
    std::memset(buffer, 'x', sizeof buffer);
    itoa(n, buffer);
    EXPECT_STREQ(buffer, text);
  }
}

TEST(SnoopModel, NamexAppendsTheIndexThroughTheScratchTexts) {
  char out[NAME_LIMIT + 1] = "stale";
  namex(3, "L2C", out);
  EXPECT_STREQ(out, "L2C3");
  EXPECT_STREQ(s1, "L2C3");
  EXPECT_STREQ(s2, "3");
  namex(11, "RWhit", out);
  EXPECT_STREQ(out, "RWhit11");
  namex(0, "", out);
  EXPECT_STREQ(out, "0");
}
