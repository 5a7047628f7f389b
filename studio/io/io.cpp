// io.cpp - bounded reading of model text, the JSON nesting guard, and
// output files written to a temporary sibling and renamed into place.
#include "io/io.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

namespace vorn::inline v2::studio {
namespace {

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
    return false;
  }

 private:
  bool open() {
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

std::string folder_of(const std::string &path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string &path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary files of writes in progress, kept where a signal handler
// can reach them without allocating: a few fixed slots, each claimed by
// one write and freed once its file is renamed or removed.
struct PendingSlot {
  std::atomic<bool> claimed{false};
  std::atomic<bool> armed{false};
  char path[PATH_MAX];
};
constexpr std::size_t kPendingSlots = 8;
PendingSlot pending[kPendingSlots];

PendingSlot *claim_slot(std::size_t length) {
  if (length >= PATH_MAX) return nullptr;
  for (PendingSlot &s : pending) {
    bool expected = false;
    if (s.claimed.compare_exchange_strong(expected, true)) return &s;
  }
  return nullptr;
}

// A temporary file beside a target, named after it, that is removed unless
// renamed into place.  While it exists it is in a slot, for
// remove_pending_temporaries, unless more writes are in progress at once
// than there are slots.
class Temporary {
 public:
  // fd() < 0 on failure, with errno set.
  explicit Temporary(const std::string &target)
      : name_(folder_of(target) + "/." + base_of(target) + ".XXXXXX"),
        slot_(claim_slot(name_.size())) {
    if (slot_ == nullptr) {
      fd_ = ::mkstemp(name_.data());
      created_ = fd_ >= 0;
      return;
    }
    std::memcpy(slot_->path, name_.c_str(), name_.size() + 1);
    slot_->armed = true;  // before the file exists, so that no signal misses it
    fd_ = ::mkstemp(slot_->path);
    name_ = slot_->path;
    created_ = fd_ >= 0;
    if (!created_) slot_->armed = false;
  }
  ~Temporary() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !renamed_) ::unlink(name_.c_str());
    if (slot_ != nullptr) {
      slot_->armed = false;
      slot_->claimed = false;
    }
  }
  Temporary(const Temporary &) = delete;
  Temporary &operator=(const Temporary &) = delete;

  int fd() const { return fd_; }
  // Closes the file; false with errno set when the close reports an error.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  // Moves the file to `target`; it is no longer this object's to remove.
  bool rename_to(const std::string &target) {
    if (::rename(name_.c_str(), target.c_str()) != 0) return false;
    renamed_ = true;
    if (slot_ != nullptr) slot_->armed = false;
    return true;
  }

 private:
  std::string name_;
  PendingSlot *slot_;
  int fd_ = -1;
  bool created_ = false, renamed_ = false;
};

// In pieces of a bounded size, so that a signal ending the process is
// served between them rather than after the whole report.
bool write_all(int fd, const std::string &content) {
  constexpr std::size_t kPiece = 1 << 20;
  std::size_t done = 0;
  while (done < content.size()) {
    const std::size_t piece = std::min(kPiece, content.size() - done);
    const ssize_t put = ::write(fd, content.data() + done, piece);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// How an output path is written: an open descriptor of this process
// (/dev/stdout, /dev/fd/N) as it stands, keeping its offset and append
// mode; a FIFO or device opened and written as the bytes come; a regular
// file, or none yet, replaced whole through a temporary beside it.
struct Destination {
  enum Kind { Descriptor, Direct, Replace } kind;
  std::string path;  // the file finally named, past any symbolic links
  int fd = -1;
  bool exists = false;
  mode_t mode = 0;
};

// The descriptor a path names when it is an entry of this process's
// descriptor folder, which /dev/stdout, /dev/stderr and /dev/fd/N lead to.
int descriptor_named(const std::string &path) {
  const std::string base = base_of(path);
  if (base.empty() || base.size() > 9 ||
      base.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  char *real = ::realpath(folder_of(path).c_str(), nullptr);
  if (real == nullptr) return -1;
  const std::string folder = real;
  std::free(real);
  const std::string own = "/proc/" + std::to_string(::getpid());
  const bool descriptors =
      folder == own + "/fd" ||
      (folder.rfind(own + "/task/", 0) == 0 && base_of(folder) == "fd");
  return descriptors ? std::stoi(base) : -1;
}

// The link's target, relative to the link's folder when not absolute.
bool follow_link(std::string &path) {
  char text[PATH_MAX];
  const ssize_t length = ::readlink(path.c_str(), text, sizeof text);
  if (length < 0) return false;
  if (static_cast<std::size_t>(length) == sizeof text) {
    errno = ENAMETOOLONG;
    return false;
  }
  const std::string target(text, static_cast<std::size_t>(length));
  path = target[0] == '/' ? target : folder_of(path) + "/" + target;
  return true;
}

// Decided by lstat alone, link by link, so that nothing is opened before
// the write itself: opening a FIFO to probe it would hand its reader an
// end of file.
Destination destination_of(const std::string &path) {
  std::string current = path;
  for (int hop = 0; hop <= 40; hop++) {
    const int fd = descriptor_named(current);
    if (fd >= 0) return {Destination::Descriptor, current, fd};
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return {Destination::Replace, current};
      cannot_write(path, reason(errno));
    }
    if (S_ISLNK(st.st_mode)) {
      if (!follow_link(current)) cannot_write(path, reason(errno));
      continue;
    }
    if (S_ISDIR(st.st_mode)) cannot_write(path, reason(EISDIR));
    if (S_ISREG(st.st_mode))
      return {Destination::Replace, current, -1, true, st.st_mode & 07777};
    return {Destination::Direct, current};
  }
  cannot_write(path, reason(ELOOP));
}

bool writable_descriptor(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  if ((flags & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return false;
  }
  return true;
}

void write_descriptor(const std::string &path, int fd, const std::string &content) {
  if (!writable_descriptor(fd) || !write_all(fd, content)) cannot_write(path, reason(errno));
}

void write_in_place(const std::string &path, const std::string &target,
                    const std::string &content) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) cannot_write(path, reason(errno));
  const bool written = write_all(fd, content);
  const int failure = errno;
  if (::close(fd) != 0 && written) cannot_write(path, reason(errno));
  if (!written) cannot_write(path, reason(failure));
}

// Whether a file that no temporary can be made beside (its folder takes
// no new file) may be written in place instead: it exists, and this
// process may write it.
bool writable_in_place(const Destination &d, int error) {
  return d.exists && (error == EACCES || error == EPERM) && ::access(d.path.c_str(), W_OK) == 0;
}

// The file overwritten where it is, then cut to the new length.  A
// failure past the first byte would leave it part-written, so what can be
// foreseen is refused before it: more than the file size limit, more than
// the free space adds to what the file holds.
void overwrite_in_place(const std::string &path, const Destination &d, const std::string &content) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      content.size() > limit.rlim_cur)
    cannot_write(path, reason(EFBIG));
  const int fd = ::open(d.path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) cannot_write(path, reason(errno));
  struct stat st {};
  struct statvfs fs {};
  if (::fstat(fd, &st) == 0 && ::fstatvfs(fd, &fs) == 0 &&
      static_cast<double>(content.size()) >
          static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize) +
              static_cast<double>(st.st_size)) {
    ::close(fd);
    cannot_write(path, reason(ENOSPC));
  }
  const bool written = write_all(fd, content) &&
                       ::ftruncate(fd, static_cast<off_t>(content.size())) == 0 &&
                       ::fsync(fd) == 0;
  const int failure = errno;
  if (::close(fd) != 0 && written) cannot_write(path, reason(errno));
  if (!written) cannot_write(path, reason(failure));
}

