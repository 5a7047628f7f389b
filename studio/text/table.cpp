// table.cpp - aligned text tables, spreadsheet-safe CSV cells, readable
// numbers and JSON figures for the `vorn` reports.
#include "text/table.h"

#include "text/json_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vorn::inline v2::studio {
namespace {

// Column widths and padding must both be measured here; mixing in size() would break the
// alignment, and the subtraction in write_line, for text beyond ASCII.
std::size_t width_of(const std::string &text) { return utf8_characters(text); }

// True only when strtod reads the text to its last character, so "-5" passes while "-" and "5
// jobs" do not.
bool is_number(const std::string &text) {
  if (text.empty()) return false;
  char *end = nullptr;
  std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

// The number test lets negative figures through: "-5" stays as it is, while "-total" counts as a
// formula.
bool formula_like(const std::string &text) {
  return !text.empty() && std::string("=+-@").find(text[0]) != std::string::npos &&
         !is_number(text);
}
}  // namespace

Column name_column(const char *title) { return {{title}, "", true}; }

Column number_column(std::vector<std::string> title, std::string unit) {
  return {std::move(title), std::move(unit), false};
}

// Writes the title lines, then a line of units if some column has one, then the rows. Widths are
// taken over all of these beforehand, so every line shares them.
void TextTable::write(std::ostream &out) const {
  const std::vector<std::size_t> widths = column_widths();
  std::size_t title_lines = 0;
  for (const Column &c : columns_) title_lines = std::max(title_lines, c.title.size());
  for (std::size_t line = 0; line < title_lines; line++) {
    std::vector<std::string> cells;
    // Titles align at the top: a column with fewer title lines gets empty cells below, which keeps
    // the later columns in place.
    for (const Column &c : columns_) cells.push_back(line < c.title.size() ? c.title[line] : "");
    write_line(out, cells, widths);
  }
  std::vector<std::string> units;
  bool any_unit = false;
  for (const Column &c : columns_) {
    units.push_back(c.unit);
    any_unit = any_unit || !c.unit.empty();
  }
  if (any_unit) write_line(out, units, widths);
  for (const std::vector<std::string> &row : rows_) write_line(out, row, widths);
}

// A width is the widest of a column's unit, title lines and cells. A row may not hold more cells
// than there are columns, since its cells index `widths` directly.
std::vector<std::size_t> TextTable::column_widths() const {
  std::vector<std::size_t> widths;
  for (const Column &c : columns_) {
    std::size_t w = width_of(c.unit);
    for (const std::string &t : c.title) w = std::max(w, width_of(t));
    widths.push_back(w);
  }
  for (const std::vector<std::string> &row : rows_)
    for (std::size_t i = 0; i < row.size(); i++) widths[i] = std::max(widths[i], width_of(row[i]));
  return widths;
}

void TextTable::write_line(std::ostream &out, const std::vector<std::string> &cells,
                           const std::vector<std::size_t> &widths) const {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); i++) {
    // Needs widths[i] to be at least the cell's width, as column_widths ensures; the subtraction
    // is unsigned and would wrap to a huge pad.
    const std::string pad(widths[i] - width_of(cells[i]), ' ');
    if (i > 0) line += "  ";
    line += columns_[i].left ? cells[i] + pad : pad + cells[i];
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  out << line << '\n';
}

// Only 1 takes the singular, so zero reads as "0 classes".
std::string counted(long count, const char *one, const char *several) {
  return std::to_string(count) + " " + (count == 1 ? one : several);
}

// Only NaN becomes a dash; an infinite value still goes to significant_digits.
std::string readable(double value) {
  return std::isnan(value) ? "-" : significant_digits(value, kReadableDigits);
}

// The rate is built from the other two: "jobs" and "s" give "jobs/s".
Units units_of(const std::string &work, const std::string &time) {
  return {work, time, work + "/" + time};
}

