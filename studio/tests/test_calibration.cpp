// Calibration: demands recovered from synthetic measurements of known
// models within their intervals, the refusals and warnings of data that
// cannot say what is asked, the CSV reader's refusals naming the row and
// column, the model the calibration makes and its validation and chart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <pugixml.hpp>

#include "calibration/calibrated_model.h"
#include "calibration/estimation.h"
#include "calibration/measurements.h"
#include "calibration/validation.h"
#include "calibration_data.h"
#include "document/engine_model.h"
#include "document/json_format.h"
#include "questions/calibration_request.h"
#include "reports/calibration_chart.h"
#include "reports/calibration_report.h"

namespace {

using calibration_test::csv_of;
using calibration_test::synthetic;
using calibration_test::Truth;
using testing::HasSubstr;
using vorn::studio::CalibrationError;
using vorn::studio::EstimationOptions;

// The true demands and the way to draw data from them. `background` says whether the fit looks for
// a background term, and must agree with whether `truth` has one.
struct RecoveryCase {
  const char *name;
  Truth truth;
  std::size_t intervals;
  double noise;
  bool background;
};

// The truths are listed as classes, stations, demands by station then class, background, servers
// and throughput ranges. The busiest possible load stays below each station's servers, so clamping
// at the top does not bend the data: in the second case Disk reaches at most 0.05 + 0.01*10 +
// 0.06*10 = 0.75 of 1.
const RecoveryCase kRecoveries[] = {
    {"one class by the demand law",
     {{"web"}, {"CPU", "Disk", "Net"}, {{0.02}, {0.05}, {0.005}}, {}, {4, 1, 1}},
     200, 0.002, false},
    {"two classes and a background",
     {{"web", "batch"}, {"CPU", "Disk"}, {{0.03, 0.01}, {0.01, 0.06}}, {0.15, 0.05}, {2, 1}},
     400, 0.01, true},
    {"a class that never visits a station",
     {{"a", "b", "c"}, {"CPU", "Disk"}, {{0.02, 0.0, 0.01}, {0.015, 0.03, 0.0}}, {}, {1, 1},
      {{1, 8}, {1, 6}, {2, 9}}},
     300, 0.005, false},
};

class Recovery : public testing::TestWithParam<RecoveryCase> {};

// Every demand within four standard errors of the truth, the truth inside
// most of the 95 % intervals, and the standard errors the size the noise
// gives (not 0, not inflated).
TEST_P(Recovery, DemandsWithinTheirIntervals) {
  // The seed is fixed, but the standard leaves the algorithms of its distributions open, so the
  // drawn figures can differ between standard libraries. The bounds below are loose enough not to
  // rest on particular draws.
  const RecoveryCase &c = GetParam();
  const vorn::studio::Measurements data = synthetic(c.truth, c.intervals, c.noise, 11);
  EstimationOptions options;
  options.background = c.background;
  const vorn::studio::Calibration cal = vorn::studio::estimate_demands(data, options);
  // The demand law serves only one class without a background; a second class or a background term
  // calls for least squares.
  EXPECT_EQ(cal.method, c.truth.classes.size() == 1 && !c.background
                            ? vorn::studio::EstimationMethod::DemandLaw
                            : vorn::studio::EstimationMethod::LeastSquares);
  std::size_t inside = 0, all = 0;
  // Checks one estimate against its truth and counts whether the interval holds it. A miss is not
  // a failure here, since a 95 % interval is expected to miss now and then; the count is judged
  // once at the end.
  const auto check = [&](const vorn::studio::Estimate &e, double truth, const std::string &what) {
    EXPECT_GE(e.value, 0) << what;
    EXPECT_LE(std::abs(e.value - truth), 4 * e.standard_error) << what;
    EXPECT_GT(e.standard_error, 0) << what;
    EXPECT_LT(e.standard_error, 20 * c.noise) << what;
    EXPECT_LE(e.lower, e.upper) << what;
    inside += e.lower <= truth && truth <= e.upper;
    all++;
  };
  for (std::size_t k = 0; k < cal.stations.size(); k++) {
    for (std::size_t j = 0; j < c.truth.classes.size(); j++)
      check(cal.stations[k].demands[j], c.truth.demands[k][j],
            cal.stations[k].name + "/" + c.truth.classes[j]);
    // This must be an ASSERT, because the next line dereferences the optional.
    ASSERT_EQ(cal.stations[k].background.has_value(), c.background);
    if (c.background) check(*cal.stations[k].background, c.truth.background[k], cal.stations[k].name);
  }
  // One miss is allowed per case: 2 of the first case's 3 estimates must be inside, and 5 of 6 in
  // the others, where each of two stations has three unknowns.
  EXPECT_GE(inside, all - 1) << inside << " of " << all << " intervals hold the truth";
}

// Only spaces are replaced, so a case name may hold nothing but letters, digits, underscores and
// spaces.
INSTANTIATE_TEST_SUITE_P(Synthetic, Recovery, testing::ValuesIn(kRecoveries),
                         [](const auto &info) {
                           std::string n = info.param.name;
                           std::replace(n.begin(), n.end(), ' ', '_');
                           return n;
                         });

// Shared by the tests below. With the default throughputs of 1 to 10 the loads peak at 0.4 on CPU
// and 0.7 on Disk, under the one server each has.
const Truth kTwoClasses{{"web", "batch"}, {"CPU", "Disk"}, {{0.03, 0.01}, {0.01, 0.06}}, {}, {1, 1}};

// Four times the intervals, half the standard error: the resampling sees
// the data's own spread.
TEST(Calibration, StandardErrorsShrinkWithTheSquareRootOfTheIntervals) {
  // With one seed the shorter data set is the beginning of the longer one, so the two errors
  // differ by the added intervals and not by unrelated draws.
  const auto se = [](std::size_t n) {
    return vorn::studio::estimate_demands(synthetic(kTwoClasses, n, 0.01, 5), {})
        .stations[0].demands[0].standard_error;
  };
  // The square-root law gives sqrt(400/1600) = 0.5. The band around it leaves room for the scatter
  // of a resampled standard error.
  const double ratio = se(1600) / se(400);
  EXPECT_GT(ratio, 0.35);
  EXPECT_LT(ratio, 0.7);
}

// The comparisons are exact, so results must not depend on how resamples are shared among threads
// or in which order they finish. Another seed changes only the resampling: the demand stays the
// same to the last bit while its standard error moves.
TEST(Calibration, SameSeedSameIntervalsWhateverTheThreads) {
  const vorn::studio::Measurements data = synthetic(kTwoClasses, 500, 0.01, 3);
  EstimationOptions one, many, other;
  one.jobs = 1;
  many.jobs = 7;
  other.seed = 2;
  const vorn::studio::Calibration a = vorn::studio::estimate_demands(data, one), b = vorn::studio::estimate_demands(data, many),
                          c = vorn::studio::estimate_demands(data, other);
  const vorn::studio::Estimate &x = a.stations[1].demands[1], &y = b.stations[1].demands[1],
                       &z = c.stations[1].demands[1];
  EXPECT_EQ(x.value, y.value);
  EXPECT_EQ(x.standard_error, y.standard_error);
  EXPECT_EQ(x.lower, y.lower);
  EXPECT_EQ(x.value, z.value);
  EXPECT_NE(x.standard_error, z.standard_error);
}

// The demand law is a ratio of sums, not a regression through the origin.
TEST(Calibration, OneClassTakesTheDemandLawOverAllIntervals) {
  vorn::studio::Measurements m;
  m.source = "m.csv";
  m.labels = {"1", "2", "3"};
  m.classes.push_back({"web", {1, 2, 5}, {}, {}, {}});
  m.stations.push_back({"CPU", 1, {0.2, 0.3, 0.5}});
  const vorn::studio::Calibration cal = vorn::studio::estimate_demands(m, {});
  // The sums are 0.2+0.3+0.5 = 1 busy server over 1+2+5 = 8 jobs, which is 0.125. A regression
  // through the origin would give (0.2+0.6+2.5)/(1+4+25) = 0.11, so the two methods cannot be
  // mistaken for each other.
  EXPECT_DOUBLE_EQ(cal.stations[0].demands[0].value, 1.0 / 8);
}

// A resample may draw only intervals where a class did no work; its fit
// is flat along that class's demand, which the solver must take.
TEST(Calibration, ResamplesWithoutAClassAtWorkStillFit) {
  vorn::studio::Measurements m;
  m.source = "m.csv";
  m.labels = {"1", "2"};
  // The first interval has only b at work, which fixes b's demand at 0.5; the second then leaves
  // (0.9-0.5)/2 = 0.2 for a. A resample that draws the first interval twice holds nothing about a.
  m.classes.push_back({"a", {0, 2}, {}, {}, {}});
  m.classes.push_back({"b", {1, 1}, {}, {}, {}});
  m.stations.push_back({"CPU", 1, {0.5, 0.9}});
  const vorn::studio::Calibration cal = vorn::studio::estimate_demands(m, {});
  EXPECT_DOUBLE_EQ(cal.stations[0].demands[0].value, 0.2);
  EXPECT_DOUBLE_EQ(cal.stations[0].demands[1].value, 0.5);
  // The full number of resamples is reported, so the degenerate ones are fitted and counted
  // instead of dropped.
  EXPECT_EQ(cal.resamples, 200u);
}

// `data` is a function so that each case builds its measurements when its test runs, and can alter
// them first.
struct RefusalCase {
  const char *name;
  std::function<vorn::studio::Measurements()> data;
  bool background;
  std::string message;  // all of it when it begins with the source, else a part
};

// Only the throughputs are rewritten; the busy figures still come from the original draws. Exact
// doubling makes the two classes' columns proportional.
vorn::studio::Measurements moving_together() {
  vorn::studio::Measurements m = synthetic(kTwoClasses, 50, 0.01, 1);
  for (std::size_t t = 0; t < 50; t++) m.classes[1].throughput[t] = 2 * m.classes[0].throughput[t];
  return m;
}

// Adds 0, 0.999 and 1.998 in turn to the doubled throughput. Against a spread of 2 to 20 this
// brings the correlation down only to about 0.99: enough to fit, but close enough to warn.
vorn::studio::Measurements nearly_together() {
  vorn::studio::Measurements m = synthetic(kTwoClasses, 50, 0.01, 1);
  for (std::size_t t = 0; t < 50; t++)
    m.classes[1].throughput[t] = 2 * m.classes[0].throughput[t] + 0.999 * (t % 3);
  return m;
}

const RefusalCase kRefusals[] = {
    {"throughputs in proportion", moving_together, false,
     "synthetic.csv: X(web) moves with X(batch) (correlation 1): the data cannot separate their "
     "demands; measure intervals where their mix varies, or merge the two classes"},
    {"fewer intervals than unknowns", [] { return synthetic(kTwoClasses, 2, 0.01, 1); }, true,
     "synthetic.csv: 2 intervals for 3 unknowns per station (2 classes and a background term): "
     "calibration needs at least as many intervals as unknowns, and many more to be sure of them"},
    {"a constant throughput and a background",
     [] {
       // A constant throughput is proportional to the constant column of the background term, so
       // the fit could shift load freely between the two. Without a background the same data would
       // not have this ambiguity.
       vorn::studio::Measurements m = synthetic(kTwoClasses, 40, 0.01, 1);
       std::fill(m.classes[0].throughput.begin(), m.classes[0].throughput.end(), 3.0);
       return m;
     },
     true, "X(web) is the same in every interval: its demands cannot be told from the background"},
    {"a class never at work",
     [] {
       // A column of zeros leaves the class's demands without any effect on the busy figures.
       vorn::studio::Measurements m = synthetic(kTwoClasses, 40, 0.01, 1);
       std::fill(m.classes[1].throughput.begin(), m.classes[1].throughput.end(), 0.0);
       return m;
     },
     false, "synthetic.csv: X(batch) is 0 in every interval: nothing shows its demands"},
    {"a closed class without its response time",
     [] {
       // A population marks the class as closed, and its think time follows from N, X and R
       // together, so N alone is not enough.
       vorn::studio::Measurements m = synthetic(kTwoClasses, 40, 0.01, 1);
       m.classes[1].population = std::vector<double>(40, 5.0);
       return m;
     },
     false, "N(batch) without R(batch)"},
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, SaysWhatTheDataCannotShow) {
  const RefusalCase &c = GetParam();
  EstimationOptions options;
  options.background = c.background;
  try {
    vorn::studio::estimate_demands(c.data(), options);
    FAIL() << "not refused";
  } catch (const CalibrationError &e) {
    // The prefix decides how strict the check is: a message that begins with the source is
    // compared whole, the others only as a part of what was thrown.
    if (c.message.rfind("synthetic.csv", 0) == 0) EXPECT_EQ(e.what(), c.message);
    else EXPECT_THAT(e.what(), HasSubstr(c.message));
  }
}

INSTANTIATE_TEST_SUITE_P(Data, Refusal, testing::ValuesIn(kRefusals), [](const auto &info) {
  std::string n = info.param.name;
  std::replace(n.begin(), n.end(), ' ', '_');
  return n;
});

TEST(Calibration, WarnsOfClassesPoorlySeparatedAndOfFewIntervals) {
  const vorn::studio::Calibration cal = vorn::studio::estimate_demands(nearly_together(), {});
  // Only the leading digits of the correlation are matched, since its exact value depends on the
  // draws.
  EXPECT_THAT(cal.warnings,
              testing::Contains(HasSubstr("moves with X(web) (correlation 0.9")));
  EXPECT_THAT(cal.warnings, testing::Contains(HasSubstr("its demands are poorly separated")));
  const vorn::studio::Calibration short_one =
      vorn::studio::estimate_demands(synthetic(kTwoClasses, 9, 0.01, 4), {});
  // ElementsAre allows no second warning: nine intervals are few, but independent throughputs must
  // not also be called poorly separated.
  EXPECT_THAT(short_one.warnings,
              testing::ElementsAre("only 9 intervals for 2 unknowns per station (2 classes): "
                                   "the demands' intervals are rough"));
  // Plenty of well-mixed data must give no warning at all, which keeps the thresholds from being
  // set too eagerly.
  EXPECT_TRUE(vorn::studio::estimate_demands(synthetic(kTwoClasses, 400, 0.01, 4), {}).warnings.empty());
}

// ---- the CSV reader --------------------------------------------------------

const std::string kHeader = "interval,X(web),R(web),U(CPU),busy(Disk),servers(Disk)\n";

// `message` is the complete text of the refusal, source name included.
struct ReadCase {
  const char *name;
  std::string text;
  std::string message;
};

// Row 1 is the header, so the line labelled a is row 2 and b is row 3. Several cases put a good
// row before the bad one to show that the row is really counted. U(S) is limited to 1 whatever the
// servers, while busy(S) is limited by the servers column: 2.5 is refused only because Disk has 2.
const ReadCase kReadRefusals[] = {
    {"not a number", kHeader + "a,1,0.1,0.5,0.2,2\nb,1,0.1,abc,0.2,2\n",
     "m.csv: row 3, column U(CPU): \"abc\" is not a finite number"},
    {"a number with more after it", kHeader + "a,1.5x,0.1,0.5,0.2,2\n",
     "m.csv: row 2, column X(web): \"1.5x\" is not a finite number"},
    {"not finite", kHeader + "a,1,inf,0.5,0.2,2\n",
     "m.csv: row 2, column R(web): \"inf\" is not a finite number"},
    {"empty", kHeader + "a,1,0.1,,0.2,2\n",
     "m.csv: row 2, column U(CPU): empty; every interval needs each of its figures"},
    {"negative", kHeader + "a,1,0.1,-0.5,0.2,2\n", "m.csv: row 2, column U(CPU): -0.5 is negative"},
    {"over-full per server", kHeader + "a,1,0.1,1.25,0.2,2\n",
     "m.csv: row 2, column U(CPU): 1.25 is above 1: U(S) is per server, from 0 to 1 (busy(S) "
     "counts busy servers)"},
    {"more busy servers than servers", kHeader + "a,1,0.1,0.5,0.2,2\nb,1,0.1,0.5,2.5,2\n",
     "m.csv: row 3, column busy(Disk): 2.5 is above the station's 2 servers"},
    {"servers that change", kHeader + "a,1,0.1,0.5,0.2,2\nb,1,0.1,0.5,0.2,3\n",
     "m.csv: row 3, column servers(Disk): 3 differs from the 2 of the rows before; a station "
     "keeps one count"},
    {"too few fields", kHeader + "a,1,0.1,0.5,0.2\n", "m.csv: row 2: 5 fields, and the header has 6"},
    {"a quote out of place", kHeader + "a,1,0.1,0.5,0.2,2\nb,1\"2,0.1,0.5,0.2,2\n",
     "m.csv: row 3: a quote out of place (a quoted field is quoted whole, a quote inside it "
     "doubled)"},
    {"a missing throughput", "R(web),U(CPU)\n0.1,0.5\n",
     "m.csv: no column X(web): class web needs its throughput"},
    {"an unknown column", "X(web),U(CPU),memory\n1,0.5,3\n",
     "m.csv: row 1, column 3 \"memory\": not a column of monitoring data; the columns are " +
         std::string(vorn::studio::kMeasurementColumns)},
    {"a station without its utilization", "X(web),servers(CPU)\n1,2\n",
     "m.csv: station CPU needs a column U(CPU) or busy(CPU)"},
    {"only a header", kHeader, "m.csv: no intervals: only the header row"},
};

class ReadRefusal : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadRefusal, NamesTheRowAndColumn) {
  try {
    vorn::studio::parse_measurements(GetParam().text, "m.csv");
    FAIL() << "not refused";
  } catch (const CalibrationError &e) {
    EXPECT_EQ(e.what(), GetParam().message);
  }
}

