// test_io.cpp - the `vorn` command's file handling: bounded reads, the JSON
// nesting guard, output files that are complete or absent, and telling
// whether two paths name one file; then the command itself against endless
// and deeply nested input, memory and file size limits, and a chart aimed
// at the model file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli_support.h"
#include "io/io.h"

namespace {

using cli_test::entries;
using cli_test::Outcome;
using cli_test::ScratchDir;
using cli_test::slurp;
using cli_test::vorn_in_shell;
using cli_test::write_text;

std::string io_message(const std::function<void()> &action) {
  return cli_test::error_message<vorn::studio::IoError>(action);
}


// ---- reading ---------------------------------------------------------------

TEST(ReadInput, ReadsAFileWholeUpToTheLimit) {
  ScratchDir dir;
  const std::string path = dir.file("m.json");
  const std::string text(1000, 'x');
  write_text(path, text);
  EXPECT_EQ(vorn::studio::read_input(path), text);
  EXPECT_EQ(vorn::studio::read_input(path, 1000), text);
  EXPECT_EQ(io_message([&] { vorn::studio::read_input(path, 999); }),
            path + ": cannot read: larger than 999 bytes, the most vorn reads");
}

TEST(ReadInput, AnEndlessSourceIsRefusedAtTheLimit) {
  EXPECT_EQ(io_message([] { vorn::studio::read_input("/dev/zero", 1 << 20); }),
            "/dev/zero: cannot read: larger than 1 MiB, the most vorn reads");
}

TEST(ReadInput, AFileThatCannotBeReadIsOneLine) {
  ScratchDir dir;
  EXPECT_EQ(io_message([&] { vorn::studio::read_input(dir.file("none")); }),
            dir.file("none") + ": cannot read: No such file or directory");
  EXPECT_EQ(io_message([&] { vorn::studio::read_input(dir.file("")); }),
            dir.file("") + ": cannot read: Is a directory");
  EXPECT_EQ(vorn::studio::input_name("-"), "standard input");
}

// ---- nesting -----------------------------------------------------------------

TEST(JsonDepth, RefusesNestingBeyondTheLimitWhateverFollows) {
  EXPECT_NO_THROW(vorn::studio::check_json_depth("[[[1]]]", "m", 3));
  EXPECT_NO_THROW(vorn::studio::check_json_depth(R"({"a":[{"b":1}]})", "m", 3));
  EXPECT_EQ(io_message([] { vorn::studio::check_json_depth("[[[[1]]]]", "m", 3); }),
            "m: arrays and objects nested more than 3 deep");
  EXPECT_EQ(io_message([] { vorn::studio::check_json_depth(R"({"a":{"b":{"c":{}}}})", "-", 3); }),
            "standard input: arrays and objects nested more than 3 deep");
  // Syntax errors are the parser's to report.
  EXPECT_NO_THROW(vorn::studio::check_json_depth("[[1,", "m", 3));
  EXPECT_NO_THROW(vorn::studio::check_json_depth("", "m", 3));
}

TEST(JsonDepth, FifteenMegabytesOfOpeningBracketsStopAtTheLimit) {
  const std::string text(15 << 20, '[');
  EXPECT_EQ(io_message([&] { vorn::studio::check_json_depth(text, "deep.json"); }),
            "deep.json: arrays and objects nested more than " +
                std::to_string(vorn::studio::kMaxJsonDepth) + " deep");
}

// ---- writing -----------------------------------------------------------------

TEST(WriteFile, WritesANewFileAndReplacesAnOldOneKeepingItsMode) {
  ScratchDir dir;
  const std::string path = dir.file("out.svg");
  vorn::studio::write_file_atomically(path, "first");
  EXPECT_EQ(slurp(path), "first");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  vorn::studio::write_file_atomically(path, "second, longer");
  EXPECT_EQ(slurp(path), "second, longer");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(dir.file("")), std::vector<std::string>{"out.svg"});
}

