// measurements.cpp - the CSV of monitoring data read through libcsv, a
// record at a time: the header decides each column's figure, and every
// field is read into its column as it comes, so that a large export is
// never held as text.  libcsv calls back from C, so a mistake is kept
// there and thrown once the parser has returned.
#include "calibration/measurements.h"

#include <csv.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <new>
#include <set>
#include <string_view>

#include "text/table.h"

namespace vorn::inline v2::studio {

// Turns CSV text into per-interval figures in one pass. The first record's fields become typed
// columns, which are then bound to the classes and stations taken. Each later field goes straight
// to its class's series or to a per-row slot of its station, and the end of the record turns those
// slots into busy servers. One Reader holds all state between callbacks, and its first recorded
// mistake stops further rows from being used. The header must be bound before any data field
// arrives, because fields are routed purely by their position.
const char *const kMeasurementColumns =
    "interval (a label), X(CLASS) (throughput), R(CLASS) (response time), N(CLASS) "
    "(population), rate(CLASS) (arrival rate), U(STATION) (utilization per server), "
    "busy(STATION) (busy servers) and servers(STATION)";

namespace {

enum class Figure { Label, Throughput, Response, Population, Rate, Utilization, Busy, Servers, Left };

// The last member tells class words from station words, but column_of doesn't read it; of_class()
// draws the same line from the figure, so a new word needs both to agree.
struct ColumnWord {
  const char *word;
  Figure figure;
  bool of_class;
};
constexpr ColumnWord kWords[] = {
    {"X", Figure::Throughput, true},        {"R", Figure::Response, true},
    {"N", Figure::Population, true},        {"rate", Figure::Rate, true},
    {"U", Figure::Utilization, false},      {"busy", Figure::Busy, false},
    {"servers", Figure::Servers, false}};

// The index means something only after arrange has run, and only for a column that is neither
// Label nor Left.
struct Column {
  std::string header;
  Figure figure = Figure::Left;
  std::string name;       // the class or station
  std::size_t index = 0;  // into the classes or stations taken
};

// "X(web)" as its word and name; nothing for any other text.
std::optional<Column> column_of(const std::string &header) {
  if (header == "interval") return Column{header, Figure::Label, "", 0};
  const std::size_t open = header.find('(');
  // The shortest accepted form has a word, a parenthesis, one character and the closing
  // parenthesis: "X(a)" has open = 1 and size 4, which meets open + 3, while "X()" with size 3 is
  // turned away. The word itself is matched with its case.
  if (open == std::string::npos || open == 0 || header.size() < open + 3 || header.back() != ')')
    return std::nullopt;
  const std::string word = header.substr(0, open);
  // The name runs from the first opening parenthesis to the final closing one, so it may hold
  // parentheses itself. For "X(web)" the length is 6 - 1 - 2 = 3, and "X(a(b))" gives "a(b)".
  for (const ColumnWord &w : kWords)
    if (word == w.word) return Column{header, w.figure, header.substr(open + 1, header.size() - open - 2), 0};
  return std::nullopt;
}

bool of_class(Figure f) {
  return f == Figure::Throughput || f == Figure::Response || f == Figure::Population ||
         f == Figure::Rate;
}

// Names come in the order the header first mentions them, once each, so X(web) and R(web) give a
// single "web". Any figure introduces a name, even R(web) alone; arrange later insists on the X
// column.
std::vector<std::string> names_in(const std::vector<Column> &columns, bool classes) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const Column &c : columns)
    if (c.figure != Figure::Label && c.figure != Figure::Left && of_class(c.figure) == classes &&
        seen.insert(c.name).second)
      names.push_back(c.name);
  return names;
}

// The names to take: every one, or those selected, each of which must be there.
std::vector<std::string> chosen(const std::vector<std::string> &present,
                                const std::vector<std::string> &selected, const std::string &source,
                                const char *noun) {
  // A selection also sets the order of the result: its own order is kept, not the header's.
  if (selected.empty()) return present;
  for (const std::string &name : selected)
    if (std::find(present.begin(), present.end(), name) == present.end())
      throw CalibrationError(source + ": no " + noun + " \"" + name + "\" among the columns");
  return selected;
}