// These names hold hyphens as well as spaces, so everything that is not a letter or digit becomes
// an underscore.
INSTANTIATE_TEST_SUITE_P(Csv, ReadRefusal, testing::ValuesIn(kReadRefusals), [](const auto &info) {
  std::string n = info.param.name;
  std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return n;
});

// What spreadsheets write: a byte-order mark, CRLF, quoted names with
// commas and doubled quotes; per-server utilizations made busy servers.
TEST(MeasurementsCsv, ReadsWhatSpreadsheetsWrite) {
  // The byte-order mark must not become part of the first column's name. A hex escape in C++ takes
  // as many hex digits as follow, so "\xBF" ends properly here only because "i" is not one; a
  // header starting with a to f would need a split string.
  const std::string text =
      "\xEF\xBB\xBFinterval,\"X(web, \"\"eu\"\")\",U(CPU),servers(CPU),U(Disk)\r\n"
      "\"10:00, Mon\",2.5,0.5,4,0.25\r\n"
      "10:05,3,0.75,4,0.5\r\n";
  const vorn::studio::Measurements m = vorn::studio::parse_measurements(text, "m.csv");
  ASSERT_EQ(m.intervals(), 2u);
  EXPECT_EQ(m.labels[0], "10:00, Mon");
  ASSERT_EQ(m.classes.size(), 1u);
  EXPECT_EQ(m.classes[0].name, "web, \"eu\"");
  EXPECT_EQ(m.classes[0].throughput, (std::vector<double>{2.5, 3}));
  ASSERT_EQ(m.stations.size(), 2u);
  EXPECT_EQ(m.stations[0].servers, 4);
  // U(CPU) is per server, so with 4 servers 0.5 and 0.75 become 2 and 3 busy servers.
  EXPECT_EQ(m.stations[0].busy, (std::vector<double>{2, 3}));
  // Disk has no servers column and counts as one server, which leaves its figures as they were.
  EXPECT_EQ(m.stations[1].busy, (std::vector<double>{0.25, 0.5}));
}

