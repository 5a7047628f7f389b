// test_output.cpp - where the `vorn` command's outputs go and how they
// fail: a FIFO's reader gets the whole report, /dev/stdout and /dev/fd/N
// keep what their file held, a symbolic link stays a link, a full device
// or a file size limit is one line and status 2 with the old file whole,
// a string stream out of memory is never taken for a whole report, and
// SIGINT or SIGTERM during a write leaves no temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"
#include "io/io.h"

namespace {

using cli_test::entries;
using cli_test::example;
using cli_test::Outcome;
using cli_test::ScratchDir;
using cli_test::slurp;
using cli_test::vorn_in_shell;
using cli_test::write_text;

const std::string kModel = example("central-server.json");

std::string report_on_standard_output(const std::vector<std::string> &args) {
  const Outcome run = cli_test::vorn(args);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

// open.json with a what-if of `points` arrival rates, so that `vorn solve`
// writes a report of that many rows.
std::string what_if_model(const ScratchDir &dir, int points) {
  nlohmann::json model = nlohmann::json::parse(slurp(example("open.json")));
  std::vector<double> rates;
  for (int i = 1; i <= points; i++) rates.push_back(0.5 * i / points);
  model["whatif"] = {{"type", "rate"}, {"stream", "t1"}, {"values", rates}};
  const std::string path = dir.file("what-if.json");
  write_text(path, model.dump());
  return path;
}

// ---- what the path is ----------------------------------------------------------

// The reader of a FIFO gets the whole report: nothing opens the FIFO to
// probe it before the write, which would hand the reader an end of file.
TEST(OutputPath, AFifoReaderGetsTheWholeReport) {
  ScratchDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = slurp(fifo); });
  const Outcome run = vorn_in_shell("", {"solve", kModel, "-o", fifo});
  if (run.status != 0) {
    const int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) ::close(unblock);
  }
  reader.join();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(received, report_on_standard_output({"solve", kModel}));
}

