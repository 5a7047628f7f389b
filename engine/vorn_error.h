// vorn_error.h - the one exception root of the engine and the studio: every
// error either throws is a vorn::Error, whose kind a program switches on
// without knowing which layer threw it, and whose what() is one line.
#ifndef VORN_ERROR_H
#define VORN_ERROR_H

#include <stdexcept>
#include <string>

namespace vorn::inline v2 {

enum class ErrorKind {
  Model,         // the model is not valid: a value, a name, a demand (the engine's checks, a file's)
  Request,       // a question asked wrongly: a what-if, range, target, option, method or index
  Refused,       // a valid model its method does not solve: saturation, a method that does
                 // not apply, a figure that does not come out finite
  Budget,        // the memory or work budget a solve may take, reached before solving
  NotConverged,  // an approximate method's pass cap reached without a fixed point
  Interrupted,   // Options::interrupted said stop
  Deadline,      // Options::deadline passed
  Data,          // measurements that cannot be read or calibrated
  Io,            // a file or stream that cannot be read or written
};

// "model", "request", "refused", "budget", "not_converged", "interrupted",
// "deadline", "data", "io": the words the JSON interface and the Python
// module give a kind.
const char *error_kind_word(ErrorKind kind);

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string &message) : std::runtime_error(message), kind_(kind) {}
  // A solver's refusal of a model it cannot solve.
  explicit Error(const std::string &message) : Error(ErrorKind::Refused, message) {}

  ErrorKind kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

// A question stopped from outside: Options::interrupted said so (kind
// Interrupted), or Options::deadline passed (kind Deadline, as
// DeadlinePassed).
class Interrupted : public Error {
 public:
  Interrupted() : Error(ErrorKind::Interrupted, "interrupted") {}

 protected:
  Interrupted(ErrorKind kind, const std::string &message) : Error(kind, message) {}
};

class DeadlinePassed : public Interrupted {
 public:
  DeadlinePassed() : Interrupted(ErrorKind::Deadline, "the deadline passed") {}
};

// An approximate method that found no fixed point within its pass cap
// (kind NotConverged).  The automatic choice then takes Bard–Schweitzer in
// place of Linearizer; a method asked for by name lets it through.
class NotConverged : public Error {
 public:
  explicit NotConverged(const std::string &message) : Error(ErrorKind::NotConverged, message) {}
};

// Whether the error is a solve's answer about the model it was given (its
// kind Model, Refused, Budget or NotConverged): a sweep, a search or a grid
// keeps it as that point's refusal and goes on.  Any other kind (stopped
// from outside, a question asked wrongly, input and output) ends the
// whole question.
inline bool refuses_the_point(const Error &error) {
  switch (error.kind()) {
    case ErrorKind::Model:
    case ErrorKind::Refused:
    case ErrorKind::Budget:
    case ErrorKind::NotConverged:
      return true;
    default:
      return false;
  }
}

}  // namespace vorn::v2

#endif  // VORN_ERROR_H
