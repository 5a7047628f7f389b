// sweep.h - solving one model over a range of one stream's population
// (closed stream) or arrival rate (open stream), with the bounds that
// frame each point.
#ifndef VORN_SWEEP_H
#define VORN_SWEEP_H

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model_file.h"
#include "solve.h"

namespace vorn {

// A sweep that cannot be run as asked; what() is one line.
class SweepError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr size_t kMaxSweepPoints = 1000000;

// The values from `from` to `to` by `step`: value i is from + i * step
// (to 15 significant digits, which drops the binary residue of decimal
// steps), and `to` itself ends the list when the last step lands within a
// billionth of a step of it.  Without a step, populations go by 1 and
// rates by a tenth of the range.  Throws SweepError for a range that is
// empty, unbounded or too long, and for populations that are not whole
// numbers of at least 1 (or beyond the exact method's limit).
std::vector<double> sweep_values(const ModelSpec &spec, int stream, double from,
                                 double to, std::optional<double> step);

// Bounds on the swept stream's throughput and response time at one value.
// Asymptotic ones always; the balanced job bounds only for a model whose
// one stream is closed (NaN otherwise).  A missing bound is infinite.
struct Bounds {
  double throughput_upper;
  double response_lower;
  double throughput_balanced_upper;
  double throughput_balanced_lower;
  double response_balanced_lower;
  double response_balanced_upper;
};

// What the bounds of one stream are made of.  Queueing nodes are those
// the model's method queues at: every node for the exact method, the
// non-delay nodes otherwise.
struct BoundInputs {
  int cls;
  double think;         // Z, TERM streams
  double total_demand;  // D, every node
  double queue_demand;  // sum of demands at queueing nodes
  double delay_demand;  // sum of demands at delay nodes
  double max_demand;    // Dmax over queueing nodes
  int busy_queues;      // queueing nodes with a demand
  bool balanced;        // the model's only stream, and closed
};

BoundInputs bound_inputs(const ModelSpec &spec, const DemandTable &demands,
                         int stream);

// Bounds at population (closed) or arrival rate (open) `value`.
Bounds stream_bounds(const BoundInputs &in, double value);

struct SweepPoint {
  double value;
  StreamResult stream;                   // the swept stream
  std::vector<double> node_utilization;  // each node's total, node order
  Bounds bounds;
};

struct Sweep {
  std::string model;
  std::string work_unit;
  std::string time_unit;
  int method;
  std::string stream;  // the swept stream
  int cls;             // its class
  BoundInputs inputs;  // what its bounds are made of
  std::vector<std::string> nodes;
  std::vector<SweepPoint> points;
};

// Called after each solved point with the number done and the total.
using Progress = std::function<void(size_t done, size_t total)>;

// The model with stream `stream`'s population or rate set to `value`.
ModelSpec with_value(const ModelSpec &spec, int stream, double value);

// Solves the model afresh at every value.  A point the library refuses
// ends the process with the library's report.
Sweep run_sweep(const ModelSpec &spec, int stream,
                const std::vector<double> &values,
                const Progress &progress = nullptr);

// Progress on standard error, shown only when it is a terminal and the
// sweep has run for a while; the line is cleared when the sweep ends.
Progress terminal_progress();

}  // namespace vorn

#endif  // VORN_SWEEP_H