// Invariant between accepted rows: every series in data is as long as labels. A row that fails
// midway may leave them uneven, which is harmless only because a recorded mistake keeps data from
// being returned.
struct Reader {
  std::string source;
  RowNumbers rows;
  Measurements data;
  std::vector<Column> columns;
  // These pointers point into columns, so that vector must not grow or be reassigned once arrange
  // has filled them.
  std::vector<const Column *> share_column;    // per station: its U(S) or busy(S)
  std::vector<const Column *> servers_column;  // per station: its servers(S), if any
  std::vector<double> row_share, row_servers;  // this row's, per station
  std::vector<std::string> header;
  std::size_t record = 0;  // records finished, the header included
  std::size_t field = 0;   // fields of the current record
  std::string mistake;     // the first, thrown once libcsv returns

  std::string row_place() const {
    // The header is record 0, so the first data row has record 1 and gets the number
    // first_interval: 1 - 1 + 2 = 2 by default.
    return source + ": row " + std::to_string(record - 1 + rows.first_interval);
  }
  void refuse(const std::string &problem) {
    // Later problems are dropped, so the message names the earliest one met in the text.
    if (mistake.empty()) mistake = problem;
  }
  void refuse_field(const Column &c, const std::string &problem) {
    refuse(row_place() + ", column " + c.header + ": " + problem);
  }
  void take_header_field(std::string text);
  void finish_header();
  void take_field(std::string_view text);
  void finish_row();
  double number(const Column &c, std::string_view text);
};

void Reader::take_header_field(std::string text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // a spreadsheet's mark
  // Only the very first field can carry the mark; left in place, it would keep the first column's
  // word from being recognized.
  if (header.empty() && text.starts_with(kByteOrderMark)) text = text.substr(kByteOrderMark.size());
  header.push_back(std::move(text));
}

void Reader::finish_header() {
  std::set<std::string> seen;
  for (std::size_t i = 0; i < header.size(); i++) {
    const std::optional<Column> c = column_of(header[i]);
    if (!c)
      throw CalibrationError(source + ": row 1, column " + std::to_string(i + 1) + " \"" +
                             header[i] + "\": not a column of monitoring data; the columns are " +
                             kMeasurementColumns);
    // The whole header text is compared, so X(web) beside R(web) passes while a second X(web) or a
    // second "interval" is refused. This is what lets each figure of a class have a single series
    // to fill.
    if (!seen.insert(header[i]).second)
      throw CalibrationError(source + ": row 1: the column " + header[i] + " appears twice");
    columns.push_back(*c);
  }
}

// Each column told which class or station it fills, or left out.
void arrange(Reader &r, const Selection &selection) {
  const std::vector<std::string> classes =
      chosen(names_in(r.columns, true), selection.classes, r.source, "class");
  const std::vector<std::string> stations =
      chosen(names_in(r.columns, false), selection.stations, r.source, "station");
  if (classes.empty())
    throw CalibrationError(r.source + ": no class: the header needs a column X(CLASS) per class");
  if (stations.empty())
    throw CalibrationError(r.source +
                           ": no station: the header needs a column U(STATION) or busy(STATION)");
  // Two maps keep the name spaces apart: a class and a station may share a name without sharing an
  // index.
  std::map<std::string, std::size_t> class_at, station_at;
  for (const std::string &name : classes) {
    class_at[name] = r.data.classes.size();
    r.data.classes.push_back({name, {}, {}, {}, {}});
  }
  for (const std::string &name : stations) {
    station_at[name] = r.data.stations.size();
    r.data.stations.push_back({name, 1, {}});
  }
  r.share_column.assign(stations.size(), nullptr);
  r.servers_column.assign(stations.size(), nullptr);
  std::vector<std::set<Figure>> class_figures(classes.size());
  std::vector<int> shares(stations.size(), 0);
  for (Column &c : r.columns) {
    if (c.figure == Figure::Label) continue;
    auto &at = of_class(c.figure) ? class_at : station_at;
    const auto found = at.find(c.name);
    if (found == at.end()) {
      // A column of an unselected name still counts as a field of the row, but its text is never
      // parsed, so it may be empty or not a number.
      c.figure = Figure::Left;
      continue;
    }
    c.index = found->second;
    if (of_class(c.figure)) class_figures[c.index].insert(c.figure);
    else if (c.figure == Figure::Servers) r.servers_column[c.index] = &c;
    else {
      // Counts the sources of busy servers per station: 0 when only servers(S) is present, 2 when
      // both U(S) and busy(S) are. Exactly 1 is required below, which also guarantees that
      // share_column is not null.
      shares[c.index]++;
      r.share_column[c.index] = &c;
    }
  }
  for (std::size_t i = 0; i < classes.size(); i++) {
    const auto &f = class_figures[i];
    const std::string &name = classes[i];
    if (!f.count(Figure::Throughput))
      throw CalibrationError(r.source + ": no column X(" + name + "): class " + name +
                             " needs its throughput");
    if (f.count(Figure::Population) && f.count(Figure::Rate))
      throw CalibrationError(r.source + ": N(" + name + ") and rate(" + name +
                             "): a class is closed (a population) or open (an arrival rate), "
                             "not both");
    MeasuredClass &c = r.data.classes[i];
    // The optional series are created before the first data row because take_field appends through
    // them without checking that they exist.
    if (f.count(Figure::Response)) c.response.emplace();
    if (f.count(Figure::Population)) c.population.emplace();
    if (f.count(Figure::Rate)) c.arrival_rate.emplace();
  }
  for (std::size_t k = 0; k < stations.size(); k++) {
    const std::string &name = stations[k];
    if (shares[k] != 1)
      throw CalibrationError(r.source + ": station " + name +
                             (shares[k] ? " has both U(" + name + ") and busy(" + name +
                                              "): give one"
                                        : " needs a column U(" + name + ") or busy(" + name + ")"));
  }
  r.row_share.assign(stations.size(), 0);
  // A station without a servers column keeps this 1 in every row, since nothing else writes its
  // slot.
  r.row_servers.assign(stations.size(), 1);
}