TEST(MeasurementsCsv, TakesTheStationsAndClassesSelected) {
  const std::string text = "X(a),X(b),U(CPU),U(Memory)\n1,2,0.5,0.9\n";
  // The selection lists stations first, then classes. Columns left out, here X(a) and U(Memory),
  // are dropped from the result.
  const vorn::studio::Measurements m = vorn::studio::parse_measurements(text, "m.csv", {{"CPU"}, {"b"}});
  ASSERT_EQ(m.stations.size(), 1u);
  EXPECT_EQ(m.stations[0].name, "CPU");
  ASSERT_EQ(m.classes.size(), 1u);
  EXPECT_EQ(m.classes[0].throughput, std::vector<double>{2});
  // Without an interval column the label is the row number, and the first row after the header is
  // row 2.
  EXPECT_EQ(m.labels, std::vector<std::string>{"2"});
  try {
    vorn::studio::parse_measurements(text, "m.csv", {{"Net"}, {}});
    FAIL();
  } catch (const CalibrationError &e) {
    EXPECT_STREQ(e.what(), "m.csv: no station \"Net\" among the columns");
  }
}

TEST(MeasurementsCsv, DataFrameRowsCountFromZero) {
  try {
    // The last argument is the number given to the first data row. Starting from 0, the faulty
    // second row is row 1, where the default count would call it row 3.
    vorn::studio::parse_measurements("X(a),U(CPU)\n1,0.5\n1,x\n", "DataFrame", {}, {0});
    FAIL();
  } catch (const CalibrationError &e) {
    EXPECT_STREQ(e.what(), "DataFrame: row 1, column U(CPU): \"x\" is not a finite number");
  }
}

