// solution_report.h - the engine's solution of a model file as text (aligned
// columns, a fixed number of decimals), CSV (one figure per row) or JSON
// (one document).  The reports keep the figures and keys of the classic
// report and add the engine's: a node's servers and totals, a node ×
// stream throughput, the passes of an approximate method, a system row.
#ifndef VORN_SOLUTION_REPORT_H
#define VORN_SOLUTION_REPORT_H

#include <ostream>
#include <vector>

#include "document/json_format.h"
#include "text/table.h"
#include "vorn_engine.h"

namespace vorn::inline v2::studio {

// A solved model file: the file, the engine's figures and its bounds.
struct Solution {
  ModelFile spec;
  Result result;
  std::vector<ClassBounds> bounds;  // per stream, in file order
};

inline constexpr int kDefaultDigits = 6;

// How the model was solved, as the text report's first line says it: the
// method ("AUTO (EXACT)") and, for a method that iterates, its passes and
// rounds ("LINEARIZER in 12 passes over 3 rounds").
std::string solved_in(const Solution &solution);

// `digits` is the number of decimals of the text report (CSV and JSON
// carry every figure at full precision).  In text, "-" marks a figure that
// does not apply and "nan" one that is not a number.
void write_solution(std::ostream &out, const Solution &solution, Format format,
                    int digits = kDefaultDigits);


}  // namespace vorn::v2::studio

#endif  // VORN_SOLUTION_REPORT_H
