// parameters.h - the what-if parameters, one row each: everything a sweep,
// a grid, a report, a chart, a file, a part or a face needs to know of a
// parameter is a column of its row, and the model is changed by the row's
// apply function.  Adding a parameter is a value of Parameter and its row.
// Files, parts and pickles name a parameter by its word, never by its
// position.
#ifndef VORN_PARAMETERS_H
#define VORN_PARAMETERS_H

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vorn_engine.h"

namespace vorn::inline v2::studio {

// A sweep (or another question) that cannot be run as asked; what() is
// one line; of kind ErrorKind::Request.
class SweepError : public Error {
 public:
  explicit SweepError(const std::string &message) : Error(ErrorKind::Request, message) {}
};

enum class Parameter {
  Population,         // of a closed class
  ArrivalRate,        // of an open class
  Servers,            // of a station, which becomes a multi-server station
  ServiceTime,        // of a class per visit to a station; the visits stay
  Demand,             // of a class at a station (visits × service time); the visits stay
  Mix,                // β: the first class holds β × total jobs, the second the rest
  ThinkTime,          // of a closed class
  PopulationFactor,   // every closed class's population times the value
  ArrivalRateFactor,  // every open class's arrival rate times the value
  DemandFactor,       // every class's demand at a station times the value; the visits stay
};

// What a parameter names in the model.
enum class Subject {
  Class,              // one class
  Station,            // one station
  ClassAtStation,     // one class at one station
  TwoClasses,         // two classes and a total of jobs
  EveryClass,         // every class of the row's kind
  EveryClassAtStation,  // every class at one station
};

// The parameter a sweep varies, with what it names, as indexes of the
// model.  Build it with what_if_of(), which checks it against the model.
struct WhatIf {
  Parameter parameter = Parameter::Population;
  std::size_t cls = 0;
  std::size_t station = 0;
  std::size_t second = 0;  // TwoClasses
  double total = 0;        // TwoClasses
};

// The unit of a parameter's values.
enum class ValueUnit { None, Work, Rate, Time };

// What values a parameter takes.
enum class ValueRule {
  AtLeastOne,   // whole numbers from 1 (up to `most`)
  Positive,     // greater than 0
  NotNegative,  // 0 or more
  Share,        // from 0 to 1, splitting the total into whole numbers
};

struct ParameterRow {
  Parameter parameter;
  const char *word;        // how requests, files, parts and pickles name it
  const char *value;       // what a value is called: "population", "beta"
  const char *values;      // and several: "populations", "β values"
  const char *noun;        // a what-if of it in messages: "a population what-if"
  Subject subject;
  std::optional<ClassKind> class_kind;  // of the class(es) it names, when it must be one
  ValueUnit unit;
  ValueRule rule;
  double most;             // AtLeastOne: the largest value
  bool given_values_checked;  // values given one by one are checked as a range's ends
  std::vector<const char *> column;  // title lines of a report's value column
  const char *csv;         // the value column of CSV and JSON reports ("swept")
  const char *axis;        // a chart's axis title, before the unit; {class}, {station}
  const char *subject_text;  // headings: "population of {class}"
  const char *axis_word;   // a grid axis's word ("servers" in servers:STATION); "" for none,
                           // and the class's own name for a class's load
  const char *file_word;   // a JSON model file's "whatif" type; "" when files hold none
  const char *jmva_type;   // a .jmva file's what-if type
  void (*apply)(Model &model, const WhatIf &what_if, double value);
};

// Every row, in the order messages and help texts list them.
const std::vector<ParameterRow> &parameter_rows();
const ParameterRow &row_of(Parameter parameter);
// The row whose word this is; none for a word no row has.
const ParameterRow *row_named(const std::string &word);
// The words of every row, "population", "arrival rate", ... "or demand factor".
std::string parameter_words();

// What the values stand for, as reports name them: the row's `value`.
const char *parameter_name(Parameter parameter);

// Which names a what-if of the row takes.
bool names_class(Subject subject);
bool names_station(Subject subject);
// The class whose bounds a sweep of the parameter follows: the one class
// it names; none where it names two, none, or a station alone.
std::optional<std::size_t> bounded_class(const WhatIf &what_if);

// The parameter of a class's load: its population when it is closed, its
// arrival rate when open.
Parameter load_of(ClassKind kind);

// The load of the class called `cls`: its population or arrival rate by
// its kind.  Throws SweepError for a class the model lacks.
WhatIf what_if_class(const Model &model, const std::string &cls);

// The what-if of the row on the names given, checked against the model:
// the names it takes exist and its classes are of its kind.  `second` and
// `total` are a mix's.  Throws SweepError, one line.
WhatIf what_if_of(const Model &model, Parameter parameter, const std::string &cls,
                  const std::string &station, const std::string &second = {},
                  std::optional<double> total = std::nullopt);

// Whether two what-ifs set the same thing: the same parameter of the same
// names; a class's population both set directly and through a mix or a
// factor of every population (an arrival rate likewise); a class's
// service time at a station set as such, as a demand, or through a factor
// of every demand there.
bool set_the_same(const WhatIf &a, const WhatIf &b);

// The populations of the two classes of a mix at β: whole numbers that
// add up to the total.  Throws SweepError when β × total is not (within a
// millionth of a job) a whole number.
std::pair<double, double> mix_populations(const WhatIf &what_if, double beta);

// One value against what the parameter takes; `flag` names it in the
// message ("--from").  Throws SweepError.
void check_value(Parameter parameter, const std::string &flag, double value);

// The model with the parameter set to `value`.
void apply(Model &model, const WhatIf &what_if, double value);
Model at_value(const Model &model, const WhatIf &what_if, double value);

// What the row's texts say of the what-if: `text` with {class} and
// {station} as "class \"users\"", "station \"CPU\"", {class_name},
// {second_name} and {station_name} as the quoted names, {total} as the
// total.
std::string filled(const char *text, const Model &model, const WhatIf &what_if);

}  // namespace vorn::v2::studio

#endif  // VORN_PARAMETERS_H
