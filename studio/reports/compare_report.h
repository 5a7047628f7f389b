// compare_report.h - one model solved by several methods, side by side:
// each method's figures, or why it did not solve the model, its passes
// and time, and every figure's relative difference to the exact method's
// where that solved it; as text, CSV or JSON.
#ifndef VORN_COMPARE_REPORT_H
#define VORN_COMPARE_REPORT_H

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "document/model_document.h"
#include "text/table.h"
#include "vorn_engine.h"

namespace vorn::inline v2::studio {

// What a figure is, as the comparison names it.
enum class Quantity { Throughput, Response, Residency, Utilization, QueueLength, ResidenceTime };

// A figure set side by side: of a class (station empty), of a station's
// totals (class empty), of a class at a station, or of the system (both
// empty).
struct ComparedFigure {
  Quantity quantity;
  std::string cls, station;
};

// The figures of a model's results, in the order every report lists
// them: each class's, each station's totals, each class at each station
// it visits (a demand set), then the system's.
std::vector<ComparedFigure> compared_figures(const Model &model);
std::vector<double> figure_values(const Model &model, const Result &result);

// One method's run on the model.
struct MethodRun {
  std::string method;    // as asked, upper case: "LINEARIZER"
  std::string refusal;   // why it gave no figures, one line; empty when it solved
  std::optional<Result> result;
  double seconds = 0;    // the solve's wall-clock time
  std::vector<double> values;       // one per compared figure, when it solved
  std::vector<double> differences;  // to the reference's, when there is one
};

struct MethodComparison {
  std::string model;
  std::string work_unit = kDefaultWorkUnit, time_unit = kDefaultTimeUnit;
  std::vector<ComparedFigure> figures;
  std::vector<MethodRun> runs;        // in the order asked
  std::optional<std::size_t> reference;  // the run of the exact method, where it solved
};

// (value - reference) / |reference|; 0 where both are 0, NaN where only
// the reference is (no share of nothing).
double relative_difference(double value, double reference);

// The run's largest difference in size, and the figure it is of; none
// without differences or where every one is NaN.
std::optional<std::size_t> largest_difference(const MethodRun &run);

// The figure as a report's text names it: "response of class \"users\"".
std::string figure_text(const ComparedFigure &figure);

// Text: the runs (passes, time, largest difference, refusals) and a table
// of the classes', stations' and system's figures by method; the pairs of
// a class and a station are in CSV and JSON.  CSV: one row per figure and
// method, with its difference.  JSON: one document.
void write_comparison(std::ostream &out, const MethodComparison &comparison, Format format);

}  // namespace vorn::v2::studio

#endif  // VORN_COMPARE_REPORT_H
