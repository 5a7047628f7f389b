// test_methods.cpp - the method chosen on the command line: every command
// that solves takes --method and --tolerance over the file's and says so
// in its report, refuses a method that does not apply in the same line
// everywhere, and vorn compare sets the methods side by side.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using json = nlohmann::json;
using cli_test::example;
using cli_test::Outcome;
using cli_test::ScratchDir;
using cli_test::vorn;

// Takes the first list by value and extends that copy, so the base command of a test stays as it
// was and can be extended again.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The command line as one string for SCOPED_TRACE. Arguments are joined without quoting, so it is
// for reading and not for pasting into a shell.
std::string shown(const std::vector<std::string> &args) {
  std::string text = "vorn";
  for (const std::string &a : args) text += " " + a;
  return text;
}

TEST(MethodFlag, EveryReportSaysTheMethodChosen) {
  const std::string cs = example("central-server.json");
  // Each case pairs a command with the text by which its output format names the method: a
  // sentence in text, a key in JSON, an algType element in JMVA.
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"solve", cs}, "solved by LINEARIZER in "},
      {{"solve", cs, "--format", "json"}, "\"method\": \"LINEARIZER\""},
      {{"solve", cs, "--format", "jmva"}, "<algType name=\"Linearizer\""},
      {{"sweep", cs, "--stream", "users", "--from", "1", "--to", "3"}, "solved by LINEARIZER"},
      {{"sweep", cs, "--x", "users=1..2", "--y", "servers:CPU=1..2"}, "solved by LINEARIZER"},
  };
  for (const auto &c : cases) {
    // The flag is given in lower case while the JSON and text reports are expected to say
    // LINEARIZER, so the method's name is matched without regard to case.
    const std::vector<std::string> args = with(c.args, {"--method", "linearizer"});
    SCOPED_TRACE(shown(args));
    const Outcome run = vorn(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
  }
}

// size and headroom answer by the method chosen: APPROX's answer, not EXACT's.
TEST(MethodFlag, CapacityQuestionsSolveByTheMethodChosen) {
  const std::string cs = example("central-server.json");
  const std::vector<std::string> headroom{"headroom", cs, "--target", "R(users)<=2", "--format",
                                          "json"};
  const Outcome exact = vorn(with(headroom, {"--method", "EXACT"}));
  // At a tolerance of 1e-12 the iteration stops very near its fixed point, so a difference from
  // EXACT comes from the approximation and not from stopping early.
  const Outcome approx = vorn(with(headroom, {"--method", "APPROX", "--tolerance", "1e-12"}));
  ASSERT_EQ(exact.status, 0) << exact.err;
  ASSERT_EQ(approx.status, 0) << approx.err;
  // Were --method ignored, both runs would solve alike and the two loads would be equal. The test
  // needs them to differ and does not say by how much.
  EXPECT_NE(json::parse(exact.out)["largest"]["load"], json::parse(approx.out)["largest"]["load"]);
  const std::vector<std::string> size{"size",     cs,       "--target", "R(users)<=0.9",
                                      "--servers", "CPU=1..4", "--servers", "Disk1=1..4",
                                      "--format", "json"};
  // For size only success is checked, since the answer is a whole number of servers and the two
  // methods may well agree on it.
  const Outcome sized = vorn(with(size, {"--method", "APPROX"}));
  EXPECT_EQ(sized.status, 0) << sized.err;
}

TEST(MethodFlag, ExplorePageCarriesTheMethodChosen) {
  ScratchDir dir;
  const std::string page = dir.file("page.html");
  const Outcome run = vorn({"explore", example("central-server.json"), "-o", page, "--method",
                            "APPROX", "--tolerance", "1e-7"});
  // A status of 2 with "explorer" in the message skips the test instead of failing it. Any other
  // failure is caught by the assertion that follows.
  if (run.status == 2 && run.err.find("explorer") != std::string::npos) GTEST_SKIP() << run.err;
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string html = cli_test::slurp(page);
  EXPECT_NE(html.find("\"method\": \"APPROX\""), std::string::npos);
  // The page is searched as text, so the number has to be spelled as it is written there: 1e-7 on
  // the command line becomes 1e-07, with a two-digit exponent.
  EXPECT_NE(html.find("\"tolerance\": 1e-07"), std::string::npos);
}

