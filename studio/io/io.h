// io.h - the `vorn` command's files: model text read whole from a file or
// standard input with a size cap, a guard against JSON nested too deep to
// parse in bounded memory, and output files that appear complete or not
// at all.
#ifndef VORN_IO_H
#define VORN_IO_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "vorn_error.h"
#include "vorn_text.h"  // one_line, which every message here goes through

namespace vorn::inline v2::studio {

// A file that cannot be read or written; what() is the whole line to
// report, for example "m.json: cannot read: No such file or directory" or
// "vorn: cannot write c.svg: No space left on device"; of kind
// ErrorKind::Io.
class IoError : public Error {
 public:
  explicit IoError(const std::string &message) : Error(ErrorKind::Io, message) {}
};

inline constexpr std::uint64_t kMaxInputBytes = 64ull << 20;  // 64 MiB
inline constexpr std::size_t kMaxJsonDepth = 512;

// The path meaning standard input, and how messages name it.
inline constexpr const char *kStandardInput = "-";
std::string input_name(const std::string &path);

// The whole text of `path`, or of standard input for "-".  Reads at most
// one byte more than `limit`, so that an endless source such as /dev/zero
// is refused rather than read for ever.  Throws IoError
// "PATH: cannot read: REASON".
std::string read_input(const std::string &path,
                       std::uint64_t limit = kMaxInputBytes);

// Throws IoError naming `filename` when the JSON text opens more than
// `limit` arrays and objects inside one another.  Syntax errors are left to
// the parser proper; the check itself keeps one bit per open level.
void check_json_depth(const std::string &text, const std::string &filename,
                      std::size_t limit = kMaxJsonDepth);

// Writes `content` to `path`.  A regular file, or a path where none is
// yet, gets a temporary file beside it that is renamed into place once
// every byte is written and flushed, so that a failing write (a full disk,
// a file size limit) leaves any earlier file as it was and no partial one;
// the new file gets the mode of the file it replaces, or the usual one.
// A file in a folder that takes no new file, but that may be written
// itself, is overwritten in place instead: refused before its first byte
// changes where the file size limit or the free space would cut it short,
// though a failure past that (an I/O error) can leave it part-written.  A
// symbolic link is followed and its target so written, the link kept.
// This process's own descriptors (/dev/stdout, /dev/stderr, /dev/fd/N) are
// written as they stand, appending where they append; a FIFO or a device
// is opened and written directly.  Which of these a path is, is decided
// without opening it.  Throws IoError "vorn: cannot write PATH: REASON".
void write_file_atomically(const std::string &path, const std::string &content);

// Removes the temporary file of every write in progress.  Safe to call
// from a signal handler: the command's handlers for SIGINT and SIGTERM
// call it before the signal ends the process.
void remove_pending_temporaries() noexcept;

// The text written to `out`, or std::bad_alloc when a write to it failed,
// which for a string stream means memory ran out, so that a report cut
// short is never taken for a whole one.
std::string complete_text(const std::ostringstream &out);

// Whether the two paths name one file (same device and inode); "-" is
// standard input.  False when either does not exist.
bool same_file(const std::string &a, const std::string &b);

// Throws the IoError write_file_atomically would throw for a path it
// cannot write at all (no such folder, a folder, no permission, a closed
// descriptor), so that the mistake is reported before any work is done; a
// writable file in a folder that takes no new file can be written.
// A FIFO or device is checked by its permissions, not opened.
void check_writable(const std::string &path);

}  // namespace vorn::v2::studio

#endif  // VORN_IO_H