std::string in_quotes(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted += '"';
  return quoted;
}

// A refused field still yields a value, so the caller needs no error path; the recorded mistake is
// what prevents its use.
double Reader::number(const Column &c, std::string_view text) {
  if (text.empty()) {
    refuse_field(c, "empty; every interval needs each of its figures");
    return 0;
  }
  double value = 0;
  // The parse must consume the whole field, so "12ms" is refused rather than read as 12, and so is
  // a leading space or plus sign. from_chars accepts "inf" and "nan", hence the separate test for
  // a finite value.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    refuse_field(c, in_quotes(text) + " is not a finite number");
    return 0;
  }
  if (value < 0) refuse_field(c, std::string(text) + " is negative");
  return value;
}

void Reader::take_field(std::string_view text) {
  // Surplus fields are only counted, so that finish_row can report how many the row really had.
  if (field >= columns.size()) {
    field++;
    return;
  }
  const Column &c = columns[field++];
  if (c.figure == Figure::Left) return;
  if (c.figure == Figure::Label) {
    data.labels.emplace_back(text);
    return;
  }
  const double v = number(c, text);
  switch (c.figure) {
    case Figure::Throughput: data.classes[c.index].throughput.push_back(v); break;
    case Figure::Response: data.classes[c.index].response->push_back(v); break;
    case Figure::Population: data.classes[c.index].population->push_back(v); break;
    case Figure::Rate: data.classes[c.index].arrival_rate->push_back(v); break;
    case Figure::Utilization:
      if (v > 1)
        refuse_field(c, std::string(text) + " is above 1: U(S) is per server, from 0 to 1 (busy(S) counts "
                               "busy servers)");
      // Held as a per-server share until the row ends, because servers(S) may stand to the right
      // of U(S) and its value isn't known yet.
      row_share[c.index] = v;
      break;
    case Figure::Busy: row_share[c.index] = v; break;
    case Figure::Servers:
      // The upper limit also keeps the later conversion to int in range; a value refused here
      // never reaches it, as finish_row is skipped after a mistake.
      if (v != std::floor(v) || v < 1 || v > 1e6)
        refuse_field(c, std::string(text) + " is not a whole number of servers from 1 to 1000000");
      row_servers[c.index] = v;
      break;
    default: break;
  }
}