// ---- the model, its validation and chart ----------------------------------

// Measured at an open model's own figures, with no noise: the calibrated
// model predicts every interval; one interval's utilization made half again
// as large is the one named.
TEST(Validation, ModelOfExactDataPredictsEveryIntervalAndNamesTheOneChanged) {
  vorn::studio::Measurements data = synthetic(kTwoClasses, 30, 0.0, 9);
  // Halving the busy figures halves the demands the fit finds, so CPU peaks at 0.2 and Disk at
  // 0.35. That leaves room to raise an interval without going past the server.
  for (auto &s : data.stations) std::transform(s.busy.begin(), s.busy.end(), s.busy.begin(), [](double b) { return b * 0.5; });
  // Changed before the fit, so the CPU demands are pulled a little by this interval; the other 29
  // must still stay within the threshold.
  data.stations[0].busy[7] *= 1.5;
  vorn::studio::EstimationOptions options;
  // Validation needs only the demands themselves, so the resampling for their intervals is
  // switched off.
  options.resamples = 0;
  const vorn::studio::Calibration cal = vorn::studio::estimate_demands(data, options);
  const vorn::studio::ModelFile model = vorn::studio::calibrated_model(cal, "m");
  const vorn::studio::Validation v = vorn::studio::validate_model(model, data, {0.1, 2});
  EXPECT_EQ(v.past, std::vector<std::size_t>{7});
  EXPECT_EQ(v.utilization[0].largest_at, 7u);
  EXPECT_EQ(v.utilization[1].counted, 30u);
  // Disk was left untouched and is fitted exactly, so only rounding remains; the change on CPU
  // must not leak into it.
  EXPECT_LT(v.utilization[1].largest, 1e-9);
  // No response times were measured, so there is nothing to compare for them.
  EXPECT_EQ(v.response[0].counted, 0u);
  EXPECT_EQ(v.refused, 0u);
}

