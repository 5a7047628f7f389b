// table.h - the pieces every `vorn` report is made of: aligned text tables
// with titles and units, CSV rows that a spreadsheet reads as plain text,
// and numbers shown for reading (text/json_text.h has the JSON pieces,
// inside the studio).  The numbers' forms
// (exact_number, with_decimals, ...) are vorn_text.h's, which this
// header brings.
#ifndef VORN_TABLE_H
#define VORN_TABLE_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "vorn_text.h"

namespace vorn::inline v2::studio {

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

// A count and its noun: "1 pass", "4 passes".
std::string counted(long count, const char *one, const char *several);

// Six significant digits; "-" for a figure that does not apply (NaN).
std::string readable(double value);

// The units of a report's figures; a rate is work per time.
struct Units {
  std::string work, time, rate;
};
Units units_of(const std::string &work, const std::string &time);

// A CSV cell: quoted when it holds a comma, quote or line break, and with
// a leading apostrophe when it begins with = + - or @ and is not a number,
// so that a spreadsheet shows it instead of running it as a formula.
std::string csv_field(const std::string &text);
void csv_row(std::ostream &out, const std::vector<std::string> &fields);

// One row of a "station,class,quantity,value,unit" CSV report, the value
// exact.
void csv_figure(std::ostream &out, const std::string &node,
                const std::string &stream, const char *quantity, double value,
                const std::string &unit);

// The forms of a report: aligned text, CSV (one figure per row) or JSON.
enum class Format { kText, kCsv, kJson };

// The columns of a class table: the titles of its names and kinds, then
// population and think time, rate and optimal population only when some
// class has them.
struct ClassTitles {
  const char *name, *kind;
};
std::vector<Column> stream_columns(const ClassTitles &titles, const Units &u,
                                   bool with_closed, bool with_open);

}  // namespace vorn::v2::studio

#endif  // VORN_TABLE_H
