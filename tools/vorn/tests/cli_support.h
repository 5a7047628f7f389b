// cli_support.h - helpers for the tests of the `vorn` command: running a
// program with arguments and capturing what it writes, scratch files, and
// the example models.
#ifndef VORN_CLI_SUPPORT_H
#define VORN_CLI_SUPPORT_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace cli_test {

struct Outcome {
  int status;  // exit status, or -1 when the program did not exit
  std::string out;
  std::string err;
};

inline std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_text(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A fresh directory, removed with everything in it at the end of scope.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vorn-cli-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs `program` (looked up on PATH when it has no slash) with `args`,
// standard input empty, and returns its status and output.
inline Outcome run(const std::string &program,
                   const std::vector<std::string> &args) {
  ScratchDir dir;
  const std::string out_path = dir.file("out"), err_path = dir.file("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char *> argv{const_cast<char *>(program.c_str())};
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int failed = posix_spawnp(&pid, program.c_str(), &actions, nullptr,
                            argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + program);
  int raw = 0;
  waitpid(pid, &raw, 0);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out_path),
          slurp(err_path)};
}

// What() of the exception of type E that `action` throws, or "(no error)".
template <typename E, typename Action>
std::string error_message(Action action) {
  try {
    action();
  } catch (const E &e) {
    return e.what();
  }
  return "(no error)";
}

inline Outcome vorn(const std::vector<std::string> &args) {
  return run(VORN_BIN, args);
}

// Runs vorn through the shell after `setup` (ulimit lines, redirections),
// under a time limit so that a run that never ends fails (status 124)
// instead of hanging the tests.
inline Outcome vorn_in_shell(const std::string &setup, const std::vector<std::string> &args) {
  std::vector<std::string> argv{"-c", setup + " exec timeout 120 \"$@\"", "sh", VORN_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run("sh", argv);
}

// The names in `folder`, hidden ones included, sorted.
inline std::vector<std::string> entries(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string example(const std::string &name) {
  return std::string(VORN_SOURCE_DIR) + "/examples/" + name;
}

inline std::string data_file(const std::string &name) {
  return std::string(VORN_TOOL_TEST_DIR) + "/" + name;
}

}  // namespace cli_test

#endif  // VORN_CLI_SUPPORT_H
