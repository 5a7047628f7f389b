// solution_report.cpp - text, CSV and JSON forms of an engine solution.
#include "reports/solution_report.h"

#include "reports/report_json.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "document/engine_model.h"
#include "text/table.h"

namespace vorn::inline v2::studio {
namespace {

using ojson = nlohmann::ordered_json;

// Only the text tables need this filler: a column is there for the whole table once one class
// needs it, so the other classes must still fill their cell. CSV and JSON leave the row or key out
// instead.
constexpr const char *kNotApplicable = "-";

bool closed(const ClassSpec &s) { return !is_open(s); }

// The class's largest demand caps its throughput: a max_demand of 0.25 gives a bound of 4 per time
// unit. A max_demand of zero gives infinity in IEEE arithmetic, which the JSON form has to turn
// into null.
double throughput_bound(const ClassBounds &b) { return 1.0 / b.max_demand; }

Units units_of(const ModelFile &spec) {
  // The qualification is needed: this one-argument overload sits in the unnamed namespace and
  // hides the two-argument one from ordinary lookup.
  return studio::units_of(spec.work_unit, spec.time_unit);
}

// The methods that iterate to a tolerance; the others have no passes.
bool with_passes(const Result &r) { return iterates(r.method); }


// Whether the classes' priorities matter to the reader: a station serves
// by them, or a class has one.
bool with_priorities(const ModelFile &spec) {
  // The answer holds for the whole model, so the three formats show a priority for every class or
  // for none. One class with priority 2 is enough to make the others show their 0.
  for (const StationSpec &n : spec.stations)
    if (serves_by_priority(n)) return true;
  for (const ClassSpec &c : spec.classes)
    if (c.priority != 0) return true;
  return false;
}

// ---- text ----------------------------------------------------------------

class TextReport {
 public:
  // Keeps references to the stream and the solution, so both must outlive the report;
  // write_solution uses it as a temporary within one statement.
  TextReport(std::ostream &out, const Solution &s, int digits)
      : out_(out), s_(s), digits_(digits), u_(units_of(s.spec)) {}

  void write() {
    // Approximations and notes are printed ahead of the tables, so a reader meets the caveats
    // before the figures they apply to.
    out_ << "Model \"" << s_.spec.name << "\", solved by " << solved_in(s_) << " (work in " << u_.work << ", time in " << u_.time << ")\n";
    for (const std::string &note : s_.result.approximations)
      out_ << "Approximate: " << note << '\n';
    for (const std::string &note : s_.result.notes) out_ << "Note: " << note << '\n';
    out_ << '\n';
    streams();
    out_ << '\n';
    system();
    out_ << '\n';
    nodes();
    out_ << '\n';
    node_streams();
  }

 private:
  std::string num(double value) const { return with_decimals(value, digits_); }

  // any(true) asks for a closed class and any(false) for an open one. Both can hold at once (a
  // mixed model), and both are false when there are no classes.
  bool any(bool want_closed) const {
    for (const ClassSpec &st : s_.spec.classes)
      if (closed(st) == want_closed) return true;
    return false;
  }

  void streams() {
    const bool with_closed = any(true), with_open = any(false);
    // The header and the cells are built apart and must agree in number and order. A closed-only
    // model without priorities pushes 10 cells per row; a mixed one with priorities pushes 13,
    // adding priority, arrival rate and saturation rate. A new column needs its push at the same
    // place in the loop below.
    std::vector<Column> columns =
        stream_columns({"Class", "Kind"}, u_, with_closed, with_open);
    const bool priorities = with_priorities(s_.spec);
    // Position 2 is right after the two leading names given to stream_columns, and matches the
    // push that follows the class word below. Changing those leading names means changing this
    // offset.
    if (priorities) columns.insert(columns.begin() + 2, number_column({"Priority"}, ""));
    if (with_open)
      columns.push_back(number_column({"Saturation", "rate"}, u_.rate));
    // The columns are moved into the table here, so every insertion or addition has to come before
    // this line.
    TextTable table(std::move(columns));
    // One index reads three parallel vectors: the classes, their results and their bounds. They
    // must be in the same order and equally long, as nothing here checks the sizes.
    for (std::size_t i = 0; i < s_.spec.classes.size(); i++) {
      const ClassSpec &st = s_.spec.classes[i];
      const ClassResult &r = s_.result.classes[i];
      const ClassBounds &b = s_.bounds[i];
      const bool c = closed(st);
      std::vector<std::string> row{st.name, class_word(st)};
      if (priorities) row.push_back(std::to_string(st.priority));
      if (with_closed) {
        row.push_back(c ? num(st.population) : kNotApplicable);
        // Tested by has_terminals and not by c, so a closed class without terminals shows "-" here
        // while its population is still printed.
        row.push_back(has_terminals(st) ? num(st.think_time) : kNotApplicable);
      }
      if (with_open) row.push_back(c ? kNotApplicable : num(st.arrival_rate));
      row.push_back(num(r.throughput));
      row.push_back(num(r.response_time));
      row.push_back(num(r.jobs));
      row.push_back(num(throughput_bound(b)));
      // The sum of the class's demands is the least response time it can have; CSV and JSON call
      // the same figure min_response.
      row.push_back(num(b.total_demand));
      if (with_closed)
        row.push_back(c ? num(b.optimal_population) : kNotApplicable);
      if (with_open)
        row.push_back(c ? kNotApplicable : num(b.saturation_rate));
      table.add(std::move(row));
    }
    table.write(out_);
  }

