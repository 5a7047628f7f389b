// jmva_format.h - the model files of JMT's analytic solver (.jmva, XML): read into
// a model document with the file's what-if analysis, its stored solutions
// and what else the file held, and written from a document, with
// solutions when given, in JMT's layout.
#ifndef VORN_JMVA_FORMAT_H
#define VORN_JMVA_FORMAT_H

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "document/json_format.h"
#include "vorn_engine.h"

namespace vorn::inline v2::studio {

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

// What a .jmva file holds beyond the model document, kept so that a file
// read is written back as it was.
struct JmvaExtras {
  std::map<std::string, std::string> references;  // a class's reference station, by class
  // Service times S(1), S(2), ... at a load-dependent station, by station
  // and class, written back as they were read rather than as S(1) / r(n).
  std::map<std::pair<std::string, std::string>, std::vector<double>> load_dependent_times;
  std::string what_if_type;  // the what-if's type as the file spells it
};

struct Document;  // document/formats.h: the document with what its file held

// Reads the XML text; `filename` names it in messages ("FILE: ELEMENT:
// PROBLEM", one line).  Stations and classes in file order; a closed
// class that visits its reference station, a delay station, thinks for its
// demand there (a TERM class), and a delay station that only such classes
// visit is their terminals, not a station of the model (unless no other
// station is left).  Throws ModelError.
Document parse_jmva(const std::string &text, const std::string &filename);

// One solved (or refused, when `result` is empty) point to store.
struct JmvaPoint {
  std::optional<double> value;  // the what-if value, when there is one
  std::optional<Result> result;
};

// The whole document: the model (think times as a delay station "Think",
// the reference station of the classes that think), its what-if when it
// has one, and a <solutions> per point.
// `extras` is what the file it was read from held beyond the document.
std::string write_jmva(const ModelFile &spec, const JmvaExtras &extras = {},
                       const std::vector<JmvaPoint> &points = {});

// The same document with the points `next` gives, one call each until it
// gives none; each is written and let go before the next is asked for.
using NextPoint = std::function<std::optional<JmvaPoint>()>;
std::string write_jmva(const ModelFile &spec, const JmvaExtras &extras, const NextPoint &next);

// A number as Java writes a double: "20.0", "0.05", "1.0E-7".
std::string java_number(double value);

// What writing the document to .jmva leaves out or changes, one line each,
// none when nothing: units, queueing disciplines other than FCFS, demands
// (one visit then), the method CANON (EXACT then) and think times (a delay
// station then, counted in the response time).
std::vector<std::string> jmva_losses(const ModelFile &spec);

}  // namespace vorn::v2::studio

#endif  // VORN_JMVA_FORMAT_H
