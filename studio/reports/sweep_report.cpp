// sweep_report.cpp - the text, CSV and JSON forms of a sweep, all three
// built from one list of fields so that they hold the same figures.
#include "reports/sweep_report.h"

#include "reports/report_json.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "text/table.h"

namespace vorn::inline v2::studio {
namespace {

using ojson = nlohmann::ordered_json;

// Renders a sweep as a text table, CSV rows or a JSON document. Text and CSV take one list of
// ReportField from fields_of and call each field's value function on each row, so a column added
// to that list shows up in both. JSON does not use the list: it reads the rows directly, so a new
// figure has to be added there separately. Missing figures travel as NaN and become blank or null
// only when written. The functions outside the unnamed namespaces take rows and fields rather than
// a Sweep where they can, so that another report can reuse them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string quoted(const std::string &name) { return "\"" + name + "\""; }

const std::string &class_name(const Sweep &s, std::size_t c) { return s.model.classes()[c].name; }

// Balanced job bounds come with a model of one closed class alone.
bool balanced(const Sweep &s) {
  // The class count is tested first, so classes()[0] is read only when that class exists.
  return s.model.class_count() == 1 && s.model.classes()[0].kind == ClassKind::Closed &&
         s.bounded_class;
}

// Unlike balanced, this holds for a closed class among several; it decides whether the JSON
// carries an optimal population.
bool bounded_closed(const Sweep &s) {
  return s.bounded_class && s.model.classes()[*s.bounded_class].kind == ClassKind::Closed;
}

// The unit of a row's values in the report's units.
std::string unit_of(ValueUnit unit, const Units &u) {
  switch (unit) {
    case ValueUnit::Work:
      return u.work;
    case ValueUnit::Rate:
      return u.rate;
    case ValueUnit::Time:
      return u.time;
    case ValueUnit::None:
      break;
  }
  // An empty unit marks a pure number such as a server count or a factor.
  return "";
}

// The header words are copied from the parameter's row into a list, the same form the figure
// columns pass by hand.
Column value_column(const WhatIf &w, const Units &u) {
  const ParameterRow &row = row_of(w.parameter);
  return number_column({row.column.begin(), row.column.end()}, unit_of(row.unit, u));
}

}  // namespace

Units units_of(const SweepLabels &l) { return units_of(l.work_unit, l.time_unit); }

void add_parameter_fields(std::vector<ReportField> &fields, const Model &model, const WhatIf &w,
                          const RowValue &value, const Units &u) {
  // The swept value is marked exact, so rounding to `digits` cannot make two neighbouring rows
  // look alike.
  fields.push_back({value_column(w, u), row_of(w.parameter).csv, value, true});
  // Only a mix of two classes goes on to the two population columns; for other parameters w.second
  // is not read.
  if (row_of(w.parameter).subject != Subject::TwoClasses) return;
  const std::string &first = model.classes()[w.cls].name, &second = model.classes()[w.second].name;
  fields.push_back({number_column({"Population", first}, u.work), "population(" + first + ")",
                    [w, value](const SweepRow &r, std::size_t i) {
                      return mix_populations(w, value(r, i)).first;
                    }});
  fields.push_back({number_column({"Population", second}, u.work), "population(" + second + ")",
                    [w, value](const SweepRow &r, std::size_t i) {
                      return mix_populations(w, value(r, i)).second;
                    }});
}

// Collects the names in the order station, class, second class, then puts '(' before the first and
// ',' before the others. For a service time at CPU for users the list is {CPU, users}, giving
// "(CPU", ",users" and the closing ')'. With no names there are no brackets at all.
std::string named_csv(const Model &model, const WhatIf &w) {
  const ParameterRow &row = row_of(w.parameter);
  std::vector<std::string> names;
  if (names_station(row.subject)) names.push_back(model.stations()[w.station].name);
  if (names_class(row.subject)) names.push_back(model.classes()[w.cls].name);
  if (row.subject == Subject::TwoClasses) names.push_back(model.classes()[w.second].name);
  std::string csv = row.csv;
  for (std::size_t i = 0; i < names.size(); i++) {
    csv += i == 0 ? '(' : ',';
    csv += names[i];
  }
  if (!names.empty()) csv += ')';
  return csv;
}

// Classes come first and stations second, each in model order. Every function keeps its index by
// value, since the loop variable is gone by the time a row is read. The row's vectors are indexed
// without a check, so refused rows too need an entry per class and per station.
void add_figure_fields(std::vector<ReportField> &fields, const Model &model, const Units &u) {
  for (std::size_t c = 0; c < model.class_count(); c++) {
    const std::string &name = model.classes()[c].name;
    fields.push_back({number_column({"Throughput", name}, u.rate), "throughput(" + name + ")",
                      [c](const SweepRow &r, std::size_t) { return r.throughput[c]; }});
    fields.push_back({number_column({"Response", name}, u.time), "response(" + name + ")",
                      [c](const SweepRow &r, std::size_t) { return r.response_time[c]; }});
  }
  for (std::size_t k = 0; k < model.station_count(); k++) {
    const std::string &name = model.stations()[k].name;
    fields.push_back({number_column({"Utilization", name}, ""), "utilization(" + name + ")",
                      [k](const SweepRow &r, std::size_t) { return r.utilization[k]; }});
    fields.push_back({number_column({"Queue", name}, u.work), "queue_length(" + name + ")",
                      [k](const SweepRow &r, std::size_t) { return r.queue_length[k]; }});
  }
}

namespace {

// Takes a member pointer so that one function serves the four bound columns. A row without bounds
// gives NaN, which the writers show as a missing figure.
double bound(const SweepRow &r, double RowBounds::*which) {
  return r.bounds ? (*r.bounds).*which : kNaN;
}

void add_bound_fields(std::vector<ReportField> &fields, const Sweep &s, const Units &u) {
  // Without a bounded class the columns are left out entirely; a bounded class whose row has no
  // bounds keeps the column with an empty figure.
  if (!s.bounded_class) return;
  fields.push_back({number_column({"Throughput", "bound"}, u.rate), "throughput_bound",
                    [](const SweepRow &r, std::size_t) { return bound(r, &RowBounds::throughput_upper); }});
  fields.push_back({number_column({"Response", "bound"}, u.time), "response_bound",
                    [](const SweepRow &r, std::size_t) { return bound(r, &RowBounds::response_lower); }});
  // The balanced pair is added under the same test bounds_json uses, so table and JSON agree on
  // when it appears.
  if (!balanced(s)) return;
  fields.push_back({number_column({"Balanced", "throughput", "lower"}, u.rate),
                    "throughput_balanced_lower",
                    [](const SweepRow &r, std::size_t) { return bound(r, &RowBounds::throughput_lower); }});
  fields.push_back({number_column({"Balanced", "response", "upper"}, u.time),
                    "response_balanced_upper",
                    [](const SweepRow &r, std::size_t) { return bound(r, &RowBounds::response_upper); }});
}

// The order of these calls is the column order of both text and CSV: parameter, figures, bounds.
std::vector<ReportField> fields_of(const Sweep &s, const Units &u) {
  std::vector<ReportField> fields;
  // Here the value is read from the row itself; the index that RowValue also passes is for callers
  // that find their value by position.
  add_parameter_fields(fields, s.model, s.what_if, [](const SweepRow &r, std::size_t) { return r.value; }, u);
  add_figure_fields(fields, s.model, u);
  add_bound_fields(fields, s, u);
  return fields;
}

bool any_refused(const std::vector<SweepRow> &rows) {
  for (const SweepRow &r : rows)
    if (!r.solved()) return true;
  return false;
}

}  // namespace

// Under AUTO it gathers the distinct methods of the solved rows in the order met. Rows solved by
// EXACT, LINEARIZER, EXACT give "AUTO: EXACT and LINEARIZER", while rows solved by EXACT alone
// give just "EXACT". Any other asked method is returned as it stands, without looking at the rows.
std::string methods_used(const std::vector<SweepRow> &rows, const std::string &asked) {
  if (asked != method_name(Method::Auto)) return asked;
  std::vector<std::string> used;
  for (const SweepRow &r : rows) {
    // A refused row has no solution, so its method must not be counted as used.
    if (!r.solved()) continue;
    const std::string name = method_name(r.method);
    if (std::find(used.begin(), used.end(), name) == used.end()) used.push_back(name);
  }
  // Every row was refused or there were none, so the asked word is the only name left to give.
  if (used.empty()) return asked;
  if (used.size() == 1) return used.front();
  std::string list = asked + ": ";
  // " and " goes before the last name and ", " before those in between: three names read "a, b and
  // c".
  for (std::size_t i = 0; i < used.size(); i++)
    list += (i == 0 ? "" : i + 1 == used.size() ? " and " : ", ") + used[i];
  return list;
}

std::string what_if_subject(const Model &model, const WhatIf &w) {
  return filled(row_of(w.parameter).subject_text, model, w);
}

std::string sweep_subject(const Sweep &s) { return what_if_subject(s.model, s.what_if); }

namespace {

// Every row's notes of what is approximate, each once, in the order met.
std::vector<std::string> approximations_of(const std::vector<SweepRow> &rows) {
  // The search is linear, which also keeps the order of first appearance; a set would lose it.
  std::vector<std::string> all;
  for (const SweepRow &r : rows)
    for (const std::string &note : r.approximations)
      if (std::find(all.begin(), all.end(), note) == all.end()) all.push_back(note);
  return all;
}

// Puts a row's notes into one CSV cell: "a" and "b" become "a; b".
std::string joined(const std::vector<std::string> &notes) {
  std::string text;
  for (const std::string &note : notes) text += (text.empty() ? "" : "; ") + note;
  return text;
}

// A figure of the text table; "-" where there is none.
std::string text_figure(double value, std::optional<int> digits) {
  // NaN goes to readable even when decimals were asked for, so a missing figure looks the same
  // with and without `digits`.
  if (!digits || std::isnan(value)) return readable(value);
  return with_decimals(value, *digits);
}

}  // namespace

void write_rows_text(std::ostream &out, const std::string &heading, const std::string &model,
                     const std::vector<ReportField> &fields, const std::vector<SweepRow> &rows,
                     const SweepLabels &labels, std::optional<int> digits) {
  const Units u = units_of(labels);
  out << heading << " in model " << quoted(model) << ", solved by " << labels.method
      << " (work in " << u.work << ", time in " << u.time << ")\n";
  for (const std::string &note : approximations_of(rows)) out << "Approximate: " << note << '\n';
  out << '\n';
  // Decided once for the whole table, because the header and each row must have the same number of
  // cells.
  const bool notes = any_refused(rows);
  std::vector<Column> columns;
  for (const ReportField &f : fields) columns.push_back(f.column);
  if (notes) columns.push_back(name_column("Note"));
  TextTable table(std::move(columns));
  for (std::size_t i = 0; i < rows.size(); i++) {
    const SweepRow &r = rows[i];
    std::vector<std::string> cells;
    for (const ReportField &f : fields) {
      const double value = f.value(r, i);
      cells.push_back(f.exact ? exact_number(value) : text_figure(value, digits));
    }
    // Solved rows get an empty note to keep the cell count equal to the column count.
    if (notes) cells.push_back(r.solved() ? "" : "refused: " + r.refusal);
    table.add(std::move(cells));
  }
  table.write(out);
}

namespace {
// Only NaN becomes an empty cell; an infinite value still goes to exact_number.
std::string csv_number(double value) { return std::isnan(value) ? "" : exact_number(value); }
}  // namespace

void write_rows_csv(std::ostream &out, const std::vector<ReportField> &fields,
                    const std::vector<SweepRow> &rows) {
  std::vector<std::string> header;
  for (const ReportField &f : fields) header.push_back(f.csv);
  // This column is present even when no row was refused, so its place does not depend on the
  // outcome; "approximate" after it appears only when some row has a note.
  header.push_back("refused");
  const bool approximate = !approximations_of(rows).empty();
  if (approximate) header.push_back("approximate");
  csv_row(out, header);
  for (std::size_t i = 0; i < rows.size(); i++) {
    const SweepRow &r = rows[i];
    std::vector<std::string> cells;
    for (const ReportField &f : fields) cells.push_back(csv_number(f.value(r, i)));
    cells.push_back(r.refusal);
    if (approximate) cells.push_back(joined(r.approximations));
    csv_row(out, cells);
  }
}

namespace {

ojson bounds_json(const Sweep &s, const SweepRow &r) {
  // A row without bounds yields null, so "bounds" is still a key of that point.
  if (!r.bounds) return nullptr;
  ojson j{{"throughput_upper", number_or_null(r.bounds->throughput_upper)},
          {"response_lower", number_or_null(r.bounds->response_lower)}};
  if (balanced(s)) {
    j["throughput_balanced_lower"] = number_or_null(r.bounds->throughput_lower);
    j["response_balanced_upper"] = number_or_null(r.bounds->response_upper);
  }
  if (bounded_closed(s)) j["optimal_population"] = number_or_null(r.bounds->optimal_population);
  return j;
}

ojson row_json(const Sweep &s, const SweepRow &r) {
  // ordered_json writes keys in the order they are added, so the order of statements here is the
  // layout of a point.
  ojson j{{"value", r.value}};
  const WhatIf &w = s.what_if;
  if (row_of(w.parameter).subject == Subject::TwoClasses) {
    const auto [first, second] = mix_populations(w, r.value);
    j["populations"] = {{class_name(s, w.cls), first}, {class_name(s, w.second), second}};
  }
  // The bounded class's figures are repeated at the top of the point, next to its bounds, and
  // appear again in the "classes" list.
  if (s.bounded_class) {
    const std::size_t c = *s.bounded_class;
    j["throughput"] = number_or_null(r.throughput[c]);
    j["response"] = number_or_null(r.response_time[c]);
    j["residency"] = number_or_null(r.jobs[c]);
    j["bounds"] = bounds_json(s, r);
  }
  add_row_figures_json(j, s.model, r);
  return j;
}

// Both branches are wrapped in ojson because a conditional expression needs one common type.
ojson name_or_null(bool given, const std::string &name) {
  return given ? ojson(name) : ojson(nullptr);
}
}  // namespace

void add_row_figures_json(ojson &j, const Model &model, const SweepRow &r) {
  ojson streams = ojson::array(), nodes = ojson::array();
  for (std::size_t c = 0; c < model.class_count(); c++)
    streams.push_back({{"class", model.classes()[c].name},
                       {"throughput", number_or_null(r.throughput[c])},
                       {"response", number_or_null(r.response_time[c])},
                       {"residency", number_or_null(r.jobs[c])}});
  for (std::size_t k = 0; k < model.station_count(); k++)
    nodes.push_back({{"station", model.stations()[k].name},
                     {"utilization", number_or_null(r.utilization[k])},
                     {"queue_length", number_or_null(r.queue_length[k])}});
  j["classes"] = streams;
  j["utilization"] = nodes;
  // "refused" and "approximations" are added only when they apply, so a reader can test for the
  // key itself.
  if (!r.solved()) j["refused"] = r.refusal;
  if (!r.approximations.empty()) j["approximations"] = r.approximations;
}

void add_what_if_json(ojson &doc, const Model &model, const WhatIf &w) {
  const ParameterRow &row = row_of(w.parameter);
  doc["swept"] = row.csv;
  // Both names are looked up before name_or_null chooses, so w.cls and w.station must be valid
  // indices even for a parameter that names neither.
  doc["class"] = name_or_null(names_class(row.subject), model.classes()[w.cls].name);
  doc["station"] = name_or_null(names_station(row.subject), model.stations()[w.station].name);
  if (row.subject == Subject::TwoClasses) {
    doc["second_class"] = model.classes()[w.second].name;
    doc["total"] = w.total;
  }
}

ojson sweep_json(const Sweep &s, const SweepLabels &labels) {
  ojson points = ojson::array();
  for (const SweepRow &r : s.rows) points.push_back(row_json(s, r));
  ojson doc{{"model", s.model.name()},
            {"method", labels.method},
            {"units", {{"work", labels.work_unit}, {"time", labels.time_unit}}}};
  add_what_if_json(doc, s.model, s.what_if);
  // The points are added last so that the document opens with what was swept and in which units.
  doc["points"] = points;
  return doc;
}

// Here `digits` reaches the text form alone; CSV and JSON take no rounding argument.
void write_sweep(std::ostream &out, const Sweep &sweep, const SweepLabels &labels,
                 Format format, std::optional<int> digits) {
  switch (format) {
    case Format::kText:
      return write_rows_text(out, "Sweep of the " + sweep_subject(sweep), sweep.model.name(),
                             fields_of(sweep, units_of(labels)), sweep.rows, labels, digits);
    case Format::kCsv:
      return write_rows_csv(out, fields_of(sweep, units_of(labels)), sweep.rows);
    case Format::kJson:
      return write_json(out, sweep_json(sweep, labels));
  }
}

}  // namespace vorn::v2::studio
