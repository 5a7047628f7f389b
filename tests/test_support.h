// test_support.h - helpers shared by the test programs: a private working
// directory, file reading, output capture, quiet tracing switches, exact
// patterns for death tests, and fatal calls run in a child process.
#ifndef VORN_TEST_SUPPORT_H
#define VORN_TEST_SUPPORT_H

#include <functional>
#include <string>

// Makes a fresh temporary directory the working directory for its
// lifetime, then returns to the previous one and removes it.
class TempWorkDir {
 public:
  TempWorkDir();
  ~TempWorkDir();
  TempWorkDir(const TempWorkDir &) = delete;
  TempWorkDir &operator=(const TempWorkDir &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Whole contents of a file; empty when it cannot be read.
std::string read_file(const std::string &path);

// Sets the tracing flag without the "debug on/off" line.
void set_debug_quietly(int flag);

// Runs `command` through the shell; returns its standard output and sets
// `status` to its exit status.
std::string run_command(const std::string &command, int *status);

// Result of running a program: its exit status and what it wrote.
struct ProgramRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the program at `path` with no arguments and no standard input in
// the current working directory.
ProgramRun run_program(const std::string &path);

// Anchored POSIX extended regex that matches `text` and nothing else, for
// the message argument of death tests.
std::string exactly(const std::string &text);

// The line a fatal report of `proc` writes for model `model_name`.
std::string error_line(const std::string &model_name, const std::string &proc,
                       const std::string &msg);

// The same line for the model the workspace holds at the time of the call.
std::string error_line(const std::string &proc, const std::string &msg);

// How a child run by run_in_child ended and what it wrote.
struct ChildRun {
  int status;       // exit status; -1 when the child did not exit normally
  std::string out;  // everything it wrote on standard output
  std::string err;  // everything it wrote on standard error
};

// Runs `body` in a forked copy of this process with both output streams
// collected, so that the standard output of a call that ends the process
// can be checked too, and long error lines compared without a regex.  A
// body that returns exits with status 0.
ChildRun run_in_child(const std::function<void()> &body);

// Runs a model program in a fresh working directory and expects exit
// status 0, nothing on standard error, exactly the report in the golden
// file, and no trace file left behind.
void expect_report_matches_golden(const std::string &program,
                                  const std::string &golden);

#endif  // VORN_TEST_SUPPORT_H