TEST(Validation, AnIntervalTheSolverRefusesIsNamed) {
  vorn::studio::Measurements data = synthetic(kTwoClasses, 20, 0.0, 9);
  for (auto &s : data.stations) std::transform(s.busy.begin(), s.busy.end(), s.busy.begin(), [](double b) { return b * 0.5; });
  vorn::studio::EstimationOptions options;
  options.resamples = 0;
  const vorn::studio::Calibration cal = vorn::studio::estimate_demands(data, options);
  // Changed after the fit, so the demands stay exact. Batch's halved demand of 0.03 on Disk gives
  // 40*0.03 = 1.2 busy servers, more than the one there is, even before web's share.
  data.classes[1].throughput[4] = 40;  // the disk past saturation at that load
  const vorn::studio::Validation v = vorn::studio::validate_model(vorn::studio::calibrated_model(cal, "m"), data, {});
  EXPECT_EQ(v.refused, 1u);
  // A refused interval counts as past the threshold too, although it has no error to measure.
  EXPECT_THAT(v.past, testing::Contains(4u));
  EXPECT_THAT(v.intervals[4].refusal, HasSubstr("Disk"));
  // The refusal costs the interval all its predictions, so CPU is NaN as well even though Disk is
  // the station that saturates.
  EXPECT_TRUE(std::isnan(v.intervals[4].utilization[0]));
}

