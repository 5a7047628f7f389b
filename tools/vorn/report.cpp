// report.cpp - text, CSV and JSON forms of solve and sweep figures.
#include "report.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "VORN_Lib.h"

namespace vorn {
namespace {

using ojson = nlohmann::ordered_json;

// ---- shared pieces -------------------------------------------------------

struct Units {
  // rate is derived from the other two and labels both throughputs and arrival rates.
  std::string work, time, rate;
};

// "Job" and "Sec" give the rate unit "Job/Sec".
Units units_of(const std::string &work, const std::string &time) {
  return {work, time, work + "/" + time};
}

// JSON has no way to write NaN or infinity. Such a figure becomes null, so its key stays in place
// and a reader can tell a figure without a value from a key that does not apply.
ojson number_or_null(double value) {
  return std::isfinite(value) ? ojson(value) : ojson(nullptr);
}

// Six significant digits are plenty for reading; CSV and JSON carry the
// full value.
std::string readable(double value) {
  // NaN stands for a figure that does not apply, such as the optimal population that stream_result
  // leaves for an open stream. Infinity is not caught here and prints as "inf".
  if (std::isnan(value)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string quoted(const std::string &name) { return "\"" + name + "\""; }

// `what` is placed directly before the quoted model name, so it has to end with its own space, as
// "Model " does. The result ends its line; callers add the blank line that follows.
std::string heading(const std::string &what, const std::string &model,
                    int method, const Units &u) {
  return what + quoted(model) + ", solved by " + method_name(method) +
         " (work in " + u.work + ", time in " + u.time + ")\n";
}

// ---- text tables ---------------------------------------------------------

struct Column {
  // Lines are counted from the top: a one-line title shares the first header line with
  // "Throughput" and leaves a blank beside "bound".
  std::vector<std::string> title;  // one entry per header line
  // Empty for a column without a unit.
  std::string unit;
  bool left;  // names left-aligned, numbers right-aligned
};

// Terminal columns taken by UTF-8 text, one per character.
size_t width_of(const std::string &text) {
  size_t width = 0;
  // UTF-8 continuation bytes have the bit pattern 10xxxxxx, so counting the other bytes counts
  // characters: an accented letter stored in two bytes adds one. Padding by byte length would push
  // the columns after such a name out of line.
  for (unsigned char ch : text)
    if ((ch & 0xc0) != 0x80) width++;
  return width;
}

// Collects the rows before printing, because a column's width depends on its widest cell, which
// may be in the last row. Cells are matched to columns by position alone, so a row must not have
// more cells than there are columns and must list them in column order.
class Table {
 public:
  explicit Table(std::vector<Column> columns) : columns_(std::move(columns)) {}

  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }

  // Prints the header lines, then the units, then the rows, with one set of widths for them all.
  // It changes nothing in the table.
  void write(std::ostream &out) const {
    std::vector<size_t> widths = column_widths();
    size_t title_lines = 0;
    // The tallest title sets the number of header lines; the shorter ones are filled up with empty
    // cells below.
    for (const Column &c : columns_)
      title_lines = std::max(title_lines, c.title.size());
    for (size_t line = 0; line < title_lines; line++) {
      std::vector<std::string> cells;
      for (const Column &c : columns_)
        cells.push_back(line < c.title.size() ? c.title[line] : "");
      write_line(out, cells, widths);
    }
    std::vector<std::string> units;
    // A table whose columns have no units, such as the node table, gets no unit line at all
    // instead of a blank one.
    bool any_unit = false;
    for (const Column &c : columns_) {
      units.push_back(c.unit);
      any_unit = any_unit || !c.unit.empty();
    }
    if (any_unit) write_line(out, units, widths);
    for (const std::vector<std::string> &row : rows_)
      write_line(out, row, widths);
  }

 private:
  // The width of a column is that of its widest title line, unit or cell, counted in characters by
  // width_of.
  std::vector<size_t> column_widths() const {
    std::vector<size_t> widths;
    for (const Column &c : columns_) {
      size_t w = width_of(c.unit);
      for (const std::string &t : c.title) w = std::max(w, width_of(t));
      widths.push_back(w);
    }
    // Indexes widths by cell position, which is where a row longer than the column list would run
    // out of range.
    for (const std::vector<std::string> &row : rows_)
      for (size_t i = 0; i < row.size(); i++)
        widths[i] = std::max(widths[i], width_of(row[i]));
    return widths;
  }

  void write_line(std::ostream &out, const std::vector<std::string> &cells,
                  const std::vector<size_t> &widths) const {
    // Built whole before it is written, so that the blanks at its end can be cut: padding after a
    // left-aligned last cell, or an empty header cell, would otherwise leave trailing spaces.
    std::string line;
    for (size_t i = 0; i < cells.size(); i++) {
      // The subtraction is unsigned, but it cannot wrap: column_widths measured these same titles,
      // units and cells with the same width_of, so widths[i] is at least as large.
      std::string pad(widths[i] - width_of(cells[i]), ' ');
      if (i > 0) line += "  ";
      line += columns_[i].left ? cells[i] + pad : pad + cells[i];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  }

  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
};

// No unit, and aligned left.
Column name_column(const char *title) { return {{title}, "", true}; }

Column number_column(std::vector<std::string> title, std::string unit) {
  return {std::move(title), std::move(unit), false};
}

// False for results without streams, as any_open is too; both then leave their optional columns
// out.
bool any_closed(const Results &results) {
  for (const StreamResult &s : results.streams)
    if (is_closed(s.cls)) return true;
  return false;
}

bool any_open(const Results &results) {
  for (const StreamResult &s : results.streams)
    if (!is_closed(s.cls)) return true;
  return false;
}

// Columns for population and think time, rate and optimal population
// appear only when some stream has them.
void write_stream_table(std::ostream &out, const Results &results,
                        const Units &u) {
  // Both are true for a model that mixes closed and open streams. Each row then carries the cells
  // of both kinds, with "-" where a column does not fit the stream.
  const bool closed = any_closed(results), open = any_open(results);
  std::vector<Column> columns{name_column("Stream"), name_column("Class")};
  if (closed) {
    columns.push_back(number_column({"Population"}, u.work));
    columns.push_back(number_column({"Think"}, u.time));
  }
  if (open) columns.push_back(number_column({"Rate"}, u.rate));
  columns.push_back(number_column({"Throughput"}, u.rate));
  columns.push_back(number_column({"Response"}, u.time));
  columns.push_back(number_column({"Residency"}, u.work));
  columns.push_back(number_column({"Throughput", "bound"}, u.rate));
  columns.push_back(number_column({"Minimum", "response"}, u.time));
  if (closed)
    columns.push_back(number_column({"Optimal", "population"}, u.work));
  Table table(std::move(columns));
  // The cells must be pushed in the order of the columns above and under the same `closed` and
  // `open` tests. A column added in one place alone would shift the figures after it under the
  // wrong titles.
  for (const StreamResult &s : results.streams) {
    const bool c = is_closed(s.cls);
    std::vector<std::string> row{s.name, class_name(s.cls)};
    if (closed) {
      row.push_back(c ? readable(s.population) : "-");
      // A BATCH stream is closed and has a population but no think time, hence the narrower test.
      row.push_back(s.cls == TERM ? readable(s.think) : "-");
    }
    if (open) row.push_back(c ? "-" : readable(s.rate));
    row.push_back(readable(s.throughput));
    row.push_back(readable(s.response));
    row.push_back(readable(s.residency));
    row.push_back(readable(s.throughput_bound));
    row.push_back(readable(s.min_response));
    // Needs no test of the class: for an open stream the figure is NaN, which readable() turns
    // into "-".
    if (closed) row.push_back(readable(s.optimal_population));
    table.add(std::move(row));
  }
  table.write(out);
}

// One row per node with its utilization summed over the streams; write_node_stream_table gives the
// split.
void write_node_table(std::ostream &out, const Results &results) {
  Table table({name_column("Node"), name_column("Sched"),
               number_column({"Utilization"}, "")});
  for (const NodeResult &n : results.nodes)
    table.add({n.name, sched_name(n.sched), readable(n.total_utilization)});
  table.write(out);
}

// A stream that never visits the node; large models have many such pairs,
// and the text report leaves them out (CSV and JSON keep them).
bool idle(const NodeStreamResult &f) {
  // The comparison with zero is exact on purpose of keeping small figures: 1e-12 still gets its
  // row. NaN is not equal to zero, so a pair with an undefined figure is shown as well.
  return f.utilization == 0 && f.queue_length == 0 && f.residence_time == 0;
}

void write_node_stream_table(std::ostream &out, const Results &results,
                             const Units &u) {
  Table table({name_column("Node"), name_column("Stream"),
               number_column({"Utilization"}, ""),
               number_column({"Queue", "length"}, u.work),
               number_column({"Residence", "time"}, u.time)});
  bool omitted = false;
  for (const NodeResult &n : results.nodes)
    for (size_t s = 0; s < n.streams.size(); s++) {
      // n.streams runs parallel to results.streams, since node_result adds one entry per stream in
      // the order of the spec. The index s is therefore the one link between these figures and the
      // stream's name.
      const NodeStreamResult &f = n.streams[s];
      if (idle(f)) {
        omitted = true;
        continue;
      }
      table.add({n.name, results.streams[s].name, readable(f.utilization),
                 readable(f.queue_length), readable(f.residence_time)});
    }
  table.write(out);
  if (omitted) out << "(node and stream pairs without figures are left out)\n";
}

// The three tables share one set of units, and a blank line separates them.
void write_results_text(std::ostream &out, const Results &results) {
  const Units u = units_of(results.work_unit, results.time_unit);
  out << heading("Model ", results.model, results.method, u) << '\n';
  write_stream_table(out, results, u);
  out << '\n';
  write_node_table(out, results);
  out << '\n';
  write_node_stream_table(out, results, u);
}

// ---- CSV -----------------------------------------------------------------

std::string csv_field(const std::string &text) {
  // Text without a comma, a quote or a line break is written as it is. Otherwise the field is put
  // in quotes and each quote inside it is doubled, so a,"b" becomes "a,""b""".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

// Numbers pass through csv_field too and come out unchanged, since exact_number puts none of the
// special characters in them.
void csv_row(std::ostream &out, const std::vector<std::string> &fields) {
  for (size_t i = 0; i < fields.size(); i++)
    out << (i > 0 ? "," : "") << csv_field(fields[i]);
  out << '\n';
}

// Writes one figure per row. An empty node marks a figure of the stream as a whole, and an empty
// stream marks a node's total. Unlike the JSON form, a value that is not finite is written as a
// word such as "inf" and not as null.
void csv_figure(std::ostream &out, const std::string &node,
                const std::string &stream, const char *quantity, double value,
                const std::string &unit) {
  csv_row(out, {node, stream, quantity, exact_number(value), unit});
}

// The long form, one quantity to a row, lets streams of different classes have different
// quantities without empty cells. Stream figures come first, then for each node the figures per
// stream followed by the node's total.
void write_results_csv(std::ostream &out, const Results &results) {
  const Units u = units_of(results.work_unit, results.time_unit);
  csv_row(out, {"node", "stream", "quantity", "value", "unit"});
  for (const StreamResult &s : results.streams) {
    // The class decides which inputs are listed: population for TERM and BATCH, think for TERM,
    // rate for an open stream. A quantity that does not apply has no row.
    if (is_closed(s.cls))
      csv_figure(out, "", s.name, "population", s.population, u.work);
    if (s.cls == TERM) csv_figure(out, "", s.name, "think", s.think, u.time);
    if (!is_closed(s.cls)) csv_figure(out, "", s.name, "rate", s.rate, u.rate);
    csv_figure(out, "", s.name, "throughput", s.throughput, u.rate);
    csv_figure(out, "", s.name, "response", s.response, u.time);
    csv_figure(out, "", s.name, "residency", s.residency, u.work);
    csv_figure(out, "", s.name, "throughput_bound", s.throughput_bound, u.rate);
    csv_figure(out, "", s.name, "min_response", s.min_response, u.time);
    if (is_closed(s.cls))
      csv_figure(out, "", s.name, "optimal_population", s.optimal_population,
                 u.work);
  }
  for (const NodeResult &n : results.nodes) {
    for (size_t s = 0; s < n.streams.size(); s++) {
      const std::string &stream = results.streams[s].name;
      const NodeStreamResult &f = n.streams[s];
      csv_figure(out, n.name, stream, "utilization", f.utilization, "");
      csv_figure(out, n.name, stream, "queue_length", f.queue_length, u.work);
      csv_figure(out, n.name, stream, "residence_time", f.residence_time,
                 u.time);
    }
    // This row has the same quantity name as the per-stream rows above and differs by its empty
    // stream field, so a reader that sums "utilization" must leave it out or count the node twice.
    csv_figure(out, n.name, "", "utilization", n.total_utilization, "");
  }
}

// ---- sweeps --------------------------------------------------------------

const char *swept_quantity(const Sweep &sweep) {
  // Used as the first CSV column's name, in the text heading and as the JSON value of "swept", so
  // that the three agree.
  return is_closed(sweep.cls) ? "population" : "rate";
}

// The figures of one sweep row, in column order: the swept value, the
// stream's figures, the bounds, then each node's utilization.
std::vector<double> sweep_figures(const Sweep &sweep, const SweepPoint &p) {
  // Both the text and the CSV form take their rows from here. The order and the test of
  // inputs.balanced must match sweep_csv_header and sweep_columns, which name the same figures.
  // With balanced bounds and two nodes a row has 6 + 4 + 2 = 12 figures.
  std::vector<double> figures{p.value,
                              p.stream.throughput,
                              p.stream.response,
                              p.stream.residency,
                              p.bounds.throughput_upper,
                              p.bounds.response_lower};
  if (sweep.inputs.balanced) {
    figures.push_back(p.bounds.throughput_balanced_lower);
    figures.push_back(p.bounds.throughput_balanced_upper);
    figures.push_back(p.bounds.response_balanced_lower);
    figures.push_back(p.bounds.response_balanced_upper);
  }
  // Relies on node_utilization having one value per entry of sweep.nodes, in that order, because
  // the titles are made from sweep.nodes.
  figures.insert(figures.end(), p.node_utilization.begin(),
                 p.node_utilization.end());
  return figures;
}

// The names for the values of sweep_figures, in its order.
std::vector<std::string> sweep_csv_header(const Sweep &sweep) {
  std::vector<std::string> header{
      swept_quantity(sweep), "throughput",       "response",
      "residency",           "throughput_bound", "response_bound"};
  if (sweep.inputs.balanced)
    for (const char *name :
         {"throughput_balanced_lower", "throughput_balanced_upper",
          "response_balanced_lower", "response_balanced_upper"})
      header.push_back(name);
  // A node name may hold a comma; the header goes through csv_field, so "U(a,b)" is quoted and
  // remains one field.
  for (const std::string &n : sweep.nodes) header.push_back("U(" + n + ")");
  return header;
}

// The text form's counterpart of sweep_csv_header, with units and titles split over lines. A
// figure added to sweep_figures needs a column here too, or Table reaches past its widths.
std::vector<Column> sweep_columns(const Sweep &sweep, const Units &u) {
  std::vector<Column> columns{is_closed(sweep.cls)
                                  ? number_column({"Population"}, u.work)
                                  : number_column({"Rate"}, u.rate),
                              number_column({"Throughput"}, u.rate),
                              number_column({"Response"}, u.time),
                              number_column({"Residency"}, u.work),
                              number_column({"Throughput", "bound"}, u.rate),
                              number_column({"Response", "bound"}, u.time)};
  if (sweep.inputs.balanced) {
    columns.push_back(
        number_column({"Balanced", "throughput", "lower"}, u.rate));
    columns.push_back(
        number_column({"Balanced", "throughput", "upper"}, u.rate));
    columns.push_back(number_column({"Balanced", "response", "lower"}, u.time));
    columns.push_back(number_column({"Balanced", "response", "upper"}, u.time));
  }
  for (const std::string &n : sweep.nodes)
    columns.push_back(number_column({"U(" + n + ")"}, ""));
  return columns;
}

void write_sweep_text(std::ostream &out, const Sweep &sweep) {
  const Units u = units_of(sweep.work_unit, sweep.time_unit);
  // For a BATCH stream named jobs the heading starts: Sweep of population of stream "jobs" (BATCH)
  // in model.
  out << heading("Sweep of " + std::string(swept_quantity(sweep)) +
                     " of stream " + quoted(sweep.stream) + " (" +
                     class_name(sweep.cls) + ") in model ",
                 sweep.model, sweep.method, u)
      << '\n';
  Table table(sweep_columns(sweep, u));
  for (const SweepPoint &p : sweep.points) {
    std::vector<std::string> row;
    for (double figure : sweep_figures(sweep, p))
      row.push_back(readable(figure));
    table.add(std::move(row));
  }
  table.write(out);
}

// Here each figure has its own column and each swept value one row, unlike the long form of
// write_results_csv.
void write_sweep_csv(std::ostream &out, const Sweep &sweep) {
  csv_row(out, sweep_csv_header(sweep));
  for (const SweepPoint &p : sweep.points) {
    std::vector<std::string> row;
    for (double figure : sweep_figures(sweep, p))
      row.push_back(exact_number(figure));
    csv_row(out, row);
  }
}

ojson units_json(const std::string &work, const std::string &time) {
  return ojson{{"work", work}, {"time", time}};
}

// The ordered JSON type keeps keys as they are inserted, so the order of these statements is the
// order in the output. Keys that do not apply to the stream's class are left out; a solved figure
// that applies but is not finite is null.
ojson stream_json(const StreamResult &s) {
  ojson j{{"name", s.name}, {"class", class_name(s.cls)}};
  if (is_closed(s.cls)) j["population"] = s.population;
  if (s.cls == TERM) j["think"] = s.think;
  if (!is_closed(s.cls)) j["rate"] = s.rate;
  j["throughput"] = number_or_null(s.throughput);
  j["response"] = number_or_null(s.response);
  j["residency"] = number_or_null(s.residency);
  j["throughput_bound"] = number_or_null(s.throughput_bound);
  j["min_response"] = number_or_null(s.min_response);
  if (is_closed(s.cls))
    j["optimal_population"] = number_or_null(s.optimal_population);
  return j;
}

ojson node_json(const NodeResult &n, const Results &results) {
  // Started as an explicit array because a default JSON value is null: without streams the output
  // is then [] and not null.
  ojson per_stream = ojson::array();
  // The index s pairs each figure with its stream's name, as in the text and CSV forms. Idle pairs
  // are kept here.
  for (size_t s = 0; s < n.streams.size(); s++)
    per_stream.push_back(
        {{"stream", results.streams[s].name},
         {"utilization", number_or_null(n.streams[s].utilization)},
         {"queue_length", number_or_null(n.streams[s].queue_length)},
         {"residence_time", number_or_null(n.streams[s].residence_time)}});
  return ojson{{"name", n.name},
               {"sched", sched_name(n.sched)},
               {"utilization", number_or_null(n.total_utilization)},
               {"streams", per_stream}};
}

// Without balanced bounds the four keys are absent, not null, so their presence tells a reader
// whether these bounds apply to the sweep.
ojson bounds_json(const Sweep &sweep, const Bounds &b) {
  ojson j{{"throughput_upper", number_or_null(b.throughput_upper)},
          {"response_lower", number_or_null(b.response_lower)}};
  if (sweep.inputs.balanced) {
    j["throughput_balanced_lower"] =
        number_or_null(b.throughput_balanced_lower);
    j["throughput_balanced_upper"] =
        number_or_null(b.throughput_balanced_upper);
    j["response_balanced_lower"] = number_or_null(b.response_balanced_lower);
    j["response_balanced_upper"] = number_or_null(b.response_balanced_upper);
  }
  return j;
}

ojson point_json(const Sweep &sweep, const SweepPoint &p) {
  ojson utilization = ojson::array();
  // Pairs names and values by index, so the point must hold at least as many utilizations as the
  // sweep has nodes.
  for (size_t n = 0; n < sweep.nodes.size(); n++)
    utilization.push_back(
        {{"node", sweep.nodes[n]},
         {"utilization", number_or_null(p.node_utilization[n])}});
  return ojson{{"value", p.value},
               {"throughput", number_or_null(p.stream.throughput)},
               {"response", number_or_null(p.stream.response)},
               {"residency", number_or_null(p.stream.residency)},
               {"bounds", bounds_json(sweep, p.bounds)},
               {"utilization", utilization}};
}

void write_json(std::ostream &out, const ojson &doc) {
  // Indents by two spaces and leaves non-ASCII text as UTF-8. The replace handler puts the Unicode
  // replacement character where a name holds invalid UTF-8; the default handler would throw in the
  // middle of a report.
  out << doc.dump(2, ' ', false, ojson::error_handler_t::replace) << '\n';
}
}  // namespace

std::string exact_number(double value) {
  char text[32];
  // Without a precision, to_chars gives the shortest digits that read back as the same double, so
  // 0.1 stays "0.1", and it ignores the locale, so the decimal mark cannot become a comma. It
  // writes no terminating null, so the string's end is taken from result.ptr. The longest double
  // needs 24 characters, which fits the buffer.
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Builds the document without writing it; write_results passes it on to write_json.
ojson results_json(const Results &results) {
  ojson streams = ojson::array(), nodes = ojson::array();
  for (const StreamResult &s : results.streams)
    streams.push_back(stream_json(s));
  for (const NodeResult &n : results.nodes)
    nodes.push_back(node_json(n, results));
  return ojson{{"model", results.model},
               {"method", method_name(results.method)},
               {"units", units_json(results.work_unit, results.time_unit)},
               {"streams", streams},
               {"nodes", nodes}};
}

// The units, class and swept quantity are stated once at the top, and the points hold numbers
// alone. Points keep the order of the sweep.
ojson sweep_json(const Sweep &sweep) {
  ojson points = ojson::array();
  for (const SweepPoint &p : sweep.points)
    points.push_back(point_json(sweep, p));
  return ojson{{"model", sweep.model},
               {"method", method_name(sweep.method)},
               {"units", units_json(sweep.work_unit, sweep.time_unit)},
               {"stream", sweep.stream},
               {"class", class_name(sweep.cls)},
               {"swept", swept_quantity(sweep)},
               {"points", points}};
}

// The switch has no default, so a Format value without a case here would write nothing.
void write_results(std::ostream &out, const Results &results, Format format) {
  switch (format) {
    case Format::kText:
      write_results_text(out, results);
      break;
    case Format::kCsv:
      write_results_csv(out, results);
      break;
    case Format::kJson:
      write_json(out, results_json(results));
      break;
  }
}

void write_sweep(std::ostream &out, const Sweep &sweep, Format format) {
  switch (format) {
    case Format::kText:
      write_sweep_text(out, sweep);
      break;
    case Format::kCsv:
      write_sweep_csv(out, sweep);
      break;
    case Format::kJson:
      write_json(out, sweep_json(sweep));
      break;
  }
}

}  // namespace vorn