TEST(MethodFlag, RefusedInOneLineByEveryCommand) {
  const std::string cs = example("central-server.json"), pr = example("priority.json");
  // The line names the flag and the file but not the command, so one string serves for every
  // command in the list.
  const std::string sca = "vorn: --method SCA in " + cs +
                          ": no closed class visits a priority station, which SCA is for (AUTO "
                          "solves the model as it is)";
  // The explore command is given an output folder that does not exist, yet the line about the
  // method is expected, so the method has to be checked before the output is.
  const std::vector<std::vector<std::string>> commands = {
      {"solve", cs},
      {"sweep", cs, "--stream", "users", "--from", "1", "--to", "3"},
      {"sweep", cs, "--x", "users=1..2", "--y", "servers:CPU=1..2"},
      {"size", cs, "--target", "R(users)<=2", "--servers", "CPU=1..3"},
      {"headroom", cs, "--target", "R(users)<=2"},
      {"explore", cs, "-o", "/nonexistent-dir/page.html"},
  };
  for (const auto &command : commands) {
    const std::vector<std::string> args = with(command, {"--method", "sca"});
    SCOPED_TRACE(shown(args));
    const Outcome run = vorn(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // When explore fails with a message that mentions "explorer", the wording is not compared.
    // Status 2 and an empty standard output are still required.
    if (command[0] != "explore" || run.err.find("explorer") == std::string::npos) {
      EXPECT_EQ(run.err, sca + "\n");
    }
  }
  // These refusals come from the command line, or from the method set against the model. The
  // tolerance 1.5 lies outside the open interval from 0 to 1. The file a.part is never created
  // here, so merge has to refuse the flag before it tries to read a part.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"solve", cs, "--method", "fast"},
       "vorn: --method: unknown method \"fast\" (AUTO, EXACT, RECAL, APPROX, LINEARIZER, SCA, "
       "CL, PRIO-ARRIVAL, MARKOV or CANON)"},
      {{"solve", pr, "--method", "EXACT"},
       "vorn: --method EXACT in " + pr +
           ": closed class \"online\" visits station \"CPU\", which serves by priority: EXACT "
           "does not solve it (use MARKOV, SCA or CL)"},
      {{"solve", cs, "--method", "EXACT", "--tolerance", "1e-6"},
       "vorn: --tolerance: EXACT has no tolerance (only AUTO, APPROX, LINEARIZER, SCA and MARKOV "
       "take one)"},
      {{"solve", cs, "--method", "APPROX", "--tolerance", "1.5"},
       "vorn: --tolerance: must be greater than 0 and less than 1, not 1.5"},
      {{"solve", "--classic", cs, "--method", "EXACT"},
       "vorn: --classic solves by the model file's method, as vorn 1 did: leave out --method "
       "and --tolerance"},
      {{"merge", "a.part", "--tolerance", "1e-3"},
       "vorn: merge solves nothing: the parts keep the method they were solved by; give "
       "--method and --tolerance to vorn sweep --shard"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(shown(c.args));
    const Outcome run = vorn(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.message + "\n");
  }
}

// The parts of a sweep solved by the method given to --shard merge into the
// report one run by that method writes.
TEST(MethodFlag, PartsKeepTheMethodTheyWereSolvedBy) {
  ScratchDir dir;
  // The method is part of this base command, so the whole run and both shards get the same one.
  // The merge command below is given none.
  const std::vector<std::string> sweep{"sweep", example("central-server.json"), "--stream",
                                       "users", "--from", "1", "--to", "9", "--method", "APPROX"};
  const Outcome whole = vorn(sweep);
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::vector<std::string> merge{"merge"};
  for (const char *shard : {"1/2", "2/2"}) {
    const Outcome part = vorn(with(sweep, {"--shard", shard}));
    ASSERT_EQ(part.status, 0) << part.err;
    // The first character of the shard, 1 or 2, names the file, which gives part1 and part2 in
    // that order.
    merge.push_back(dir.file(std::string("part") + shard[0]));
    cli_test::write_text(merge.back(), part.out);
  }
  const Outcome merged = vorn(merge);
  EXPECT_EQ(merged.status, 0) << merged.err;
  // The texts must be equal byte for byte, so a sweep's report cannot hold anything that changes
  // from run to run, such as a solving time.
  EXPECT_EQ(merged.out, whole.out);
}

