// table.h - the pieces every `vorn` report is made of: aligned text tables
// with titles and units, CSV rows that a spreadsheet reads as plain text,
// and numbers shown for reading.
#ifndef VORN_TABLE_H
#define VORN_TABLE_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace vorn {

struct Column {
  std::vector<std::string> title;  // one entry per header line
  std::string unit;
  bool left;  // names left-aligned, numbers right-aligned
};

Column name_column(const char *title);
Column number_column(std::vector<std::string> title, std::string unit);

// Columns padded to their widest cell (one terminal column per UTF-8
// character), title lines, a line of units when any column has one, then
// the rows; no trailing spaces.
class TextTable {
 public:
  explicit TextTable(std::vector<Column> columns) : columns_(std::move(columns)) {}
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  void write(std::ostream &out) const;

 private:
  std::vector<std::size_t> column_widths() const;
  void write_line(std::ostream &out, const std::vector<std::string> &cells,
                  const std::vector<std::size_t> &widths) const;

  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
};

// Six significant digits; "-" for a figure that does not apply (NaN).
std::string readable(double value);

// A CSV cell: quoted when it holds a comma, quote or line break, and with
// a leading apostrophe when it begins with = + - or @ and is not a number,
// so that a spreadsheet shows it instead of running it as a formula.
std::string csv_field(const std::string &text);
void csv_row(std::ostream &out, const std::vector<std::string> &fields);

}  // namespace vorn

#endif  // VORN_TABLE_H
