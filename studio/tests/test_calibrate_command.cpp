// vorn calibrate: refused data leave every output unwritten, the model
// written is one the other commands take, and the report and chart come
// where they are asked for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_support.h"

namespace {

using cli_test::example;
using cli_test::ScratchDir;
using cli_test::slurp;
using cli_test::vorn;
using cli_test::write_text;
using testing::HasSubstr;

// One class and two stations over five intervals, with no servers columns. The demand law gives
// CPU (0.10+0.21+0.29+0.41+0.50)/15, about 0.101, and Disk 2.99/15, about 0.199, so both stay well
// short of full at the throughputs listed.
const std::string kGood =
    "X(web),U(CPU),U(Disk)\n1,0.10,0.21\n2,0.21,0.39\n3,0.29,0.61\n4,0.41,0.79\n5,0.50,0.99\n";

struct Broken {
  const char *name;
  std::string data;
  std::string message;
};

// Rows count from the header as row 1, so a fault in the second data row is reported as row 3. The
// last case keeps X(b) at exactly twice X(a), which gives the correlation of 1 in its message.
const Broken kBroken[] = {
    {"a non-number", "X(web),U(CPU)\n1,0.1\n2,x\n",
     "vorn: m.csv: row 3, column U(CPU): \"x\" is not a finite number\n"},
    {"an over-full station", "X(web),U(CPU)\n1,0.1\n2,1.5\n",
     "vorn: m.csv: row 3, column U(CPU): 1.5 is above 1: U(S) is per server, from 0 to 1 "
     "(busy(S) counts busy servers)\n"},
    {"a missing column", "R(web),U(CPU)\n1,0.1\n",
     "vorn: m.csv: no column X(web): class web needs its throughput\n"},
    {"collinear classes", "X(a),X(b),U(CPU)\n1,2,0.1\n2,4,0.2\n3,6,0.3\n4,8,0.4\n",
     "vorn: m.csv: X(a) moves with X(b) (correlation 1): the data cannot separate their "
     "demands; measure intervals where their mix varies, or merge the two classes\n"},
};

class RefusedData : public testing::TestWithParam<Broken> {};

// All three outputs are asked for at once, so a file written before the data were checked would
// show up here. The model file exists beforehand to prove that a refusal does not truncate or
// replace it.
TEST_P(RefusedData, NothingIsWritten) {
  ScratchDir dir;
  write_text(dir.file("m.csv"), GetParam().data);
  write_text(dir.file("model.json"), "before");
  const cli_test::Outcome o =
      vorn({"calibrate", dir.file("m.csv"), "-o", dir.file("model.json"), "--svg",
            dir.file("chart.svg"), "--report", dir.file("report.txt")});
  EXPECT_EQ(o.status, 2);
  // The table writes the source as plain m.csv while the command prints the path it was given. The
  // first 11 characters, "vorn: " and "m.csv", are cut off and put back with the scratch
  // directory's path.
  EXPECT_EQ(o.err, "vorn: " + dir.file("m.csv") + GetParam().message.substr(11));
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(slurp(dir.file("model.json")), "before");
  // Listing the whole directory also catches leftovers under names the test does not know, such as
  // a temporary file.
  EXPECT_EQ(cli_test::entries(dir.file("")), (std::vector<std::string>{"m.csv", "model.json"}));
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, so "a non-number"
// becomes a_non_number. Two names that differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Command, RefusedData, testing::ValuesIn(kBroken), [](const auto &info) {
  std::string n = info.param.name;
  std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return n;
});

// The model solves, sizes and converts; as .jmva it reads back.
TEST(CalibrateCommand, WritesAModelTheOtherCommandsTake) {
  ScratchDir dir;
  write_text(dir.file("m.csv"), kGood);
  const cli_test::Outcome o = vorn({"calibrate", dir.file("m.csv"), "-o", dir.file("m.json"),
                                    "--format", "json", "--svg", dir.file("c.svg")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("\"method\": \"the service demand law\""));
  EXPECT_EQ(o.err, "");
  EXPECT_THAT(slurp(dir.file("c.svg")), HasSubstr("id=\"utilization-panel\""));
  EXPECT_EQ(vorn({"solve", dir.file("m.json")}).status, 0);
  EXPECT_EQ(vorn({"headroom", dir.file("m.json"), "--target", "U(CPU)<=0.7"}).status, 0);
  // With --report the report goes to the file, so standard output must stay empty.
  const cli_test::Outcome jmva = vorn({"calibrate", dir.file("m.csv"), "-o", dir.file("m.jmva"),
                                       "--report", dir.file("r.csv"), "-f", "csv"});
  ASSERT_EQ(jmva.status, 0) << jmva.err;
  EXPECT_EQ(jmva.out, "");
  EXPECT_THAT(slurp(dir.file("r.csv")), HasSubstr("part,station,class,interval,quantity,value\n"));
  EXPECT_EQ(vorn({"convert", dir.file("m.jmva"), dir.file("back.json")}).status, 0);
  // Equal solver output shows that the trip through .jmva and back loses nothing that solve
  // prints.
  EXPECT_EQ(vorn({"solve", dir.file("back.json")}).out, vorn({"solve", dir.file("m.json")}).out);
  EXPECT_THAT(slurp(dir.file("m.json")), HasSubstr("\"model\": \"m\""));
  // Data read from standard input have no file name to call the model after, so it is named
  // "calibrated".
  const cli_test::Outcome piped = cli_test::vorn_in_shell(
      "exec <" + dir.file("m.csv") + ";", {"calibrate", "-", "-o", dir.file("in.json")});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_THAT(piped.out, HasSubstr("Calibrated from standard input: 5 intervals"));
  EXPECT_THAT(slurp(dir.file("in.json")), HasSubstr("\"model\": \"calibrated\""));
}

TEST(CalibrateCommand, RefusesAChartWithoutValidationAndTheDataAsOutput) {
  ScratchDir dir;
  write_text(dir.file("m.csv"), kGood);
  EXPECT_EQ(vorn({"calibrate", dir.file("m.csv"), "-o", dir.file("m.json"), "--no-validation",
                  "--svg", dir.file("c.svg")})
                .err,
            "vorn: --svg charts the validation; leave out --no-validation\n");
  // The output names the input itself; the two checks below prove the data survive and that
  // neither call left a chart or a model behind.
  EXPECT_EQ(vorn({"calibrate", dir.file("m.csv"), "-o", dir.file("m.csv")}).status, 2);
  EXPECT_EQ(slurp(dir.file("m.csv")), kGood);
  EXPECT_EQ(cli_test::entries(dir.file("")), std::vector<std::string>{"m.csv"});
}

}  // namespace
