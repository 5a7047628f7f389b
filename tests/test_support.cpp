// test_support.cpp - helpers shared by the test programs.
#include "test_support.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "VORN_Internal.h"

// Runs programs and test bodies in isolation and captures what they print and how they exit. A
// golden check enters a temporary directory, runs the program through the shell, and compares its
// output before the destructor restores the old directory. Code that has to run in its own process
// is forked instead, with both output streams read back through pipes.
TempWorkDir::TempWorkDir() {
  previous_ = std::filesystem::current_path().string();
  std::string pattern =
      (std::filesystem::temp_directory_path() / "vorn-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

// Leaves the directory before deleting it, and uses the error_code overloads because a filesystem
// exception escaping a destructor would end the test program.
TempWorkDir::~TempWorkDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void set_debug_quietly(int flag) { DEBUG = flag; }

// Returns standard output only; status gets the exit code, or -1 if the pipe could not be opened
// or the command did not exit normally.
std::string run_command(const std::string &command, int *status) {
  std::string output;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    output.append(buffer, n);
  int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

ProgramRun run_program(const std::string &path) {
  // popen carries only standard output, so standard error goes through a file in the current
  // directory, which is read and then removed.
  std::string errPath = std::filesystem::current_path() / "stderr.txt";
  int status = 0;
  std::string out =
      run_command("'" + path + "' </dev/null 2>'" + errPath + "'", &status);
  ProgramRun run{status, out, read_file(errPath)};
  std::filesystem::remove(errPath);
  return run;
}

// Builds an anchored regular expression matching the text literally: a.b becomes ^a\.b$.
std::string exactly(const std::string &text) {
  // Without the NUL test strchr would find the terminator and escape it.
  std::string re = "^";
  for (char ch : text) {
    if (ch != '\0' && std::strchr("()[]{}.*+?|\\^$", ch) != nullptr) re += '\\';
    re += ch;
  }
  return re + "$";
}

std::string error_line(const std::string &model_name, const std::string &proc,
                       const std::string &msg) {
  return "ERROR in model:\"" + model_name + "\" at " + proc + ": " + msg + "\n";
}

std::string error_line(const std::string &proc, const std::string &msg) {
  return error_line(model, proc, msg);
}

// The status stays -1 unless the child exits normally, so a child killed by a signal also reports
// -1.
ChildRun run_in_child(const std::function<void()> &body) {
  ChildRun run{-1, "", ""};
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  if (pipe(err_pipe) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    close(out_pipe[0]);
    close(out_pipe[1]);
    return run;
  }
  // Whatever this process still buffers must not be written twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // A child writing where the parent does not read would pass for a
    // silent one; an exit status no test expects says it failed instead.
    if (dup2(out_pipe[1], STDOUT_FILENO) < 0 ||
        dup2(err_pipe[1], STDERR_FILENO) < 0)
      _exit(120);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      close(fd);
    body();
    // _exit skips the stdio flush, so buffered output would be lost without this.
    std::fflush(nullptr);
    _exit(0);
  }
  // The parent must drop its write ends, or read would never report end of file and the loop below
  // would hang.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return run;
  }
  // Both pipes are drained together: a child that fills one while the
  // parent waits on the other would never finish.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string *sinks[2] = {&run.out, &run.err};
  for (int open_pipes = 2; open_pipes > 0;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      for (pollfd &p : fds)
        if (p.fd >= 0) close(p.fd);
      break;
    }
    for (int i = 0; i < 2; i++) {
      // poll skips negative descriptors, which is how a finished pipe is retired. Any event leads
      // to a read, since a hangup may arrive without POLLIN.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, n);
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open_pipes--;
      }
    }
  }
  int raw = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &raw, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0)
    ADD_FAILURE() << "waitpid: " << std::strerror(errno);
  else if (WIFEXITED(raw))
    run.status = WEXITSTATUS(raw);
  return run;
}

// The golden path is read after the directory change, so a relative one would resolve inside the
// temporary directory.
void expect_report_matches_golden(const std::string &program,
                                  const std::string &golden) {
  TempWorkDir dir;
  ProgramRun run = run_program(program);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, read_file(golden));
  EXPECT_FALSE(std::filesystem::exists("VORN.out"));
}