// Closed classes take their think time from the response-time law and a
// whole population; the model file reads back as written.
TEST(CalibratedModel, ClosedClassesThinkByTheResponseTimeLawAndReadBack) {
  const std::string text =
      "X(users),R(users),N(users),X(api),busy(CPU),servers(CPU),U(Disk)\n"
      "2,1,10.5,5,1.0,2,0.5\n"
      "1,2,5.5,4,0.6,2,0.3\n"
      "3,1,12,6,1.4,2,0.7\n"
      "2,1.5,9,7,1.3,2,0.55\n";
  vorn::studio::CalibrationRequest request;
  request.estimation.background = true;
  request.estimation.resamples = 0;
  // Validation is optional in the request; resetting it leaves only the calibration and the model
  // to be made.
  request.validation.reset();
  const vorn::studio::CalibrationAnswer answer = vorn::studio::calibrate(text, "data/m.csv", request);
  const vorn::studio::CalibratedClass &users = answer.calibration.classes[0];
  EXPECT_TRUE(users.closed);
  // (10.5 - 2) + (5.5 - 2) + (12 - 3) + (9 - 3) over 8 jobs done.
  EXPECT_DOUBLE_EQ(users.think_time, 27.0 / 8);
  // The mean of the measured populations is (10.5+5.5+12+9)/4 = 9.25. The calibration keeps the
  // fraction, and the model below takes the whole number 9.
  EXPECT_DOUBLE_EQ(users.population, 9.25);
  const vorn::studio::ModelFile &model = answer.model;
  EXPECT_EQ(model.name, "m");
  EXPECT_EQ(model.classes[0].population, 9);
  EXPECT_FALSE(model.classes[1].kind == vorn::ClassKind::Closed);
  // The class without a population is open and arrives at its mean throughput, (5+4+6+7)/4 = 5.5.
  EXPECT_DOUBLE_EQ(model.classes[1].arrival_rate, 5.5);
  EXPECT_EQ(model.stations[0].servers, 2);
  EXPECT_EQ(model.stations[0].kind, vorn::StationKind::MultiServer);
  // Whether the fitted background becomes a class of its own is left to the calibration; the bool
  // adds 0 or 1 to the two measured classes.
  const bool background = vorn::studio::has_background_class(answer.calibration);
  EXPECT_EQ(model.classes.size(), 2u + background);
  const std::string json = vorn::studio::model_file_json(model);
  // Writing, reading and writing again must give the same text, so any field lost or rounded on
  // the way shows as a difference.
  EXPECT_EQ(vorn::studio::model_file_json(vorn::studio::parse_model(json, "m.json")), json);
  EXPECT_NO_THROW(vorn::solve(vorn::studio::to_model(model)));
}

