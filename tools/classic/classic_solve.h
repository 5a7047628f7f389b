// classic_solve.h - `vorn solve --classic`: a model file of the classic
// kind (vorn 1's) built and solved through the library's C calls, and every
// figure the reports show gathered into plain records.  The records keep
// the C calls' type codes (TERM, FCFS, EXACT, ...).
#ifndef VORN_CLASSIC_SOLVE_H
#define VORN_CLASSIC_SOLVE_H

#include <string>
#include <vector>

#include "document/json_format.h"

namespace vorn::classic {

// The classic corner is a face of the studio: its names, unqualified.
using namespace vorn::studio;

struct StreamResult {
  std::string name;
  int cls;            // TERM, BATCH or TRANS
  double population;  // closed streams
  double think;       // TERM streams
  double rate;        // TRANS streams
  double throughput;
  double response;
  double residency;           // jobs in the system, thinking ones excluded
  double throughput_bound;    // the library's 1 / Dmax
  double min_response;        // sum of the stream's demands
  double optimal_population;  // closed streams; NaN for open ones
};

struct NodeStreamResult {
  double utilization;
  double queue_length;
  double residence_time;
};

struct NodeResult {
  std::string name;
  int sched;
  std::vector<NodeStreamResult> streams;  // in stream order
  double total_utilization;               // sum over streams, in stream order
};

struct Results {
  std::string model;
  std::string work_unit;
  std::string time_unit;
  int method;
  std::vector<StreamResult> streams;
  std::vector<NodeResult> nodes;
};

// The library's limits, and a model file read and checked against them.
ClassicLimits limits();
ModelFile read_file(const std::string &path);

// The library's type codes for a file's class, station and method.
int class_code(const ClassSpec &cls);
int sched_code(const StationSpec &station);
int method_code(const ModelFile &file);

// Starts a fresh library model and defines the nodes, streams and demands
// of `spec`, in file order.
void build_model(const ModelFile &spec);

// Builds, solves by the model's method and reads every figure back.  A
// model the library refuses ends the process with the library's report.
Results solve_model(const ModelFile &spec);

// Demands as the library will hold them, [node][stream]; a pair given
// twice keeps its last demand, as in the library.
using DemandTable = std::vector<std::vector<double>>;
DemandTable demand_table(const ModelFile &spec);

// Sum of stream `s`'s demands over the nodes, in node order, as the
// library adds them up for its least response time.
double total_demand(const DemandTable &demands, size_t s);

bool is_closed(int cls);

// Index of the stream called `name`, or -1.
int find_stream(const ModelFile &spec, const std::string &name);

// One warning line (no line break) when the exact method will treat delay
// nodes as queueing nodes; empty otherwise.
std::string exact_delay_warning(const ModelFile &spec);

// Names of the library's type codes, as model files spell them.
const char *class_name(int cls);
const char *sched_name(int sched);
const char *method_name(int method);

}  // namespace vorn::classic

#endif  // VORN_CLASSIC_SOLVE_H
