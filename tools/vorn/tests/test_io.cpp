// test_io.cpp - the `vorn` command's file handling: bounded reads, the JSON
// nesting guard, output files that are complete or absent, and telling
// whether two paths name one file.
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
#include "io.h"

namespace {

using cli_test::ScratchDir;
using cli_test::slurp;
using cli_test::write_text;

// Runs the action and gives back the text of the vorn::IoError it throws, so that a test can
// compare the whole message. An exception of another type passes through and fails the test. An
// action that returns normally gives "(no error)", which matches no message expected here.
std::string io_message(const std::function<void()> &action) {
  try {
    action();
  } catch (const vorn::IoError &e) {
    return e.what();
  }
  return "(no error)";
}

// Hidden files are listed too, so a leftover temporary file would show up. The names are sorted
// because the order of directory iteration is unspecified.
std::vector<std::string> entries(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ---- reading ---------------------------------------------------------------

TEST(ReadInput, ReadsAFileWholeUpToTheLimit) {
  ScratchDir dir;
  const std::string path = dir.file("m.json");
  const std::string text(1000, 'x');
  write_text(path, text);
  EXPECT_EQ(vorn::read_input(path), text);
  // The limit is inclusive: 1000 bytes pass under a limit of 1000 and are refused under 999.
  EXPECT_EQ(vorn::read_input(path, 1000), text);
  EXPECT_EQ(io_message([&] { vorn::read_input(path, 999); }),
            path + ": cannot read: larger than 999 bytes, the most vorn reads");
}

TEST(ReadInput, AnEndlessSourceIsRefusedAtTheLimit) {
  // /dev/zero never reaches an end of file, so this returns only because reading stops at the
  // limit. The limit of 1048576 bytes is printed as 1 MiB, where 999 above stays in bytes.
  EXPECT_EQ(io_message([] { vorn::read_input("/dev/zero", 1 << 20); }),
            "/dev/zero: cannot read: larger than 1 MiB, the most vorn reads");
}

TEST(ReadInput, AFileThatCannotBeReadIsOneLine) {
  ScratchDir dir;
  EXPECT_EQ(io_message([&] { vorn::read_input(dir.file("none")); }),
            dir.file("none") + ": cannot read: No such file or directory");
  // An empty name gives the scratch folder itself. Linux lets a folder be opened for reading and
  // fails only the read.
  EXPECT_EQ(io_message([&] { vorn::read_input(dir.file("")); }),
            dir.file("") + ": cannot read: Is a directory");
  EXPECT_EQ(vorn::input_name("-"), "standard input");
}

// ---- nesting -----------------------------------------------------------------

TEST(JsonDepth, RefusesNestingBeyondTheLimitWhateverFollows) {
  EXPECT_NO_THROW(vorn::check_json_depth("[[[1]]]", "m", 3));
  // Arrays and objects count together: object, array, object makes exactly 3.
  EXPECT_NO_THROW(vorn::check_json_depth(R"({"a":[{"b":1}]})", "m", 3));
  EXPECT_EQ(io_message([] { vorn::check_json_depth("[[[[1]]]]", "m", 3); }),
            "m: arrays and objects nested more than 3 deep");
  // The name "-" appears in the message as "standard input", as input_name gives it.
  EXPECT_EQ(io_message([] { vorn::check_json_depth(R"({"a":{"b":{"c":{}}}})", "-", 3); }),
            "standard input: arrays and objects nested more than 3 deep");
  // Syntax errors are the parser's to report.
  EXPECT_NO_THROW(vorn::check_json_depth("[[1,", "m", 3));
  EXPECT_NO_THROW(vorn::check_json_depth("", "m", 3));
}

TEST(JsonDepth, FifteenMegabytesOfOpeningBracketsStopAtTheLimit) {
  // These are 15728640 brackets with none closed. The call passes no limit, so the message matches
  // only if the default is kMaxJsonDepth.
  const std::string text(15 << 20, '[');
  EXPECT_EQ(io_message([&] { vorn::check_json_depth(text, "deep.json"); }),
            "deep.json: arrays and objects nested more than " +
                std::to_string(vorn::kMaxJsonDepth) + " deep");
}

// ---- writing -----------------------------------------------------------------

TEST(WriteFile, WritesANewFileAndReplacesAnOldOneKeepingItsMode) {
  ScratchDir dir;
  const std::string path = dir.file("out.svg");
  vorn::write_file_atomically(path, "first");
  EXPECT_EQ(slurp(path), "first");
  // 0640 differs from the usual 0644 of a new file, so finding it after the second write shows
  // that the old mode was carried over.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  vorn::write_file_atomically(path, "second, longer");
  EXPECT_EQ(slurp(path), "second, longer");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(dir.file("")), std::vector<std::string>{"out.svg"});
}

TEST(WriteFile, ASymbolicLinkKeepsPointingAtTheNewContent) {
  ScratchDir dir;
  const std::string target = dir.file("real.svg"), link = dir.file("link.svg");
  write_text(target, "old");
  std::filesystem::create_symlink(target, link);
  vorn::write_file_atomically(link, "new");
  // Renaming a new file onto the link's own path would turn the link into a regular file and leave
  // the target old.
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
    EXPECT_EQ(io_message([&] { vorn::write_file_atomically(c.path, "x"); }),
              c.message);
    // /dev/full can be opened for writing and fails only when bytes are written, so check_writable
    // is not asked about it.
    if (c.path != "/dev/full") {
      EXPECT_EQ(io_message([&] { vorn::check_writable(c.path); }), c.message);
    }
  }
  EXPECT_NO_THROW(vorn::check_writable(dir.file("new.svg")));
  EXPECT_NO_THROW(vorn::check_writable("/dev/null"));
  // The folder is still empty, so check_writable left nothing at new.svg when it probed that path.
  EXPECT_EQ(entries(folder), std::vector<std::string>{});
}

