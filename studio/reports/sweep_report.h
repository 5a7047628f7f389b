// sweep_report.h - a sweep as text (aligned columns with units), CSV (one
// row per value) or JSON: every stream's throughput and response time,
// every node's utilization and queue length, the bounds of the swept
// stream, and the solver's message on each row it refused.
#ifndef VORN_SWEEP_REPORT_H
#define VORN_SWEEP_REPORT_H

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "document/json_format.h"
#include "text/table.h"
#include "whatif/sweep.h"

namespace vorn::inline v2::studio {

// What was swept, for headings: "population of class \"users\"",
// "servers of station \"disk\"", ...
std::string sweep_subject(const Sweep &sweep);

// CSV: a header, then one row per value; a refused row has empty figures
// and the solver's message in its last cell, "refused".  `digits`: the
// decimals of the text table's figures (unset: six significant digits);
// CSV and JSON carry every figure at full precision.
void write_sweep(std::ostream &out, const Sweep &sweep, const SweepLabels &labels,
                 Format format, std::optional<int> digits = std::nullopt);

// ---- what the grid report shares ------------------------------------------

// A figure of row `index` of a table.
using RowValue = std::function<double(const SweepRow &row, std::size_t index)>;

// One figure of every row: its text column, its CSV name, its value, and
// whether its text is exact (a swept value, which tells rows apart) or of
// six digits.
struct ReportField {
  Column column;
  std::string csv;
  RowValue value;
  bool exact = false;
};

Units units_of(const SweepLabels &labels);

// The column of a parameter's value, taken from a row by `value`, and for
// a mix each class's population.
void add_parameter_fields(std::vector<ReportField> &fields, const Model &model, const WhatIf &w,
                          const RowValue &value, const Units &u);

// The CSV name of a parameter's column with what it names, as the figures'
// columns name theirs and in the order of a grid axis's names:
// servers(CPU), population(users), service_time(CPU,users), beta(a,b);
// a factor of every class alone, population_factor.
std::string named_csv(const Model &model, const WhatIf &w);
// Every class's throughput and response time, every station's
// utilization and queue length.
void add_figure_fields(std::vector<ReportField> &fields, const Model &model, const Units &u);

// The method a chart's title names: the one asked (`asked`, a document's
// word), or under AUTO the ones it chose at the solved rows, "EXACT" or
// "AUTO: EXACT and LINEARIZER".
std::string methods_used(const std::vector<SweepRow> &rows, const std::string &asked);

// "population of class \"users\"", "servers of station \"CPU\"", ...
std::string what_if_subject(const Model &model, const WhatIf &w);

// The text form: `heading` ("Sweep of the ...") and the model, method and
// units on the first line, the notes of what is approximate, the table,
// with a Note column when a row was refused; figures to `digits` decimals
// where given, else six significant digits.
void write_rows_text(std::ostream &out, const std::string &heading, const std::string &model,
                     const std::vector<ReportField> &fields, const std::vector<SweepRow> &rows,
                     const SweepLabels &labels, std::optional<int> digits = std::nullopt);
// The CSV form: a header, a row per row, "refused" and, when any row has
// one, "approximate" last.
void write_rows_csv(std::ostream &out, const std::vector<ReportField> &fields,
                    const std::vector<SweepRow> &rows);

}  // namespace vorn::v2::studio

#endif  // VORN_SWEEP_REPORT_H