// A station's servers are one count in every row; busy servers are at
// most that count.
void Reader::finish_row() {
  // Equal counts mean that every bound column was seen in this row, so no station slot holds a
  // value left from the row before.
  if (field != columns.size()) {
    refuse(row_place() + ": " + std::to_string(field) + " fields, and the header has " +
           std::to_string(columns.size()));
    return;
  }
  const std::size_t interval = data.intervals();
  // With an interval column, take_field has already added this row's label and the sizes match.
  // Without one, labels is one short of record here, and the row's number stands in.
  if (interval < record) data.labels.push_back(std::to_string(record - 1 + rows.first_interval));
  for (std::size_t k = 0; k < data.stations.size(); k++) {
    MeasuredStation &s = data.stations[k];
    const int servers = static_cast<int>(row_servers[k]);
    // An empty series marks the first data row, which fixes the count. A later difference implies
    // a servers column, since the slot would otherwise still be 1, so the pointer used below is
    // not null.
    if (s.busy.empty()) s.servers = servers;
    else if (servers != s.servers)
      refuse_field(*servers_column[k], std::to_string(servers) + " differs from the " +
                                           std::to_string(s.servers) +
                                           " of the rows before; a station keeps one count");
    const Column &share = *share_column[k];
    double busy = row_share[k];
    // A share of 0.75 on 4 servers becomes 3 busy servers; a busy(S) figure is stored as it is,
    // after the check against the count.
    if (share.figure == Figure::Utilization) busy *= s.servers;
    else if (busy > s.servers)
      refuse_field(share, exact_number(busy) + " is above the station's " +
                              std::to_string(s.servers) + (s.servers == 1 ? " server" : " servers"));
    s.busy.push_back(busy);
  }
}

struct Parse {
  Reader *reader;
  const Selection *selection;
};

void on_field(void *text, std::size_t length, void *data) {
  Reader &r = *static_cast<Parse *>(data)->reader;
  // A null pointer from the parser becomes an empty view, so an empty field takes the ordinary
  // path and is refused where a number is needed.
  const std::string_view field(text ? static_cast<const char *>(text) : "", text ? length : 0);
  if (r.record == 0) r.take_header_field(std::string(field));
  else if (r.mistake.empty()) r.take_field(field);
}

void on_record(int, void *data) {
  Parse &p = *static_cast<Parse *>(data);
  Reader &r = *p.reader;
  if (r.record == 0) {
    // finish_header and arrange throw, but this function is called from C code, so the exception
    // must end here and become the recorded mistake.
    try {
      r.finish_header();
      arrange(r, *p.selection);
    } catch (const CalibrationError &e) {
      r.refuse(e.what());
    }
  } else if (r.mistake.empty()) {
    r.finish_row();
  }
  // Advanced after finish_row, which needs the current number for its label and messages, and also
  // for refused rows.
  r.record++;
  r.field = 0;
}

}  // namespace

Measurements parse_measurements(const std::string &text, const std::string &source,
                                const Selection &selection, RowNumbers rows) {
  Reader reader;
  reader.source = source;
  reader.rows = rows;
  reader.data.source = source;
  Parse parse{&reader, &selection};
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0)
    throw std::bad_alloc();
  const std::size_t parsed =
      csv_parse(&parser, text.data(), text.size(), on_field, on_record, &parse);
  // csv_fini delivers a last record that has no line break at its end, so it may call both
  // callbacks again. It runs only when all the text was parsed.
  const bool whole = parsed == text.size() &&
                     csv_fini(&parser, on_field, on_record, &parse) == 0;
  // The error code lives in the parser, so it is read before csv_free.
  const int error = csv_error(&parser);
  csv_free(&parser);
  // Tested before the parser's own error, because a recorded mistake comes from text that precedes
  // the point where parsing stopped.
  if (!reader.mistake.empty()) throw CalibrationError(reader.mistake);
  if (!whole) {
    if (error == CSV_ENOMEM || error == CSV_ETOOBIG) throw std::bad_alloc();
    throw CalibrationError((reader.record ? reader.row_place() : source + ": row 1") +
                           ": a quote out of place (a quoted field is quoted whole, a quote "
                           "inside it doubled)");
  }
  if (reader.record == 0) throw CalibrationError(source + ": empty: no header row");
  if (reader.data.intervals() == 0) throw CalibrationError(source + ": no intervals: only the header row");
  // The explicit move is needed because a member of a local object is not moved implicitly on
  // return.
  return std::move(reader.data);
}

}  // namespace vorn::v2::studio
