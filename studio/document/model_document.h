// model_document.h - the model document: a model as a file holds it, read
// and checked by one of the formats (document/formats.h chooses), in the
// engine's terms, with what a file carries beyond the model (units, method,
// tolerance, a what-if).  What one format alone keeps (a .jmva file's
// reference stations, say) stays with that format.
#ifndef VORN_MODEL_DOCUMENT_H
#define VORN_MODEL_DOCUMENT_H

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/limits.h"
#include "vorn_engine.h"
#include "whatif/parameters.h"

namespace vorn::inline v2::studio {

// A mistake in a model file, as one line: "FILE: PLACE: PROBLEM"
// (for example "model.json: classes[0].population: expected a number");
// of kind ErrorKind::Model.
class ModelError : public Error {
 public:
  explicit ModelError(const std::string &message) : Error(ErrorKind::Model, message) {}
};

// A station in the engine's terms: a delay, a queue of its discipline,
// multi-server, load-dependent or a priority station.
using StationSpec = Station;

// A class in the engine's terms; a closed class without terminals (a
// batch) thinks for no time.
struct ClassSpec : Class {
  bool batch = false;
};

// What the readers, writers and reports ask of a document's classes: an
// open class, a closed one with terminals.  Of its stations they ask the
// engine's predicates (is_delay, serves_by_priority, ...).
inline bool is_open(const ClassSpec &c) { return c.kind == ClassKind::Open; }
inline bool has_terminals(const ClassSpec &c) { return c.kind == ClassKind::Closed && !c.batch; }

struct DemandSpec {
  std::string station;
  std::string cls;
  // Exactly one form per model: a demand, or visits with a service time.
  std::optional<double> demand;
  std::optional<double> visits;
  std::optional<double> service;
};

// The document's what-if analysis: the model solved once per value of one
// parameter of the what-if table, named as the row asks (a class, a
// station), or with no class for the rows that scale every class.
struct FileWhatIf {
  Parameter parameter = Parameter::Population;
  std::string cls;
  std::string station;
  std::vector<double> values;
};

// A class's priority as a file may give it, and what a reader says of
// one it may not.
inline bool is_priority_value(double p) {
  return p >= -kMostPriority && p <= kMostPriority && p == std::floor(p);
}
inline const std::string kPriorityRule = "must be a whole number from -" +
                                         std::to_string(kMostPriority) + " to " +
                                         std::to_string(kMostPriority);

// The units of a file that names none.
inline constexpr const char *kDefaultWorkUnit = "Job";
inline constexpr const char *kDefaultTimeUnit = "Sec";

// What a report of the document says beside the figures: its units and
// the name of its method as the document gives it.
struct SweepLabels {
  std::string work_unit = kDefaultWorkUnit;
  std::string time_unit = kDefaultTimeUnit;
  std::string method = method_name(Method::Auto);
};

// The model document: the model in file order, and what the file carries
// beyond it (units, method, tolerance, a what-if).
struct ModelFile {
  std::string name;               // "model"
  std::string work_unit = kDefaultWorkUnit;
  std::string time_unit = kDefaultTimeUnit;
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
};

// The method as a document names it: "CANON", or the engine's name of it
// ("AUTO", "EXACT", "RECAL", "APPROX", "LINEARIZER", "SCA", "CL", "PRIO-ARRIVAL",
// "MARKOV").
const char *method_word(const ModelFile &file);

// Whether the method iterates in passes until they change less than a
// tolerance: APPROX, LINEARIZER and SCA.
bool iterates(Method method);
// Whether a tolerance applies to the method: those that iterate, AUTO,
// which may take one of them, and MARKOV, which holds open classes to the
// jobs whose tail is below it; the exact methods (EXACT, RECAL, and CANON,
// EXACT's open solution) and the priority MVAs (CL, PRIO-ARRIVAL) have none.
bool takes_tolerance(Method method);
// Those it applies to, as messages list them: "AUTO, APPROX, ... and MARKOV".
std::string tolerance_methods();

// The labels of the document's reports.
SweepLabels labels_of(const ModelFile &file);

}  // namespace vorn::v2::studio

#endif  // VORN_MODEL_DOCUMENT_H
