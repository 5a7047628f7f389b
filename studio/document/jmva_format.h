// jmva_format.h - the model files of JMT's analytic solver (.jmva, XML): read into
// a model-file spec with the file's what-if analysis and stored solutions,
// and written from a spec, with solutions when given, in JMT's layout.
#ifndef VORN_JMVA_FORMAT_H
#define VORN_JMVA_FORMAT_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/json_format.h"
#include "vorn_engine.h"

namespace vorn {

// One measure of one class at one station of a stored solution.
struct JmvaMeasure {
  std::string station, cls;
  std::string type;  // "Number of Customers", "Throughput", "Residence time", "Utilization"
  double value;
};

// One <solutions> element.
struct JmvaSolution {
  bool ok = true;
  std::optional<double> iteration_value;
  std::vector<JmvaMeasure> measures;
};

struct JmvaModel {
  ModelFile spec;  // with the file's what-if, when it has one
  std::vector<JmvaSolution> solutions;
};

// Reads the XML text; `filename` names it in messages ("FILE: ELEMENT:
// PROBLEM", one line).  Stations and classes in file order; a closed
// class that visits its reference station, a delay station, thinks for its
// demand there (a TERM class), and a delay station that only such classes
// visit is their terminals, not a station of the model (unless no other
// station is left).  Throws ModelError.
JmvaModel parse_jmva(const std::string &text, const std::string &filename);
JmvaModel read_jmva_file(const std::string &path);

// One solved (or refused, when `result` is empty) point to store.
struct JmvaPoint {
  std::optional<double> value;  // the what-if value, when there is one
  std::optional<Result> result;
};

// The whole document: the model (think times as a delay station "Think",
// the reference station of the classes that think), its what-if when it
// has one, and a <solutions> per point.
std::string write_jmva(const ModelFile &spec, const std::vector<JmvaPoint> &points = {});

// The same document with the points `next` gives, one call each until it
// gives none; each is written and let go before the next is asked for.
using NextPoint = std::function<std::optional<JmvaPoint>()>;
std::string write_jmva(const ModelFile &spec, const NextPoint &next);

// A number as Java writes a double: "20.0", "0.05", "1.0E-7".
std::string java_number(double value);

// A model from a JSON or .jmva file, chosen by the extension (.jmva) or,
// for standard input ("-"), by the first character that is not white
// space ('<' for XML).
JmvaModel read_model_and_what_if(const std::string &path);
ModelFile read_any_model(const std::string &path);

bool is_jmva_path(const std::string &path);

// What turning the model into the other form leaves out or changes, one
// line each, none when nothing: to .jmva, units, queueing disciplines
// other than FCFS, demands (one visit then), the method CANON (EXACT then)
// and think times (a delay
// station then, counted in the response time); to JSON, stored solutions
// and reference stations.
std::vector<std::string> conversion_losses(const JmvaModel &input, bool to_jmva);

}  // namespace vorn

#endif  // VORN_JMVA_FORMAT_H
