// io.cpp - bounded reading of model text, the JSON nesting guard, and
// output files written to a temporary sibling and renamed into place.
#include "io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

namespace vorn {
namespace {

// Moves whole texts between files and memory, turning system errors into one-line IoErrors. Input
// is gathered in chunks until the end or just past the limit, and JSON nesting is measured by a
// streaming pass that builds no document. Output goes through a temporary file in the target's
// folder, which gets its mode and reaches the disk before it takes the target's name; targets that
// are not regular files are written directly. Since later system calls can change errno, it is
// saved before any cleanup.
constexpr std::size_t kChunk = 1 << 16;

std::string reason(int error) { return std::strerror(error); }

[[noreturn]] void cannot_read(const std::string &path,
                              const std::string &why) {
  throw IoError(one_line(input_name(path) + ": cannot read: " + why));
}

[[noreturn]] void cannot_write(const std::string &path,
                               const std::string &why) {
  throw IoError(one_line("vorn: cannot write " + path + ": " + why));
}

// Whole multiples of 2^20 are given in MiB: 67108864 reads "64 MiB", while 1000 reads "1000
// bytes".
std::string size_text(std::uint64_t bytes) {
  if (bytes % (1ull << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Reads until the end or until more than `limit` bytes have come.
bool read_bounded(int fd, std::uint64_t limit, std::string &text) {
  std::vector<char> buffer(kChunk);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
    // Too much input also returns true, with text longer than the limit by at most one chunk; the
    // caller tells the two apart by the size.
    if (text.size() > limit) return true;
  }
}

// Counts open arrays and objects; gives up at the first one too many or at
// a syntax error, which the real parse reports in its own words.
class DepthGauge : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit DepthGauge(std::size_t limit) : limit_(limit) {}
  bool too_deep() const { return too_deep_; }

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t &) override { return true; }
  bool string(string_t &) override { return true; }
  bool binary(binary_t &) override { return true; }
  bool key(string_t &) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string &,
                   const nlohmann::detail::exception &) override {
    // Stops the pass with too_deep_ still false, so a syntax error is not taken for deep nesting.
    return false;
  }

 private:
  bool open() {
    // Returning false ends the parse, so no later open can reset the flag. With a limit of 2,
    // "[[[" stops at the third bracket, when the depth becomes 3.
    too_deep_ = ++depth_ > limit_;
    return !too_deep_;
  }
  bool close() {
    depth_--;
    return true;
  }

  std::size_t limit_, depth_ = 0;
  bool too_deep_ = false;
};

// "out/a.svg" gives "out", "/a.svg" gives "/" and a bare "a.svg" gives ".", so the result can
// always take "/" and a name after it.
std::string folder_of(const std::string &path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a path finally names: a symbolic link's target, so that the
// link itself survives the rename.
std::string resolved(const std::string &path) {
  struct stat link;
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char *real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string target = real;
  std::free(real);
  return target;
}

// A write may take fewer bytes than asked, so each round goes on from what is done; one
// interrupted by a signal is tried again.
bool write_all(int fd, const std::string &content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// The umask can be read only by setting it, so it is zeroed and put straight back. A mask of 022
// gives 0644.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Devices and FIFOs cannot be replaced by a rename; they take the bytes
// as they come.
void write_in_place(const std::string &path, const std::string &content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) cannot_write(path, reason(errno));
  const bool written = write_all(fd, content);
  const int failure = errno;
  // A close error counts only if the write succeeded; otherwise the earlier failure is the one
  // reported.
  if (::close(fd) != 0 && written) cannot_write(path, reason(errno));
  if (!written) cannot_write(path, reason(failure));
}

// A fresh file beside `target`, named after it.
int temporary_beside(const std::string &target, std::string &name) {
  const std::size_t slash = target.find_last_of('/');
  const std::string base =
      slash == std::string::npos ? target : target.substr(slash + 1);
  // Staying in the target's folder keeps the later rename within one file system. For "out/a.svg"
  // the pattern is "out/.a.svg.XXXXXX", and mkstemp puts the real name into it for the caller.
  name = folder_of(target) + "/." + base + ".XXXXXX";
  return ::mkstemp(name.data());
}

bool file_status(const std::string &path, struct stat &st) {
  if (path == kStandardInput) return ::fstat(STDIN_FILENO, &st) == 0;
  return ::stat(path.c_str(), &st) == 0;
}
}  // namespace

std::string one_line(std::string text) {
  // The cast matters where char is signed: bytes of UTF-8 text above 0x7f would be negative there
  // and turn into spaces.
  for (char &ch : text)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = ' ';
  return text;
}

std::string input_name(const std::string &path) {
  return path == kStandardInput ? "standard input" : path;
}

std::string read_input(const std::string &path, std::uint64_t limit) {
  const bool standard = path == kStandardInput;
  const int fd = standard ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) cannot_read(path, reason(errno));
  std::string text;
  const bool ok = read_bounded(fd, limit, text);
  const int failure = errno;
  if (!standard) ::close(fd);
  if (!ok) cannot_read(path, reason(failure));
  if (text.size() > limit)
    cannot_read(path, "larger than " + size_text(limit) +
                          ", the most vorn reads");
  return text;
}

void check_json_depth(const std::string &text, const std::string &filename,
                      std::size_t limit) {
  DepthGauge gauge(limit);
  // The parse result is ignored because only the gauge's flag decides here.
  nlohmann::json::sax_parse(text, &gauge);
  if (gauge.too_deep())
    throw IoError(one_line(input_name(filename) +
                           ": arrays and objects nested more than " +
                           std::to_string(limit) + " deep"));
}

void write_file_atomically(const std::string &path, const std::string &content) {
  const std::string target = resolved(path);
  struct stat existing;
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) cannot_write(path, reason(EISDIR));
  if (exists && !S_ISREG(existing.st_mode)) return write_in_place(path, content);

  std::string temporary;
  const int fd = temporary_beside(target, temporary);
  if (fd < 0) cannot_write(path, reason(errno));
  // mkstemp makes the file for its owner alone, so the mode is set explicitly: the replaced file's
  // own, or the usual one for a new file.
  const mode_t mode = exists ? existing.st_mode & 07777 : new_file_mode();
  // The sync comes before the rename, so the target's name does not move to content still waiting
  // to be written out. The chain stops at the first failure, leaving its errno for the next line.
  bool ok = write_all(fd, content) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  int failure = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    failure = errno;
  }
  if (ok) return;
  ::unlink(temporary.c_str());
  cannot_write(path, reason(failure));
}

// Device and inode together identify a file, so different spellings, links and hard links of it
// match. A path without a status, such as an output not yet created, matches nothing.
bool same_file(const std::string &a, const std::string &b) {
  struct stat first, second;
  if (!file_status(a, first) || !file_status(b, second)) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void check_writable(const std::string &path) {
  const std::string target = resolved(path);
  struct stat existing;
  if (::stat(target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) cannot_write(path, reason(EISDIR));
    if (!S_ISREG(existing.st_mode)) {
      // Without O_NONBLOCK, opening a FIFO that has no reader would wait for one; with it the open
      // fails with ENXIO, which is accepted here.
      const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno != ENXIO) cannot_write(path, reason(errno));
      if (fd >= 0) ::close(fd);
      return;
    }
  }
  std::string temporary;
  // Replacing a file needs a folder that takes new files, so one is made and removed again; the
  // target itself is left untouched.
  const int fd = temporary_beside(target, temporary);
  if (fd < 0) cannot_write(path, reason(errno));
  ::close(fd);
  ::unlink(temporary.c_str());
}

}  // namespace vorn
