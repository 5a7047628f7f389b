// measurements.h - monitoring data for calibration: one row per interval,
// each class's throughput (and, where measured, its response time and its
// population or arrival rate), each station's utilization and servers.
// Read from CSV text through libcsv, every number checked whole and
// finite, every refusal naming the row and the column.
#ifndef VORN_MEASUREMENTS_H
#define VORN_MEASUREMENTS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorn_error.h"

namespace vorn::inline v2::studio {

// Every refusal of calibration, one line: "FILE: row 7, column U(CPU):
// PROBLEM", "FILE: PROBLEM", or a flag's name and the problem; of kind
// ErrorKind::Data.
class CalibrationError : public Error {
 public:
  explicit CalibrationError(const std::string &message) : Error(ErrorKind::Data, message) {}
};

// One class's figures per interval.  A population makes it closed, an
// arrival rate (or neither) open.
struct MeasuredClass {
  std::string name;
  std::vector<double> throughput;                   // X(C)
  std::optional<std::vector<double>> response;      // R(C), think time excluded
  std::optional<std::vector<double>> population;    // N(C), thinking users included
  std::optional<std::vector<double>> arrival_rate;  // rate(C)
  bool closed() const { return population.has_value(); }
};

// One station's busy servers per interval, from U(S) times its servers or
// from busy(S) itself.
struct MeasuredStation {
  std::string name;
  int servers = 1;
  std::vector<double> busy;
};

struct Measurements {
  std::string source;               // the file as messages name it
  std::vector<std::string> labels;  // each interval's label, or its row
  std::vector<MeasuredClass> classes;
  std::vector<MeasuredStation> stations;
  std::size_t intervals() const { return labels.size(); }
};

// Which stations and classes to take, by name; empty takes every one the
// header names.  A name here that the header lacks is refused.
struct Selection {
  std::vector<std::string> stations;
  std::vector<std::string> classes;
};

// How the rows are numbered in messages: a file's records from 1 with the
// header (as a spreadsheet numbers them), a data frame's rows from 0.
struct RowNumbers {
  std::size_t first_interval = 2;
};

// The measurements in the CSV text; `source` names it in messages.  The
// header row names each column: interval (labels), X(C), R(C), N(C),
// rate(C), U(S) (per server, 0 to 1), busy(S) (busy servers, 0 to the
// servers), servers(S) (a whole number, the same in every row; default 1).
// Throws CalibrationError for every mistake.
Measurements parse_measurements(const std::string &text, const std::string &source,
                                const Selection &selection = {}, RowNumbers rows = {});

// An export may hold far more than a model file: read up to this many bytes.
inline constexpr std::uint64_t kMaxMeasurementBytes = 16ull << 30;

// The column forms the header takes, as messages and help list them.
extern const char *const kMeasurementColumns;

}  // namespace vorn::v2::studio

#endif  // VORN_MEASUREMENTS_H