  void system() {
    const SystemFigures f = system_figures(s_.result);
    TextTable table({name_column("System"),
                     number_column({"Throughput"}, u_.rate),
                     number_column({"Response"}, u_.time),
                     number_column({"Residency"}, u_.work)});
    table.add({"all classes", num(f.throughput), num(f.response),
               num(f.residency)});
    table.write(out_);
  }

  void nodes() {
    TextTable table({name_column("Station"), name_column("Sched"),
                     number_column({"Servers"}, ""),
                     number_column({"Utilization"}, ""),
                     number_column({"Queue", "length"}, u_.work),
                     number_column({"Throughput"}, u_.rate),
                     number_column({"Residence", "time"}, u_.time)});
    for (std::size_t k = 0; k < s_.spec.stations.size(); k++) {
      const StationSpec &n = s_.spec.stations[k];
      const StationResult &r = s_.result.stations[k];
      // The delay test comes first, so a delay station reads "inf" whatever its servers field
      // holds. A station whose speed varies with load has no single count to show, hence the word
      // "rates"; the JSON form lists the rates themselves.
      std::string servers = is_delay(n)           ? "inf"
                            : varies_with_load(n) ? "rates"
                                                  : std::to_string(n.servers);
      table.add({n.name, sched_word(n), servers, num(r.utilization),
                 num(r.queue_length), num(r.throughput),
                 num(r.residence_time)});
    }
    table.write(out_);
  }

  // A stream that never visits the node; large models have many such
  // pairs, and the text report leaves them out (CSV and JSON keep them).
  bool idle(std::size_t s, std::size_t k) const {
    const Result &r = s_.result;
    // The comparison with zero is exact on purpose. A tiny figure such as 1e-9 keeps its pair,
    // though six decimals print it as 0.000000, and a NaN is unequal to 0, so a pair with an
    // undefined figure stays visible.
    return r.utilization(s, k) == 0 && r.queue_length(s, k) == 0 &&
           r.residence_time(s, k) == 0 && r.throughput(s, k) == 0;
  }

  void node_streams() {
    TextTable table({name_column("Station"), name_column("Class"),
                     number_column({"Utilization"}, ""),
                     number_column({"Queue", "length"}, u_.work),
                     number_column({"Throughput"}, u_.rate),
                     number_column({"Residence", "time"}, u_.time)});
    // Remembers that a pair was skipped, so that the closing remark appears only when the table is
    // really incomplete.
    bool omitted = false;
    const Result &r = s_.result;
    for (std::size_t k = 0; k < s_.spec.stations.size(); k++)
      for (std::size_t s = 0; s < s_.spec.classes.size(); s++) {
        if (idle(s, k)) {
          omitted = true;
          continue;
        }
        table.add({s_.spec.stations[k].name, s_.spec.classes[s].name,
                   num(r.utilization(s, k)), num(r.queue_length(s, k)),
                   num(r.throughput(s, k)), num(r.residence_time(s, k))});
      }
    table.write(out_);
    if (omitted)
      out_ << "(station and class pairs without figures are left out)\n";
  }