std::string csv_field(const std::string &text) {
  // The apostrophe goes on before the quoting test, so it ends up inside the quotes: =A1,B1
  // becomes "'=A1,B1".
  const std::string cell = formula_like(text) ? "'" + text : text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string out = "\"";
  for (char ch : cell) {
    // A quote inside a quoted cell is written twice, so that it does not end the cell.
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

void csv_row(std::ostream &out, const std::vector<std::string> &fields) {
  for (std::size_t i = 0; i < fields.size(); i++) out << (i > 0 ? "," : "") << csv_field(fields[i]);
  out << '\n';
}

void csv_figure(std::ostream &out, const std::string &node,
                const std::string &stream, const char *quantity, double value,
                const std::string &unit) {
  csv_row(out, {node, stream, quantity, exact_number(value), unit});
}

nlohmann::ordered_json number_or_null(double value) {
  using ojson = nlohmann::ordered_json;
  // JSON has no way to write NaN or infinity.
  return std::isfinite(value) ? ojson(value) : ojson(nullptr);
}

namespace {

using ojson = nlohmann::ordered_json;

// Appends `value` to `out`, calling itself for members and elements with `depth` one higher. With
// an indent of 2, the array in {"a":[1]} is at depth 1, so its 1 stands after four spaces and its
// closing bracket after two.
void append_json(std::string &out, const ojson &value, int indent, int depth) {
  // An indent of 0 still breaks lines, only without leading spaces; a negative one keeps
  // everything on one line.
  const bool lines = indent >= 0;
  const auto open_line = [&](int level) {
    if (!lines) return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent * level), ' ');
  };
  switch (value.type()) {
    case ojson::value_t::object: {
      // Returning early keeps an empty object as {} instead of putting a line break between its
      // braces.
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        // exchange returns the old flag and clears it, so a comma precedes each member but the
        // first.
        if (!std::exchange(first, false)) out += ',';
        open_line(depth + 1);
        // Wrapping the key as a JSON string lets dump() quote and escape it; the replace handler
        // keeps invalid UTF-8 from throwing.
        out += ojson(it.key()).dump(-1, ' ', false, ojson::error_handler_t::replace);
        out += lines ? ": " : ":";
        append_json(out, it.value(), indent, depth + 1);
      }
      // The closing brace goes back to the level of the line that opened the object.
      open_line(depth);
      out += '}';
      return;
    }
    case ojson::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const ojson &element : value) {
        if (!std::exchange(first, false)) out += ',';
        open_line(depth + 1);
        append_json(out, element, indent, depth + 1);
      }
      open_line(depth);
      out += ']';
      return;
    }
    // Floating-point values only; integers, strings, booleans and null take the default branch.
    case ojson::value_t::number_float:
      out += json_number(value.get<double>());
      return;
    default:
      out += value.dump(-1, ' ', false, ojson::error_handler_t::replace);
  }
}

}  // namespace

std::string json_text(const ojson &doc, int indent) {
  std::string out;
  append_json(out, doc, indent, 0);
  return out;
}

void write_json(std::ostream &out, const nlohmann::ordered_json &doc) {
  out << json_text(doc, 2) << '\n';
}

std::string json_line(const nlohmann::ordered_json &doc) { return json_text(doc, -1); }

// Rows must give their cells in this order and for the same two flags. Seven columns are always
// there; closed adds three and open adds one, so both together make eleven.
std::vector<Column> stream_columns(const ClassTitles &titles, const Units &u,
                                   bool with_closed, bool with_open) {
  std::vector<Column> columns{name_column(titles.name), name_column(titles.kind)};
  if (with_closed) {
    columns.push_back(number_column({"Population"}, u.work));
    columns.push_back(number_column({"Think"}, u.time));
  }
  if (with_open) columns.push_back(number_column({"Rate"}, u.rate));
  columns.push_back(number_column({"Throughput"}, u.rate));
  columns.push_back(number_column({"Response"}, u.time));
  columns.push_back(number_column({"Residency"}, u.work));
  columns.push_back(number_column({"Throughput", "bound"}, u.rate));
  columns.push_back(number_column({"Minimum", "response"}, u.time));
  // This closed-only column comes last, apart from the other two, so cells for it belong at the
  // end of the row.
  if (with_closed)
    columns.push_back(number_column({"Optimal", "population"}, u.work));
  return columns;
}

}  // namespace vorn::v2::studio
