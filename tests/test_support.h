// test_support.h - helpers shared by the test programs: a private working
// directory, file reading, output capture, and quiet tracing switches.
#ifndef VORN_TEST_SUPPORT_H
#define VORN_TEST_SUPPORT_H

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

#endif  // VORN_TEST_SUPPORT_H