TEST(WriteFile, ASymbolicLinkKeepsPointingAtTheNewContent) {
  ScratchDir dir;
  const std::string target = dir.file("real.svg"), link = dir.file("link.svg");
  write_text(target, "old");
  std::filesystem::create_symlink(target, link);
  vorn::studio::write_file_atomically(link, "new");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(slurp(target), "new");
}

TEST(WriteFile, PathsThatCannotBeWrittenAreOneLineEach) {
  ScratchDir dir;
  const std::string missing = dir.file("no/such/folder/c.svg");
  const std::string folder = dir.file("");
  struct Case {
    std::string path, message;
  };
  const Case cases[] = {
      {missing, "vorn: cannot write " + missing + ": No such file or directory"},
      {folder, "vorn: cannot write " + folder + ": Is a directory"},
      {"/dev/full", "vorn: cannot write /dev/full: No space left on device"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(io_message([&] { vorn::studio::write_file_atomically(c.path, "x"); }),
              c.message);
    if (c.path != "/dev/full") {
      EXPECT_EQ(io_message([&] { vorn::studio::check_writable(c.path); }), c.message);
    }
  }
  EXPECT_NO_THROW(vorn::studio::check_writable(dir.file("new.svg")));
  EXPECT_NO_THROW(vorn::studio::check_writable("/dev/null"));
  EXPECT_EQ(entries(folder), std::vector<std::string>{});
}

// In a child: writes `content` under a file size limit of 4 KiB and ends
// with status 3 and the message when the write is refused.
void write_under_size_limit(const std::string &path, const std::string &content) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit small{4096, 4096};
  setrlimit(RLIMIT_FSIZE, &small);
  try {
    vorn::studio::write_file_atomically(path, content);
  } catch (const vorn::studio::IoError &e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::_Exit(3);
  }
  std::_Exit(0);
}

// A write cut short by the file size limit leaves the old file whole and
// no temporary file behind.
TEST(WriteFile, AFailedWriteLeavesTheOldFileAndNoPartialOne) {
  ScratchDir dir;
  const std::string path = dir.file("chart.svg");
  write_text(path, "the old chart");
  EXPECT_EXIT(write_under_size_limit(path, std::string(1 << 20, 'x')),
              testing::ExitedWithCode(3),
              "^vorn: cannot write .*chart.svg: File too large\n$");
  EXPECT_EQ(slurp(path), "the old chart");
  EXPECT_EQ(entries(dir.file("")), std::vector<std::string>{"chart.svg"});
}

// In a child, as a user who may write `path` but not add a file to its
// folder (nobody, where the tests run as root, whom permissions do not
// stop): `write` under a file size limit of `limit` bytes (0: none); ends
// with 0, or with 3 and the message of the refusal.
void write_without_the_folder(const std::function<void()> &write, rlim_t limit) {
  std::signal(SIGXFSZ, SIG_IGN);
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(5);
  if (limit > 0) {
    const rlimit small{limit, limit};
    setrlimit(RLIMIT_FSIZE, &small);
  }
  try {
    write();
  } catch (const vorn::studio::IoError &e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::_Exit(3);
  }
  std::_Exit(0);
}

// A writable file whose folder takes no new file (so no temporary beside
// it) is overwritten in place, cut to its new length, its mode kept; a
// write the file size limit would cut short is refused before its first
// byte; a new file there is refused as before.
TEST(WriteFile, AWritableFileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
  ScratchDir dir;
  std::filesystem::permissions(dir.file(""), std::filesystem::perms(0755));
  const std::string folder = dir.file("shut"), path = folder + "/report.txt";
  std::filesystem::create_directory(folder);
  write_text(path, "the old report, longer than the new one");
  ::chmod(path.c_str(), 0666);
  ::chmod(folder.c_str(), 0555);
  EXPECT_EXIT(write_without_the_folder([&] { vorn::studio::check_writable(path); }, 0),
              testing::ExitedWithCode(0), "");
  EXPECT_EXIT(write_without_the_folder([&] { vorn::studio::write_file_atomically(path, "new"); }, 0),
              testing::ExitedWithCode(0), "");
  EXPECT_EQ(slurp(path), "new");
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0666));
  EXPECT_EQ(entries(folder), std::vector<std::string>{"report.txt"});
  EXPECT_EXIT(write_without_the_folder(
                  [&] { vorn::studio::write_file_atomically(path, std::string(1 << 20, 'x')); }, 4096),
              testing::ExitedWithCode(3), "^vorn: cannot write .*report.txt: File too large\n$");
  EXPECT_EQ(slurp(path), "new");
  EXPECT_EXIT(write_without_the_folder(
                  [&] { vorn::studio::write_file_atomically(folder + "/new.txt", "x"); }, 0),
              testing::ExitedWithCode(3), "^vorn: cannot write .*new.txt: Permission denied\n$");
  ::chmod(folder.c_str(), 0755);
}

