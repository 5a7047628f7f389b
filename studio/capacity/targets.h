// targets.h - what a capacity question must keep true: a figure of the
// solved model held under or over a limit, written as R(users)<=2,
// R<=2 (the system), X(orders)>=40, U(CPU)<=0.7 (per server), Q(Disk)<=5.
// Read by a small grammar; a mistake is one line naming what is wrong.
// The same figures, without a limit, are what a grid's heat map shows.
#ifndef VORN_TARGETS_H
#define VORN_TARGETS_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "whatif/sweep.h"
#include "vorn_engine.h"

namespace vorn::inline v2::studio {

// A capacity question that cannot be asked as given: a target, a range of
// servers or speeds, a growth range.  What() is one line.
class SizingError : public SweepError {
 public:
  using SweepError::SweepError;
};

enum class Figure {
  ResponseTime,  // R: of a class, or of the system (Little's law over every class)
  Throughput,    // X: of a class, or of the system (every class's summed)
  Utilization,   // U: of a station, per server
  QueueLength,   // Q: jobs at a station, every class's
};

enum class Comparison { AtMost, AtLeast };  // <=, >=

// A figure of a class, of the system or of a station.
struct Measure {
  Figure figure = Figure::ResponseTime;
  std::optional<std::size_t> cls;  // R, X: the class; none for the system
  std::size_t station = 0;         // U, Q
  std::string label;               // as reports show it: R(users), R
};

struct Target : Measure {
  Comparison comparison = Comparison::AtMost;
  double limit = 0;
  std::string text;  // as reports show it: R(users)<=2
};

// A number of a question's text: `word` whole, finite; `place` names it in
// the message ("target \"R<=x\"").  Throws SizingError.
double question_number(const std::string &word, const std::string &place);

// A name of a question's text ("CPU" in CPU=1..8), bare or in double
// quotes (text/names.h); `place` names the text in the message of a
// quoted name that does not read.  Throws SizingError.
std::string question_name(const std::string &part, const std::string &place);

// The values of a range of a question's text, as a sweep steps them; a
// mistake is the sweep's message after `place` ("\"CPU=4..1\": ").
std::vector<double> range_values(const WhatIf &what_if, const Range &range,
                                 const RangeWords &words, const std::string &place);

// target     := measure ( "<=" | ">=" ) number
// measure    := figure [ "(" name ")" ]
// figure     := "R" | "X" | "U" | "Q"
// name       := bare | quoted
// Blanks may stand between the parts; a bare name runs to the first ')',
// its outer blanks dropped; a quoted one is in double quotes with JSON
// escapes (text/names.h), for a name holding ')' or outer blanks:
// R("web (v2)")<=2.  R and X take a class or none, U and Q a station.  The
// limit is a finite number, not negative.  Throws SizingError.
Target parse_target(const Model &model, const std::string &text);
std::vector<Target> parse_targets(const Model &model, const std::vector<std::string> &texts);
// A measure alone, the whole text; mistakes name it as a "figure".
Measure parse_measure(const Model &model, const std::string &text);

// A measure's label: the figure's letter, and the name as the grammar
// writes it (quoted where it must be), R(users), R("web (v2)"); none for
// the system's.
std::string measure_label(Figure figure, const std::string *name);

// The response time of class `cls`, labelled as the grammar writes it.
Measure response_time_of(const Model &model, std::size_t cls);

// The measure's figure in a solution of the model.
double target_value(const Measure &measure, const Result &result);

// Its figure at one point of a population walk (a model of one class, so
// the system's figures are the class's).
double target_value(const Measure &measure, const PopulationPoint &point);

// Its figure in a sweep's or a grid's row; NaN in a refused row.
double target_value(const Measure &measure, const SweepRow &row);

// How far `value` is beyond the limit, in the figure's unit: 0 or less
// when the target holds.
double target_excess(const Target &target, double value);
inline bool target_holds(const Target &target, double value) {
  return target_excess(target, value) <= 0;
}

}  // namespace vorn::v2::studio

#endif  // VORN_TARGETS_H