void replace_file(const std::string &path, const Destination &d, const std::string &content) {
  Temporary temporary(d.path);
  if (temporary.fd() < 0) {
    if (writable_in_place(d, errno)) return overwrite_in_place(path, d, content);
    cannot_write(path, reason(errno));
  }
  const mode_t mode = d.exists ? d.mode : new_file_mode();
  if (!write_all(temporary.fd(), content) || ::fchmod(temporary.fd(), mode) != 0 ||
      ::fsync(temporary.fd()) != 0)
    cannot_write(path, reason(errno));
  if (!temporary.close() || !temporary.rename_to(d.path)) cannot_write(path, reason(errno));
}

bool file_status(const std::string &path, struct stat &st) {
  if (path == kStandardInput) return ::fstat(STDIN_FILENO, &st) == 0;
  return ::stat(path.c_str(), &st) == 0;
}
}  // namespace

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
  nlohmann::json::sax_parse(text, &gauge);
  if (gauge.too_deep())
    throw IoError(one_line(input_name(filename) +
                           ": arrays and objects nested more than " +
                           std::to_string(limit) + " deep"));
}

void write_file_atomically(const std::string &path, const std::string &content) {
  const Destination d = destination_of(path);
  switch (d.kind) {
    case Destination::Descriptor:
      return write_descriptor(path, d.fd, content);
    case Destination::Direct:
      return write_in_place(path, d.path, content);
    case Destination::Replace:
      return replace_file(path, d, content);
  }
}

bool same_file(const std::string &a, const std::string &b) {
  struct stat first, second;
  if (!file_status(a, first) || !file_status(b, second)) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void check_writable(const std::string &path) {
  const Destination d = destination_of(path);
  if (d.kind == Destination::Descriptor) {
    if (!writable_descriptor(d.fd)) cannot_write(path, reason(errno));
  } else if (d.kind == Destination::Direct) {
    if (::access(d.path.c_str(), W_OK) != 0) cannot_write(path, reason(errno));
  } else {
    Temporary probe(d.path);
    if (probe.fd() < 0 && !writable_in_place(d, errno)) cannot_write(path, reason(errno));
  }
}

void remove_pending_temporaries() noexcept {
  for (PendingSlot &s : pending)
    if (s.armed) ::unlink(s.path);
}

std::string complete_text(const std::ostringstream &out) {
  if (!out) throw std::bad_alloc();
  return out.str();
}

}  // namespace vorn::v2::studio