  std::ostream &out_;
  const Solution &s_;
  int digits_;
  Units u_;
};

// ---- CSV -----------------------------------------------------------------

void write_csv(std::ostream &out, const Solution &s) {
  const Units u = units_of(s.spec);
  const Result &r = s.result;
  // The first two columns tell what a row is about: an empty station means a class's figure, an
  // empty class a station's total, and both empty a figure or remark about the whole model.
  // Programs that read the file depend on this and on the quantity names.
  csv_row(out, {"station", "class", "quantity", "value", "unit"});
  for (std::size_t i = 0; i < s.spec.classes.size(); i++) {
    const ClassSpec &st = s.spec.classes[i];
    const ClassBounds &b = s.bounds[i];
    const std::string &name = st.name;
    if (with_priorities(s.spec)) csv_figure(out, "", name, "priority", st.priority, "");
    if (closed(st)) csv_figure(out, "", name, "population", st.population, u.work);
    if (has_terminals(st)) csv_figure(out, "", name, "think", st.think_time, u.time);
    if (!closed(st)) csv_figure(out, "", name, "rate", st.arrival_rate, u.rate);
    csv_figure(out, "", name, "throughput", r.classes[i].throughput, u.rate);
    csv_figure(out, "", name, "response", r.classes[i].response_time, u.time);
    csv_figure(out, "", name, "residency", r.classes[i].jobs, u.work);
    csv_figure(out, "", name, "throughput_bound", throughput_bound(b), u.rate);
    csv_figure(out, "", name, "min_response", b.total_demand, u.time);
    // Each class gets exactly one of these two rows, since closed is the negation of is_open;
    // stream_json makes the same choice.
    if (closed(st))
      csv_figure(out, "", name, "optimal_population", b.optimal_population,
                 u.work);
    else
      csv_figure(out, "", name, "saturation_rate", b.saturation_rate, u.rate);
  }
  for (std::size_t k = 0; k < s.spec.stations.size(); k++) {
    const StationSpec &n = s.spec.stations[k];
    for (std::size_t i = 0; i < s.spec.classes.size(); i++) {
      const std::string &stream = s.spec.classes[i].name;
      csv_figure(out, n.name, stream, "utilization", r.utilization(i, k), "");
      csv_figure(out, n.name, stream, "queue_length", r.queue_length(i, k),
                 u.work);
      csv_figure(out, n.name, stream, "residence_time",
                 r.residence_time(i, k), u.time);
      csv_figure(out, n.name, stream, "throughput", r.throughput(i, k), u.rate);
    }
    // The station's totals are the engine's own, not sums of the class rows above, and follow them
    // with the class left empty.
    const StationResult &t = r.stations[k];
    csv_figure(out, n.name, "", "utilization", t.utilization, "");
    // No row is written where a server count would mislead; the text table puts "inf" or "rates"
    // there instead.
    if (!is_delay(n) && !varies_with_load(n))
      csv_figure(out, n.name, "", "servers", n.servers, "");
    csv_figure(out, n.name, "", "queue_length", t.queue_length, u.work);
    csv_figure(out, n.name, "", "throughput", t.throughput, u.rate);
    csv_figure(out, n.name, "", "residence_time", t.residence_time, u.time);
  }
  const SystemFigures f = system_figures(r);
  csv_figure(out, "", "", "system_throughput", f.throughput, u.rate);
  csv_figure(out, "", "", "system_response", f.response, u.time);
  csv_figure(out, "", "", "system_residency", f.residency, u.work);
  // Left out for methods that do not iterate, unlike in JSON, where "passes" is always present.
  if (with_passes(r)) csv_figure(out, "", "", "passes", r.passes, "");
  if (r.outer_iterations > 0) csv_figure(out, "", "", "outer_iterations", r.outer_iterations, "");
  // Remarks put words in the value column, so a reader must look at the quantity before parsing
  // the value as a number.
  for (const std::string &note : r.approximations)
    csv_row(out, {"", "", "approximation", note, ""});
  for (const std::string &note : r.notes) csv_row(out, {"", "", "note", note, ""});
}

// ---- JSON ----------------------------------------------------------------

ojson stream_json(const ClassSpec &st, const ClassResult &r, const ClassBounds &b,
                  bool priorities) {
  // ordered_json keeps keys in the order they are added, so the order of the statements below is
  // the order in the document.
  ojson j{{"name", st.name}, {"kind", class_word(st)}};
  if (priorities) j["priority"] = st.priority;
  if (closed(st)) j["population"] = st.population;
  if (has_terminals(st)) j["think"] = st.think_time;
  if (!closed(st)) j["rate"] = st.arrival_rate;
  // JSON has no way to write infinity or NaN, so every computed figure goes through
  // number_or_null; the model's own inputs are stored as they are.
  j["throughput"] = number_or_null(r.throughput);
  j["response"] = number_or_null(r.response_time);
  j["residency"] = number_or_null(r.jobs);
  j["throughput_bound"] = number_or_null(throughput_bound(b));
  j["min_response"] = number_or_null(b.total_demand);
  if (closed(st))
    j["optimal_population"] = number_or_null(b.optimal_population);
  else
    j["saturation_rate"] = number_or_null(b.saturation_rate);
  return j;
}

ojson node_json(const Solution &s, std::size_t k) {
  const StationSpec &n = s.spec.stations[k];
  const Result &r = s.result;
  // Made an array explicitly: a default-constructed value is null, and would stay null instead of
  // [] for a model without classes.
  ojson per_stream = ojson::array();
  for (std::size_t i = 0; i < s.spec.classes.size(); i++)
    per_stream.push_back(
        {{"class", s.spec.classes[i].name},
         {"utilization", number_or_null(r.utilization(i, k))},
         {"queue_length", number_or_null(r.queue_length(i, k))},
         {"residence_time", number_or_null(r.residence_time(i, k))},
         {"throughput", number_or_null(r.throughput(i, k))}});
  const StationResult &t = r.stations[k];
  ojson j{{"name", n.name},
          {"sched", sched_word(n)},
          {"utilization", number_or_null(t.utilization)},
          {"classes", per_stream}};
  // "servers" and "rates" exclude each other, and a delay station has no "servers", so readers
  // must not count on either key.
  if (!is_delay(n) && !varies_with_load(n)) j["servers"] = n.servers;
  if (varies_with_load(n)) j["rates"] = n.rates;
  j["queue_length"] = number_or_null(t.queue_length);
  j["throughput"] = number_or_null(t.throughput);
  j["residence_time"] = number_or_null(t.residence_time);
  return j;
}

}  // namespace

std::string solved_in(const Solution &s) {
  std::string text = solved_by(s.spec, s.result);
  if (with_passes(s.result)) text += " in " + counted(s.result.passes, "pass", "passes");
  // Tested separately from the passes, so a method that does not iterate to a tolerance still
  // reports its rounds if it has any.
  if (s.result.outer_iterations > 0)
    text += " over " + counted(s.result.outer_iterations, "round", "rounds");
  return text;
}

ojson solution_json(const Solution &s) {
  ojson streams = ojson::array(), nodes = ojson::array();
  for (std::size_t i = 0; i < s.spec.classes.size(); i++)
    streams.push_back(
        stream_json(s.spec.classes[i], s.result.classes[i], s.bounds[i],
                    with_priorities(s.spec)));
  for (std::size_t k = 0; k < s.spec.stations.size(); k++)
    nodes.push_back(node_json(s, k));
  const SystemFigures f = system_figures(s.result);
  // "method" takes solved_by and not solved_in, because the passes and rounds have keys of their
  // own here and need not be parsed out of a sentence.
  ojson doc{{"model", s.spec.name},
            {"method", solved_by(s.spec, s.result)},
            {"units", {{"work", s.spec.work_unit}, {"time", s.spec.time_unit}}},
            {"classes", streams},
            {"stations", nodes},
            {"system",
             {{"throughput", number_or_null(f.throughput)},
              {"response", number_or_null(f.response)},
              {"residency", number_or_null(f.residency)}}},
            {"passes", s.result.passes}};
  // The presence of this key tells an iterative method from the others; "passes" cannot, as it is
  // written for both.
  if (with_passes(s.result))
    doc["tolerance_reached"] = number_or_null(s.result.tolerance_reached);
  if (s.result.outer_iterations > 0) doc["outer_iterations"] = s.result.outer_iterations;
  // Empty lists are left out instead of written as [], so a missing key means that there are no
  // remarks.
  if (!s.result.approximations.empty()) doc["approximations"] = s.result.approximations;
  if (!s.result.notes.empty()) doc["notes"] = s.result.notes;
  return doc;
}

void write_solution(std::ostream &out, const Solution &solution, Format format,
                    int digits) {
  // There is no default case: a Format value outside these three would write nothing and raise no
  // error. A new format needs its own case here.
  switch (format) {
    case Format::kText:
      TextReport(out, solution, digits).write();
      break;
    case Format::kCsv:
      write_csv(out, solution);
      break;
    case Format::kJson:
      write_json(out, solution_json(solution));
      break;
  }
}

}  // namespace vorn::v2::studio