// In a child: writes `content` under a file size limit of 4 KiB and ends
// with status 3 and the message when the write is refused.
void write_under_size_limit(const std::string &path, const std::string &content) {
  // By default SIGXFSZ kills the process. Ignored, it lets the write fail with EFBIG, which
  // becomes the IoError caught below.
  std::signal(SIGXFSZ, SIG_IGN);
  // Soft and hard limit are both lowered, which an unprivileged process cannot undo, so this has
  // to run in a child.
  const rlimit small{4096, 4096};
  setrlimit(RLIMIT_FSIZE, &small);
  try {
    vorn::write_file_atomically(path, content);
  } catch (const vorn::IoError &e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::_Exit(3);
  }
  // Status 0 means the write went through, which fails the parent's check for status 3.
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

// ---- the same file -------------------------------------------------------------

TEST(SameFile, ByDeviceAndInode) {
  ScratchDir dir;
  const std::string a = dir.file("a.json"), b = dir.file("b.json");
  write_text(a, "{}");
  // Both files hold the same text, so a comparison by content would wrongly take a and b for one
  // file.
  write_text(b, "{}");
  std::filesystem::create_hard_link(a, dir.file("hard.json"));
  std::filesystem::create_symlink(a, dir.file("soft.json"));
  EXPECT_TRUE(vorn::same_file(a, a));
  EXPECT_TRUE(vorn::same_file(a, dir.file("hard.json")));
  EXPECT_TRUE(vorn::same_file(dir.file("soft.json"), a));
  EXPECT_TRUE(vorn::same_file(a, dir.file("./a.json")));
  EXPECT_FALSE(vorn::same_file(a, b));
  EXPECT_FALSE(vorn::same_file(a, dir.file("none.json")));
  // A path with no file behind it has no device and inode, so it is not even the same file as
  // itself.
  EXPECT_FALSE(vorn::same_file(dir.file("none.json"), dir.file("none.json")));
}

}  // namespace