// ---- the same file -------------------------------------------------------------

TEST(SameFile, ByDeviceAndInode) {
  ScratchDir dir;
  const std::string a = dir.file("a.json"), b = dir.file("b.json");
  write_text(a, "{}");
  write_text(b, "{}");
  std::filesystem::create_hard_link(a, dir.file("hard.json"));
  std::filesystem::create_symlink(a, dir.file("soft.json"));
  EXPECT_TRUE(vorn::studio::same_file(a, a));
  EXPECT_TRUE(vorn::studio::same_file(a, dir.file("hard.json")));
  EXPECT_TRUE(vorn::studio::same_file(dir.file("soft.json"), a));
  EXPECT_TRUE(vorn::studio::same_file(a, dir.file("./a.json")));
  EXPECT_FALSE(vorn::studio::same_file(a, b));
  EXPECT_FALSE(vorn::studio::same_file(a, dir.file("none.json")));
  EXPECT_FALSE(vorn::studio::same_file(dir.file("none.json"), dir.file("none.json")));
}

// ---- the command -----------------------------------------------------------

std::string example(const std::string &name) { return cli_test::example(name); }

TEST(CommandInput, AModelFromStandardInputIsTheSameModel) {
  const std::string cs = example("central-server.json");
  const std::vector<std::string> sweep{"--stream", "users", "--from", "1", "--to", "4"};
  std::vector<std::string> from_file{"sweep", cs}, from_input{"sweep", "-"};
  from_file.insert(from_file.end(), sweep.begin(), sweep.end());
  from_input.insert(from_input.end(), sweep.begin(), sweep.end());
  const Outcome file = cli_test::vorn(from_file);
  const Outcome input = vorn_in_shell("exec < '" + cs + "';", from_input);
  ASSERT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(input.status, 0) << input.err;
  EXPECT_EQ(input.out, file.out);
  const Outcome solved = vorn_in_shell("exec < '" + cs + "';", {"solve", "-", "-f", "json"});
  EXPECT_EQ(solved.status, 0) << solved.err;
  EXPECT_EQ(solved.out, cli_test::vorn({"solve", cs, "-f", "json"}).out);
  const Outcome empty = vorn_in_shell("exec < /dev/null;", {"sweep", "-", "--stream", "u"});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err.rfind("standard input: ", 0), 0u) << empty.err;
}

TEST(CommandInput, AnEndlessOrOversizedFileEndsWithOneLine) {
  ScratchDir dir;
  const std::string big = dir.file("big.json");
  write_text(big, "");
  std::filesystem::resize_file(big, vorn::studio::kMaxInputBytes + 1);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"solve", "/dev/zero"}, "/dev/zero: cannot read: larger than 64 MiB, the most vorn reads"},
      {{"sweep", "/dev/zero", "--stream", "s", "--from", "1", "--to", "2"},
       "/dev/zero: cannot read: larger than 64 MiB, the most vorn reads"},
      {{"solve", big}, big + ": cannot read: larger than 64 MiB, the most vorn reads"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[1]);
    const Outcome run = vorn_in_shell("", c.args);
    EXPECT_EQ(run.status, 2);  // 124 when it never ends
    EXPECT_EQ(run.err, c.err + "\n");
    EXPECT_EQ(run.out, "");
  }
}

// The tests that limit the address space run in plain builds only: the
// sanitizers reserve more address space than the limits allow.
#if !defined(__SANITIZE_ADDRESS__)

