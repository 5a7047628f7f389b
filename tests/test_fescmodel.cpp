// Tests of fescmodel: its report against the golden file, and the table
// of bus throughputs that multiserver builds from exact solutions.
#include <gtest/gtest.h>

#include <cmath>

#include "VORN_Internal.h"
#include "test_support.h"

extern double sm_x[65];
void multiserver(int m, double D);

TEST(FescModel, ReportMatchesGoldenFileAndLeavesNoTraceFile) {
  expect_report_matches_golden(FESCMODEL_BIN, VORN_TEST_DIR "/fescmodel.golden");
}

// A delay node is solved as a queueing node by the exact method, so the
// bus delivers one request per unit of demand whatever the population.
TEST(FescModel, MultiserverRepeatsTheLastSolvedThroughput) {
  multiserver(9, 1.0);
  for (int j = 1; j <= 64; j++) EXPECT_EQ(sm_x[j], 1.0) << j;
  EXPECT_STREQ(model, "fescmodel");
  EXPECT_EQ(job[0].term->pop, 9.0);  // the last model built

  multiserver(3, 0.5);
  for (int j = 1; j <= 64; j++) EXPECT_EQ(sm_x[j], 2.0) << j;
}

TEST(FescModel, MultiserverWithoutServersBuildsNoModel) {
  VORN_Init("untouched");
  multiserver(0, 1.0);
  for (int j = 1; j <= 64; j++) EXPECT_TRUE(std::isnan(sm_x[j])) << j;
  EXPECT_EQ(sm_x[0], 0.0);
  EXPECT_STREQ(model, "untouched");
}

TEST(FescModel, MultiserverSolvesAtMostSixtyFourPopulations) {
  for (int m : {64, 100}) {
    VORN_Init("untouched");
    multiserver(m, 1.0);
    EXPECT_EQ(job[0].term->pop, 64.0) << m;
    for (int j = 1; j <= 64; j++) EXPECT_EQ(sm_x[j], 1.0) << j;
  }
}