// A descriptor of the command's own is written as the shell opened it:
// appended to a log, never replaced by a new file.
TEST(OutputPath, OwnDescriptorsAppendToWhatTheyHold) {
  ScratchDir dir;
  const std::string log = dir.file("log");
  const std::string report = report_on_standard_output({"solve", kModel});
  struct Case {
    std::string path, redirection;
  };
  const Case cases[] = {
      {"/dev/stdout", "exec >> '" + log + "';"},
      {"/dev/stderr", "exec 2>> '" + log + "';"},
      {"/dev/fd/3", "exec 3>> '" + log + "';"},
      {"/proc/self/fd/3", "exec 3>> '" + log + "';"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    write_text(log, "LOG\n");
    const Outcome run = vorn_in_shell(c.redirection, {"solve", kModel, "-o", c.path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(slurp(log), "LOG\n" + report);
    EXPECT_EQ(entries(dir.file("")), std::vector<std::string>{"log"});
  }
}

// A link, relative or absolute, to a file or to none yet: the target is
// written and the link stays a link.
TEST(OutputPath, ASymbolicLinksTargetIsWrittenAndTheLinkKept) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("data"));
  write_text(dir.file("data/old.txt"), "old");
  std::filesystem::create_symlink("data/old.txt", dir.file("relative"));
  std::filesystem::create_symlink(dir.file("relative"), dir.file("chained"));
  std::filesystem::create_symlink(dir.file("data/new.txt"), dir.file("dangling"));
  const std::string report = report_on_standard_output({"solve", kModel});
  struct Case {
    std::string link, target;
  };
  const Case cases[] = {
      {"relative", "data/old.txt"},
      {"chained", "data/old.txt"},
      {"dangling", "data/new.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.link);
    write_text(dir.file("data/old.txt"), "old");
    const Outcome run = cli_test::vorn({"solve", kModel, "-o", dir.file(c.link)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(c.link)));
    EXPECT_EQ(slurp(dir.file(c.target)), report);
  }
  EXPECT_EQ(entries(dir.file("data")), (std::vector<std::string>{"new.txt", "old.txt"}));
}

// ---- failed writes ------------------------------------------------------------------

// A full device, named or behind standard output, and a closed descriptor:
// one line, status 2.
TEST(OutputFailure, AFullDeviceOrClosedDescriptorIsOneLine) {
  struct Case {
    std::string setup, path, err;
  };
  const Case cases[] = {
      {"", "/dev/full", "vorn: cannot write /dev/full: No space left on device\n"},
      {"exec > /dev/full;", "/dev/stdout",
       "vorn: cannot write /dev/stdout: No space left on device\n"},
      {"exec 3> /dev/full;", "/dev/fd/3", "vorn: cannot write /dev/fd/3: No space left on device\n"},
      {"exec 3>&-;", "/dev/fd/3", "vorn: cannot write /dev/fd/3: Bad file descriptor\n"},
      {"exec 3< /dev/null;", "/dev/fd/3", "vorn: cannot write /dev/fd/3: Bad file descriptor\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setup + " " + c.path);
    const Outcome run = vorn_in_shell(c.setup, {"solve", kModel, "-o", c.path});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
  }
}

// A sweep's report, a grid's or a part, given -o, is in the file what it
// would have been on standard output, which stays empty; an output that
// cannot be written is refused before anything is solved.
TEST(OutputPath, ASweepsReportOrPartGoesWholeToTheOutputFile) {
  ScratchDir dir;
  const std::vector<std::vector<std::string>> sweeps{
      {"sweep", kModel, "--stream", "users", "--from", "1", "--to", "30"},
      {"sweep", kModel, "--stream", "users", "--from", "1", "--to", "30", "--format", "csv"},
      {"sweep", kModel, "--x", "users=1..5", "--y", "servers:CPU=1..2", "--format", "json"},
      {"sweep", kModel, "--x", "users=1..5", "--shard", "2/3"},
  };
  for (const auto &args : sweeps) {
    std::vector<std::string> to_file = args;
    to_file.insert(to_file.end(), {"-o", dir.file("out")});
    const Outcome written = cli_test::vorn(to_file);
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(slurp(dir.file("out")), report_on_standard_output(args)) << args.back();
  }
  const Outcome missing = cli_test::vorn({"sweep", kModel, "--stream", "users", "--from", "1",
                                          "--to", "3", "-o", dir.file("none/out")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "vorn: cannot write " + dir.file("none/out") + ": No such file or directory\n");
  const Outcome model = cli_test::vorn({"sweep", kModel, "--stream", "users", "--from", "1",
                                        "--to", "3", "-o", kModel});
  EXPECT_EQ(model.err, "vorn: -o " + kModel + " is the model file " + kModel + "; choose another output\n");
}

// Every output cut short by the file size limit (16 KiB): status 2, one
// line, the old file as it was and no temporary beside it.
TEST(OutputFailure, AWriteBeyondTheFileSizeLimitLeavesTheOldFile) {
  ScratchDir dir;
  const std::string model = what_if_model(dir, 2000);
  std::filesystem::create_directory(dir.file("out"));
  struct Case {
    std::vector<std::string> args;
    std::string output;
  };
  const Case cases[] = {
      {{"solve", model, "-f", "csv", "-o"}, "report.csv"},
      {{"solve", model, "-f", "jmva", "-o"}, "solved.jmva"},
      {{"convert", model}, "model.jmva"},
      {{"sweep", kModel, "--stream", "users", "--from", "1", "--to", "100", "--svg"}, "chart.svg"},
      {{"sweep", kModel, "--stream", "users", "--from", "1", "--to", "400", "-o"}, "sweep.txt"},
      {{"sweep", kModel, "--x", "users=1..400", "--shard", "1/1", "-o"}, "part.json"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output);
    const std::string output = dir.file("out/" + c.output);
    write_text(output, "the old " + c.output);
    std::vector<std::string> args = c.args;
    args.push_back(output);
    const Outcome run = vorn_in_shell("ulimit -f 16;", args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "vorn: cannot write " + output + ": File too large\n");
    EXPECT_EQ(slurp(output), "the old " + c.output);
    EXPECT_EQ(entries(dir.file("out")), std::vector<std::string>{c.output});
    std::filesystem::remove(output);
  }
}

#if !defined(__SANITIZE_ADDRESS__)

// In a child under a 512 MB address-space limit: a string stream grown
// until its buffer cannot grow fails without a word, and complete_text
// refuses what it holds.  Ends with 3 when refused, 4 when the stream
// never failed.
void fill_stream_until_memory_runs_out() {
  const std::string line(1 << 20, 'x');
  const rlimit limit{512ull << 20, 512ull << 20};
  setrlimit(RLIMIT_AS, &limit);
  std::ostringstream out;
  for (int i = 0; i < 1024 && out; i++) out << line;
  if (out) std::_Exit(4);
  try {
    vorn::studio::complete_text(out);
  } catch (const std::bad_alloc &) {
    std::_Exit(3);
  }
  std::_Exit(0);
}

TEST(OutputFailure, AStringStreamOutOfMemoryIsNoWholeReport) {
  EXPECT_EXIT(fill_stream_until_memory_runs_out(), testing::ExitedWithCode(3), "");
}

#endif  // !defined(__SANITIZE_ADDRESS__)

// ---- signals --------------------------------------------------------------------------

// Starts vorn with `args`, its output to /dev/null and SIGINT and SIGTERM
// at their default actions whatever the tests were started with.
pid_t start_vorn(const std::vector<std::string> &args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char *> argv{const_cast<char *>(VORN_BIN)};
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, VORN_BIN, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return failed == 0 ? pid : -1;
}

// Waits until a hidden file in the watched folder is written to (true) or
// a file is renamed into it (false); a run that does neither ends the
// wait after two minutes rather than hanging the tests.
bool temporary_written(int watch) {
  alignas(inotify_event) char buffer[4096];
  pollfd ready{watch, POLLIN, 0};
  while (::poll(&ready, 1, 120000) == 1) {
    const ssize_t got = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < got;) {
      const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
      if (event->mask & IN_MOVED_TO) return false;
      if (event->len > 0 && event->name[0] == '.') return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

// Sends `signal` to a `vorn solve` of a large report as soon as its
// temporary file has been written to; true when the signal ended it (the
// write may win the race and end first).
bool signalled_during_write(const std::string &model, const std::string &folder, int signal) {
  const int watch = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(watch, folder.c_str(), IN_MODIFY | IN_MOVED_TO);
  const pid_t pid = start_vorn({"solve", model, "-f", "csv", "-o", folder + "/report.csv"});
  const bool sent = pid > 0 && temporary_written(watch) && ::kill(pid, signal) == 0;
  ::close(watch);
  int raw = 0;
  if (pid > 0) ::waitpid(pid, &raw, 0);
  return sent && WIFSIGNALED(raw) && WTERMSIG(raw) == signal;
}

// The signal still ends the command with its own status, but the hidden
// temporary goes with it and the old report stays.  Tried a few times in
// case a write wins the race.
TEST(OutputSignals, SigintAndSigtermDuringAWriteLeaveNoTemporary) {
  ScratchDir dir;
  const std::string model = what_if_model(dir, 100000);
  const std::string folder = dir.file("out");
  std::filesystem::create_directory(folder);
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    bool ended_by_signal = false;
    for (int attempt = 0; attempt < 5 && !ended_by_signal; attempt++) {
      write_text(folder + "/report.csv", "the old report");
      ended_by_signal = signalled_during_write(model, folder, signal);
      EXPECT_EQ(entries(folder), std::vector<std::string>{"report.csv"});
    }
    EXPECT_TRUE(ended_by_signal);
    if (ended_by_signal) {
      EXPECT_EQ(slurp(folder + "/report.csv"), "the old report");
    }
  }
}

}  // namespace
