// json_format.h - the JSON model file: what it holds once read and checked,
// the reader that checks it and the writer.  Reading never calls a solver,
// so every mistake in a file is reported before any model is built.  The
// file keeps its own keys ("nodes", "streams", ...) and words ("ISRV",
// "TERM", ...); what it holds is in the engine's terms.
#ifndef VORN_JSON_FORMAT_H
#define VORN_JSON_FORMAT_H

#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorn_engine.h"
#include "vorn_text.h"  // quoted_name, quoted_names, escaped_utf8: how its messages show text

namespace vorn {

// A mistake in a model file, as one line: "FILE: PLACE: PROBLEM"
// (for example "model.json: streams[0].population: expected a number").
class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The limits of the library's C calls, for files of the classic kind (vorn
// 1's): the classic front end fills them in from the library's header.  A
// classic file takes only the keys the C calls have, and the methods
// EXACT, APPROX and CANON.
struct ClassicLimits {
  std::size_t name_bytes;       // longest name
  std::size_t unit_bytes;       // longest unit
  std::size_t stations;         // most stations ("nodes")
  std::size_t classes;          // most classes ("streams")
  std::size_t exact_classes;    // most classes EXACT takes
  double exact_population;      // largest population EXACT takes, rounded up
};

// A station as the file gives it, in the engine's terms: "ISRV" is a
// delay, "FCFS", "PSHR" and "LCFS" a queue of that discipline, multi-server
// with "servers" above 1 (FCFS only), load-dependent with "rates"; "PRS"
// and "HOL" a priority station (preemptive-resume, head-of-line).
using StationSpec = Station;

// A class as the file gives it: "TERM" and "BATCH" are closed (a BATCH
// class has no terminals, so no think time), "TRANS" open.
struct ClassSpec : Class {
  bool batch = false;
  std::string reference;  // a .jmva file's reference station, kept for writing it back
};

// What the readers, writers and reports ask of a file's classes and
// stations: an open class ("TRANS"), a closed one with terminals ("TERM"),
// a delay station ("ISRV").
inline bool is_open(const ClassSpec &c) { return c.kind == ClassKind::Open; }
inline bool has_terminals(const ClassSpec &c) { return c.kind == ClassKind::Closed && !c.batch; }
inline bool is_delay(const StationSpec &s) { return s.kind == StationKind::Delay; }
inline bool serves_by_priority(const StationSpec &s) {
  return s.kind == StationKind::PreemptiveResume || s.kind == StationKind::HeadOfLine;
}

struct DemandSpec {
  std::string station;
  std::string cls;
  // Exactly one form per model: a demand, or visits with a service time.
  std::optional<double> demand;
  std::optional<double> visits;
  std::optional<double> service;
};

// A file's what-if analysis (a .jmva file's <whatIf>, a JSON file's
// "whatif"): the model solved once per value.
struct FileWhatIf {
  enum class Kind {
    Population,   // of class `cls`, or every closed population times the value
    ArrivalRate,  // of class `cls`, or every open rate times the value
    Demand,       // of class `cls` at `station`, or every class's there times the value
    Mix,          // share β of class `cls` in a fixed total of two closed classes
  };
  Kind kind = Kind::Population;
  std::string type;  // as a .jmva file spells it ("Number of Customers", ...); may be empty
  std::string cls;   // empty: every class scaled
  std::string station;
  std::vector<double> values;
};

// A class's priority as a file may give it, and what a reader says of
// one it may not.
inline bool is_priority_value(double p) {
  return p >= -1e6 && p <= 1e6 && p == std::floor(p);
}
inline constexpr const char *kPriorityRule = "must be a whole number from -1000000 to 1000000";

// The units of a file that names none.
inline constexpr const char *kDefaultWorkUnit = "Job";
inline constexpr const char *kDefaultTimeUnit = "Sec";

// What a report of the file says beside the figures: its units and the
// name of its method as the file gives it.
struct SweepLabels {
  std::string work_unit = kDefaultWorkUnit;
  std::string time_unit = kDefaultTimeUnit;
  std::string method = method_name(Method::Auto);
};

// A model file once read and checked: the model in file order, and what
// the file carries beyond it (units, method, tolerance).
struct ModelFile {
  std::string name;               // "model"
  std::string work_unit = kDefaultWorkUnit;  // units.work
  std::string time_unit = kDefaultTimeUnit;  // units.time
  std::vector<StationSpec> stations;
  std::vector<ClassSpec> classes;
  std::vector<DemandSpec> demands;
  Method method = Method::Auto;
  bool canon = false;  // "CANON": the exact solution of an open model
  std::optional<double> tolerance;  // approximate methods and AUTO
  // Read from a .jmva file, so solved by JMT's rules: a closed class with
  // neither demand nor think time is left out, its figures 0.
  bool jmt_rules = false;
  std::optional<FileWhatIf> what_if;
  // A .jmva file's service times S(1), S(2), ... at a load-dependent
  // station, by station and class, so that they are written back as they
  // were read rather than as S(1) / r(n).
  std::map<std::pair<std::string, std::string>, std::vector<double>> load_dependent_times;
};

// How a .jmva file names a what-if of the kind: "Number of Customers",
// "Arrival Rates", "Service Demands" or "Population Mix".
const char *jmva_what_if_type(FileWhatIf::Kind kind);

// The method as a file names it: "CANON", or the engine's name of it
// ("AUTO", "EXACT", "APPROX", "LINEARIZER", "SCA", "CL").
const char *method_word(const ModelFile &file);

// The file's word for a station's scheduling ("ISRV", "FCFS", "PSHR",
// "LCFS", "PRS", "HOL") and for a class ("TERM", "BATCH", "TRANS").
const char *sched_word(const StationSpec &station);
const char *class_word(const ClassSpec &cls);

// Parses and checks the text of a model file; `filename` names it in
// messages.  Throws ModelError for every mistake.  With `classic`, only
// the keys, methods and limits of the library's C calls are taken.
ModelFile parse_model(const std::string &text, const std::string &filename,
                      const std::optional<ClassicLimits> &classic = std::nullopt);

// The file as the text of a model file that reads back as the same file.
std::string model_file_json(const ModelFile &file);

// The whole text of a model file ("-" for standard input, 64 MiB at most);
// a file that cannot be read is a ModelError.
std::string read_model_text(const std::string &path);

// Reads the file and parses it; an unreadable file is a ModelError too.
ModelFile read_model_file(const std::string &path,
                          const std::optional<ClassicLimits> &classic = std::nullopt);

}  // namespace vorn

#endif  // VORN_JSON_FORMAT_H
