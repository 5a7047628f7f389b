// error.cpp - the words of the error kinds.
#include "vorn_error.h"

namespace vorn::inline v2 {

// Maps each error kind to a fixed lower-case word by a switch; the words are string literals, so
// callers never free them.
const char *error_kind_word(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Model:
      return "model";
    case ErrorKind::Request:
      return "request";
    case ErrorKind::Refused:
      return "refused";
    case ErrorKind::Budget:
      return "budget";
    case ErrorKind::NotConverged:
      return "not_converged";
    case ErrorKind::Interrupted:
      return "interrupted";
    case ErrorKind::Deadline:
      return "deadline";
    case ErrorKind::Data:
      return "data";
    case ErrorKind::Io:
      return "io";
  }
  // Reached only by a value no case lists, which thus reads the same as Refused.
  return "refused";
}

}  // namespace vorn::v2
