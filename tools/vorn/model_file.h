// model_file.h - the JSON model file of the `vorn` command: what it holds
// once read and checked, and the reader that checks it.  Reading never
// calls a solver, so every mistake in a file is reported before any model
// is built.  The general form feeds the engine; the classic form is the
// subset the library's C calls take, checked against their limits.
#ifndef VORN_MODEL_FILE_H
#define VORN_MODEL_FILE_H

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorn {

// A mistake in a model file, as one line: "FILE: PLACE: PROBLEM"
// (for example "model.json: streams[0].population: expected a number").
class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Methods a model file may name: the library's EXACT, APPROX and CANON
// codes, and two more that only the engine has.
inline constexpr int LINEARIZER = 1000;
inline constexpr int AUTO = 1001;  // the default when the file names none

// Which model files a reader takes: every key (General), or only the keys
// and limits of the library's C calls (Classic).
enum class Dialect { General, Classic };

struct NodeSpec {
  std::string name;
  int sched;                  // ISRV, FCFS, PSHR or LCFS
  int servers = 1;            // FCFS: identical servers
  std::vector<double> rates;  // load-dependent: r(1), r(2), ...; empty otherwise
};

struct StreamSpec {
  std::string name;
  int cls;            // TERM, BATCH or TRANS
  double population;  // TERM and BATCH
  double think;       // TERM (0 otherwise)
  double rate;        // TRANS
};

struct DemandSpec {
  std::string node;
  std::string stream;
  // Exactly one form per model: a demand, or visits with a service time.
  std::optional<double> demand;
  std::optional<double> visits;
  std::optional<double> service;
};

struct ModelSpec {
  std::string name;       // "model"
  std::string work_unit;  // units.work, "Job" when absent
  std::string time_unit;  // units.time, "Sec" when absent
  std::vector<NodeSpec> nodes;
  std::vector<StreamSpec> streams;
  std::vector<DemandSpec> demands;
  int method;  // EXACT, APPROX, LINEARIZER, CANON or AUTO
  std::optional<double> tolerance;  // APPROX, LINEARIZER and AUTO
};

// "EXACT", "APPROX", "LINEARIZER", "CANON" or "AUTO".
const char *method_choice_name(int method);

// Parses and checks the text of a model file; `filename` names it in
// messages.  Throws ModelError for every mistake.
ModelSpec parse_model(const std::string &text, const std::string &filename,
                      Dialect dialect = Dialect::General);

// The spec as the text of a model file that reads back as the same spec.
std::string model_file_json(const ModelSpec &spec);

// The whole text of a model file ("-" for standard input, 64 MiB at most);
// a file that cannot be read is a ModelError.
std::string read_model_text(const std::string &path);

// Reads the file and parses it; an unreadable file is a ModelError too.
ModelSpec read_model_file(const std::string &path,
                          Dialect dialect = Dialect::General);

// A name as it appears in a one-line message: quoted, with JSON escapes
// for quotes, backslashes and control characters.
std::string quoted_name(const std::string &name);

}  // namespace vorn

#endif  // VORN_MODEL_FILE_H