// 15 MB of "[" once took 1.6 GB to parse; under a 300 MB address-space
// limit it must end with the nesting line.
TEST(CommandInput, DeepNestingIsRefusedInBoundedMemory) {
  ScratchDir dir;
  const std::string deep = dir.file("deep.json");
  write_text(deep, std::string(15 << 20, '['));
  const std::vector<std::string> commands[] = {{"solve", deep}, {"sweep", deep, "--stream", "s"}};
  for (const std::vector<std::string> &args : commands) {
    SCOPED_TRACE(args[0]);
    const Outcome run = vorn_in_shell("ulimit -v 300000;", args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, deep + ": arrays and objects nested more than " +
                           std::to_string(vorn::studio::kMaxJsonDepth) + " deep\n");
  }
}

const std::vector<std::string> kMillionPoints{
    "sweep",  example("open.json"), "--stream", "t1",  "--from",   "0.000001", "--to",
    "1",      "--step",             "0.000001", "-f",  "csv",      "--jobs",   "2"};

// A million rows do not fit in 150 MB: one line and status 2, not an abort.
TEST(CommandOutput, RunningOutOfMemoryIsOneLine) {
  const Outcome run = vorn_in_shell("ulimit -v 150000;", kMillionPoints);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "vorn: out of memory\n");
  EXPECT_EQ(run.out, "");
}

// The chart path is checked before the sweep runs: the same sweep that
// runs out of memory above reports the chart instead.
TEST(CommandOutput, AnUnwritableChartIsReportedBeforeTheSweepRuns) {
  ScratchDir dir;
  const std::string chart = dir.file("no/such/folder/c.svg");
  std::vector<std::string> args = kMillionPoints;
  args.insert(args.end(), {"--svg", chart});
  const Outcome run = vorn_in_shell("ulimit -v 150000;", args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "vorn: cannot write " + chart + ": No such file or directory\n");
}

#endif  // !defined(__SANITIZE_ADDRESS__)

TEST(CommandOutput, AChartPathThatIsAFolderIsOneLine) {
  ScratchDir dir;
  const Outcome folder = cli_test::vorn({"sweep", example("open.json"), "--stream", "t1",
                                         "--from", "0.1", "--to", "0.2", "--svg", dir.file("")});
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(folder.err, "vorn: cannot write " + dir.file("") + ": Is a directory\n");
  EXPECT_EQ(folder.out, "");
}

// A chart aimed at the model file, by its own name, a hard link or a
// symbolic link, is refused and the model stays as it was.
TEST(CommandOutput, AChartOverTheModelFileIsRefused) {
  ScratchDir dir;
  const std::string model = dir.file("m.json");
  const std::string text = cli_test::slurp(example("central-server.json"));
  write_text(model, text);
  std::filesystem::create_hard_link(model, dir.file("hard.json"));
  std::filesystem::create_symlink(model, dir.file("soft.json"));
  for (const std::string &chart : {model, dir.file("hard.json"), dir.file("soft.json")}) {
    SCOPED_TRACE(chart);
    const Outcome run = cli_test::vorn(
        {"sweep", model, "--stream", "users", "--from", "1", "--to", "3", "--svg", chart});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "vorn: --svg " + chart + " is the model file " + model + "; choose another chart file\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(cli_test::slurp(model), text);
  }
}

// A chart cut short by the file size limit leaves the old chart whole and
// no temporary file, and the command fails.
TEST(CommandOutput, AFailedChartWriteLeavesTheOldChart) {
  ScratchDir dir;
  const std::string chart = dir.file("c.svg");
  write_text(chart, "the old chart");
  const Outcome run = vorn_in_shell(
      "ulimit -f 4;", {"sweep", example("central-server.json"), "--stream", "users", "--from",
                       "1", "--to", "30", "--svg", chart});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "vorn: cannot write " + chart + ": File too large\n");
  EXPECT_EQ(cli_test::slurp(chart), "the old chart");
  EXPECT_EQ(entries(dir.file("")), std::vector<std::string>{"c.svg"});
}

}  // namespace
