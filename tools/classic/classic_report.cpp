// classic_report.cpp - text, CSV and JSON forms of the classic solve
// figures.
#include "classic_report.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "VORN_Lib.h"
#include "text/json_text.h"
#include "text/table.h"

namespace vorn::classic {

// The classic corner is a face of the studio: its names, unqualified.
using namespace vorn::studio;
namespace {

using ojson = nlohmann::ordered_json;

// ---- shared pieces -------------------------------------------------------

std::string quoted(const std::string &name) { return "\"" + name + "\""; }

// The name goes between the quotes as it stands, with no escaping. The line ends in its own
// newline, so the extra one the caller writes makes the blank line below the heading.
std::string heading(const std::string &what, const std::string &model,
                    int method, const Units &u) {
  return what + quoted(model) + ", solved by " + method_name(method) +
         " (work in " + u.work + ", time in " + u.time + ")\n";
}

// ---- text tables ---------------------------------------------------------

bool any_closed(const Results &results) {
  // Results without streams give false here and in any_open.
  for (const StreamResult &s : results.streams)
    if (is_closed(s.cls)) return true;
  return false;
}

// Not the opposite of any_closed: a model that mixes both kinds of stream makes both true, so both
// sets of columns appear.
bool any_open(const Results &results) {
  for (const StreamResult &s : results.streams)
    if (!is_closed(s.cls)) return true;
  return false;
}

// The headings and the cells of each row depend on the same two flags, so the pushes below have to
// keep the order and count that stream_columns gives for them. A row has 7 cells, plus 3 when any
// stream is closed and 1 when any is open: 11 in a mixed model.
void write_stream_table(std::ostream &out, const Results &results,
                        const Units &u) {
  const bool closed = any_closed(results), open = any_open(results);
  TextTable table(stream_columns({"Stream", "Class"}, u, closed, open));
  for (const StreamResult &s : results.streams) {
    const bool c = is_closed(s.cls);
    std::vector<std::string> row{s.name, class_name(s.cls)};
    // These tests ask about the whole model and the inner ones about this stream. A column that
    // exists only for other streams' sake gets "-", so that later cells stay under their headings.
    if (closed) {
      row.push_back(c ? readable(s.population) : "-");
      row.push_back(s.cls == TERM ? readable(s.think) : "-");
    }
    if (open) row.push_back(c ? "-" : readable(s.rate));
    row.push_back(readable(s.throughput));
    row.push_back(readable(s.response));
    row.push_back(readable(s.residency));
    row.push_back(readable(s.throughput_bound));
    row.push_back(readable(s.min_response));
    // Unlike the population, this cell has no "-" for an open stream; the stored value is
    // formatted whatever the class. CSV and JSON leave the figure out for open streams.
    if (closed) row.push_back(readable(s.optimal_population));
    table.add(std::move(row));
  }
  table.write(out);
}

// The utilization is the node's stored total, not a sum made here, so it also covers streams whose
// rows the node and stream table omits.
void write_node_table(std::ostream &out, const Results &results) {
  TextTable table({name_column("Node"), name_column("Sched"),
               number_column({"Utilization"}, "")});
  for (const NodeResult &n : results.nodes)
    table.add({n.name, sched_name(n.sched), readable(n.total_utilization)});
  table.write(out);
}

// A stream that never visits the node; large models have many such pairs,
// and the text report leaves them out (CSV and JSON keep them).
bool idle(const NodeStreamResult &f) {
  // The comparison is exact, so a tiny figure keeps its row. NaN is unequal to zero, so a pair
  // with a NaN figure is shown too.
  return f.utilization == 0 && f.queue_length == 0 && f.residence_time == 0;
}

void write_node_stream_table(std::ostream &out, const Results &results,
                             const Units &u) {
  TextTable table({name_column("Node"), name_column("Stream"),
               number_column({"Utilization"}, ""),
               number_column({"Queue", "length"}, u.work),
               number_column({"Residence", "time"}, u.time)});
  bool omitted = false;
  // A node's results are matched to streams by position: n.streams[s] belongs to
  // results.streams[s]. No node may therefore hold more entries than there are streams.
  for (const NodeResult &n : results.nodes)
    for (size_t s = 0; s < n.streams.size(); s++) {
      const NodeStreamResult &f = n.streams[s];
      if (idle(f)) {
        omitted = true;
        continue;
      }
      table.add({n.name, results.streams[s].name, readable(f.utilization),
                 readable(f.queue_length), readable(f.residence_time)});
    }
  table.write(out);
  // The note appears once, however many pairs were skipped, so that a missing row is not taken for
  // a lost result.
  if (omitted) out << "(node and stream pairs without figures are left out)\n";
}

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

void write_results_csv(std::ostream &out, const Results &results) {
  // Each row holds one figure. An empty node column marks a figure of the stream as a whole, and
  // an empty stream column a node's total. Quantities that do not apply to a stream's class get no
  // row at all, rather than an empty value.
  const Units u = units_of(results.work_unit, results.time_unit);
  csv_row(out, {"node", "stream", "quantity", "value", "unit"});
  for (const StreamResult &s : results.streams) {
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
  // Each node gives three rows per stream and one total, idle pairs included: 10 nodes and 2
  // streams make 10 * (3 * 2 + 1) = 70 rows.
  for (const NodeResult &n : results.nodes) {
    for (size_t s = 0; s < n.streams.size(); s++) {
      const std::string &stream = results.streams[s].name;
      const NodeStreamResult &f = n.streams[s];
      csv_figure(out, n.name, stream, "utilization", f.utilization, "");
      csv_figure(out, n.name, stream, "queue_length", f.queue_length, u.work);
      csv_figure(out, n.name, stream, "residence_time", f.residence_time,
                 u.time);
    }
    // This total has the same quantity name as the per-stream rows above; only the empty stream
    // column tells them apart.
    csv_figure(out, n.name, "", "utilization", n.total_utilization, "");
  }
}

ojson units_json(const std::string &work, const std::string &time) {
  return ojson{{"work", work}, {"time", time}};
}

// ordered_json keeps keys in insertion order, so the order of these assignments is the order in
// the report. The model's inputs are stored directly, while solved figures pass through
// number_or_null, since JSON has no notation for NaN or infinity.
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

// The full results are needed only for the stream names, which the node's own entries are matched
// to by index.
ojson node_json(const NodeResult &n, const Results &results) {
  ojson per_stream = ojson::array();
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
}  // namespace

ojson results_json(const Results &results) {
  // Starting from explicit arrays makes an empty list print as []; a default-constructed value
  // would print as null.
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

void write_results(std::ostream &out, const Results &results, Format format) {
  switch (format) {
    case Format::kText:
      write_results_text(out, results);
      break;
    case Format::kCsv:
      write_results_csv(out, results);
      break;
    // The dump indents by 2 and leaves non-ASCII text unescaped. With the replace handler, a name
    // holding invalid UTF-8 gets replacement characters; the library's default handler would throw
    // instead.
    case Format::kJson:
      // vorn 1's own digits, which were the JSON library's, not always the
      // shortest that read back as the reports of vorn 2 write them.
      out << results_json(results).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
          << '\n';
      break;
  }
}

}  // namespace vorn::classic