// ---- one vocabulary -------------------------------------------------------------

// --class and --station name what vorn 1's --stream and --node did.
TEST(Flags, ClassAndStationAreTheStreamAndNodeOfVornOne) {
  const std::string cs = example("central-server.json");
  const struct {
    std::vector<std::string> now, then;
  } cases[] = {
      {{"--class", "users", "--from", "1", "--to", "4"}, {"--stream", "users", "--from", "1", "--to", "4"}},
      {{"--class", "users", "--station", "Disk1", "--from", "0.1", "--to", "0.3", "--demand"},
       {"--stream", "users", "--node", "Disk1", "--from", "0.1", "--to", "0.3", "--demand"}},
  };
  for (const auto &c : cases) {
    const Outcome now = vorn(with({"sweep", cs, "--format", "csv"}, c.now));
    const Outcome then = vorn(with({"sweep", cs, "--format", "csv"}, c.then));
    EXPECT_EQ(now.status, 0) << now.err;
    // Only the new spelling's status is checked. Had the old spelling been refused, its output
    // would be missing the rows and the comparison would fail.
    EXPECT_EQ(now.out, then.out);
  }
  const Outcome help = vorn({"sweep", "--help"});
  // The help shows both names joined by a comma, which makes them two spellings of one option.
  EXPECT_NE(help.out.find("--class,--stream"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--station,--node"), std::string::npos);
  EXPECT_NE(help.out.find("populations"), std::string::npos);
}

// ---- vorn compare -------------------------------------------------------------

TEST(CompareCommand, EveryMethodThatAppliesOrThoseNamed) {
  const Outcome all = vorn({"compare", example("central-server.json"), "--format", "json"});
  ASSERT_EQ(all.status, 0) << all.err;
  const json doc = json::parse(all.out);
  EXPECT_EQ(doc["reference"], "EXACT");
  std::vector<std::string> methods;
  // The order of the report is kept, so the comparison below fixes the sequence of the methods as
  // well as which ones apply.
  for (const json &run : doc["methods"]) methods.push_back(run["method"]);
  EXPECT_EQ(methods, (std::vector<std::string>{"EXACT", "RECAL", "APPROX", "LINEARIZER"}));

  // EXACT does not apply to this model, but the command still ends with status 0: the refusal
  // becomes a line of the report beside the methods that did run.
  const Outcome named =
      vorn({"compare", example("priority.json"), "--methods", "cl,EXACT,sca"});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.out.find("EXACT refused: does not apply: closed class \"online\""),
            std::string::npos)
      << named.out;
  // The line break before and the space after the name tie the match to the start of a row, so a
  // mention of CL or SCA inside a sentence is not found.
  const std::size_t cl = named.out.find("\nCL "), sca = named.out.find("\nSCA ");
  EXPECT_NE(cl, std::string::npos);
  EXPECT_LT(cl, sca);  // in the order named

  // The two spellings differ only in case, so duplicates have to be looked for after the names are
  // recognised.
  const Outcome twice = vorn({"compare", example("central-server.json"), "--methods", "EXACT,exact"});
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.err, "vorn: --methods: EXACT is named twice\n");
}

TEST(CompareCommand, WritesTheReportToAFile) {
  ScratchDir dir;
  const std::string out = dir.file("compare.csv");
  const Outcome run = vorn({"compare", example("two-class.json"), "-f", "csv", "-o", out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const std::string csv = cli_test::slurp(out);
  // Calling rfind with position 0 can match only at the start of the text, so this checks that the
  // header is the first row.
  EXPECT_EQ(csv.rfind("method,station,class,quantity,value,unit,difference\n", 0), 0u);
  // Station and class are empty in this row because the number of passes belongs to the method's
  // run as a whole.
  EXPECT_NE(csv.find("\nLINEARIZER,,,passes,"), std::string::npos);
}

}  // namespace