TEST(CalibratedModel, RefusesAClassNamedAsTheBackground) {
  const Truth truth{{"background", "b"}, {"CPU"}, {{0.03, 0.01}}, {0.2}, {1}};
  vorn::studio::EstimationOptions options;
  options.background = true;
  options.resamples = 0;
  // The estimate itself accepts the name and stands outside the EXPECT_THROW; it is building the
  // model that must refuse, where the background term would need the same name.
  const vorn::studio::Calibration cal = vorn::studio::estimate_demands(synthetic(truth, 50, 0.001, 1), options);
  EXPECT_THROW(vorn::studio::calibrated_model(cal, "m"), CalibrationError);
}

// The chart's series hold one point per interval drawn, the marks are the
// intervals past the threshold, and a long export is thinned to the cap.
TEST(CalibrationChart, SeriesAndMarksAreTheValidations) {
  // The two sizes lie on either side of the chart's cap, so one run draws every interval and the
  // other is thinned.
  for (const std::size_t intervals : {40u, 2500u}) {
    vorn::studio::Measurements data = synthetic(kTwoClasses, intervals, 0.002, 9);
    for (auto &s : data.stations) std::transform(s.busy.begin(), s.busy.end(), s.busy.begin(), [](double b) { return b * 0.5; });
    data.classes[0].response = std::vector<double>(intervals, 0.05);
    // Doubling Disk in interval 3 gives at least one interval past the threshold, at no more than
    // 0.7 of the server.
    data.stations[1].busy[3] *= 2;
    vorn::studio::EstimationOptions options;
    options.resamples = 0;
    const vorn::studio::Calibration cal = vorn::studio::estimate_demands(data, options);
    const vorn::studio::Validation v = vorn::studio::validate_model(vorn::studio::calibrated_model(cal, "m"), data, {0.1, 2});
    const std::string svg = vorn::studio::calibration_svg({data, cal, &v});
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(svg.c_str())) << svg.substr(0, 200);
    // Finds an element by its id anywhere in the document. The result is a null node when there is
    // none, and that tests as false.
    const auto by_id = [&](const std::string &id) {
      return doc.find_node([&](pugi::xml_node n) { return id == n.attribute("id").value(); });
    };
    ASSERT_TRUE(by_id("utilization-panel"));
    ASSERT_TRUE(by_id("response-panel"));
    // Thinning keeps intervals 0, 3, ..., 2499, which is (2500+2)/3 = 834 points in integer
    // division.
    const std::size_t drawn = intervals <= vorn::studio::kChartIntervals
                                  ? intervals
                                  : (intervals + 2) / 3;  // every third of 2500
    for (const char *id : {"utilization-measured-0", "utilization-predicted-1", "response-measured-0",
                           "response-predicted-0"}) {
      const pugi::xml_node series = by_id(id);
      ASSERT_TRUE(series) << id;
      // Points are written as "x,y" pairs parted by spaces, and counted over all polylines because
      // a series may be split into several.
      std::size_t points = 0;
      for (pugi::xml_node line : series.children("polyline")) {
        std::istringstream in(line.attribute("points").value());
        std::string pair;
        while (in >> pair) points++;
      }
      EXPECT_EQ(points, drawn) << id;
    }
    EXPECT_FALSE(by_id("response-measured-1"));  // batch's response time was not measured
    std::vector<std::string> marks;
    for (pugi::xml_node line : by_id("utilization-past").children("line"))
      marks.push_back(line.attribute("id").value());
    std::vector<std::string> expected;
    // The marks have a cap of their own and follow the order of v.past, named by interval index
    // and not by position in the chart.
    for (std::size_t i = 0; i < v.past.size() && i < vorn::studio::kChartPastMarks; i++)
      expected.push_back("utilization-past-" + std::to_string(v.past[i]));
    EXPECT_EQ(marks, expected);
    // Guards the comparison above, which would also pass if both lists were empty.
    EXPECT_THAT(expected, testing::Contains("utilization-past-3"));
  }
}

}  // namespace
