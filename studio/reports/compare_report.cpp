// compare_report.cpp - the figures of several methods side by side, and
// their text, CSV and JSON forms.
#include "reports/compare_report.h"

#include "reports/report_json.h"

#include <cmath>
#include <functional>

#include "document/model_document.h"

namespace vorn::inline v2::studio {
namespace {

using ojson = nlohmann::ordered_json;

// Ties a quantity to its wording and to a kind of unit; the actual unit name depends on the
// comparison and is looked up by unit_of.
struct QuantityWords {
  Quantity quantity;
  const char *word;   // CSV and JSON
  const char *title;  // text
  ValueUnit unit;
};

// Titles must start with a capital ASCII letter, because lower_title shifts the first character
// without testing it. The first row doubles as the fallback of words_of.
const QuantityWords kQuantities[] = {
    {Quantity::Throughput, "throughput", "Throughput", ValueUnit::Rate},
    {Quantity::Response, "response", "Response", ValueUnit::Time},
    {Quantity::Residency, "residency", "Residency", ValueUnit::Work},
    {Quantity::Utilization, "utilization", "Utilization", ValueUnit::None},
    {Quantity::QueueLength, "queue_length", "Queue length", ValueUnit::Work},
    {Quantity::ResidenceTime, "residence_time", "Residence time", ValueUnit::Time},
};

const QuantityWords &words_of(Quantity q) {
  for (const QuantityWords &w : kQuantities)
    if (w.quantity == q) return w;
  // A quantity without a row gets the throughput wording, so a new quantity needs its own row
  // above to be labelled correctly.
  return kQuantities[0];
}

// Empty names carry the scope of a figure: both empty is the whole system, one filled is a class
// or a station, and both filled is a class at a station.
bool of_system(const ComparedFigure &f) { return f.cls.empty() && f.station.empty(); }

// "queue length", "residence time": the title in lower case.
std::string lower_title(Quantity q) {
  std::string text = words_of(q).title;
  // Shifts one ASCII letter, 'Q' (81) to 'q' (113), and leaves the rest of the title as it is.
  text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// The prefix keeps a system figure recognisable by its quantity alone, as "system_throughput",
// where the class and station are empty or left out.
std::string quantity_word(const ComparedFigure &f) {
  return (of_system(f) ? "system_" : "") + std::string(words_of(f.quantity).word);
}

// A quantity of no unit, such as utilization, leaves the switch and gets an empty string.
std::string unit_of(const MethodComparison &c, Quantity q) {
  const Units u = units_of(c.work_unit, c.time_unit);
  switch (words_of(q).unit) {
    case ValueUnit::Rate:
      return u.rate;
    case ValueUnit::Time:
      return u.time;
    case ValueUnit::Work:
      return u.work;
    case ValueUnit::None:
      break;
  }
  return "";
}

// Every compared figure of the model in order, with its value in `r`
// when there is one.
void each_figure(const Model &model, const Result *r,
                 const std::function<void(ComparedFigure, double)> &take) {
  // Without a result the value is 0 and meant to be ignored. The calls below still test their
  // pointers themselves, because an argument is evaluated before this function runs.
  const auto value = [&](double v) { return r ? v : 0.0; };
  // The order of the calls fixes the index of each figure, which the names and the values share.
  // With 2 classes, 3 stations and demand everywhere it gives 2*3 + 3*4 + 6*4 + 3 = 45 figures.
  // Classes and stations of the result must be in model order.
  for (std::size_t c = 0; c < model.class_count(); c++) {
    const std::string &name = model.classes()[c].name;
    const ClassResult *x = r ? &r->classes[c] : nullptr;
    take({Quantity::Throughput, name, ""}, value(x ? x->throughput : 0));
    take({Quantity::Response, name, ""}, value(x ? x->response_time : 0));
    take({Quantity::Residency, name, ""}, value(x ? x->jobs : 0));
  }
  for (std::size_t k = 0; k < model.station_count(); k++) {
    const std::string &name = model.stations()[k].name;
    const StationResult *s = r ? &r->stations[k] : nullptr;
    take({Quantity::Utilization, "", name}, value(s ? s->utilization : 0));
    take({Quantity::QueueLength, "", name}, value(s ? s->queue_length : 0));
    take({Quantity::Throughput, "", name}, value(s ? s->throughput : 0));
    take({Quantity::ResidenceTime, "", name}, value(s ? s->residence_time : 0));
  }
  for (std::size_t k = 0; k < model.station_count(); k++)
    for (std::size_t c = 0; c < model.class_count(); c++) {
      // Skipping depends on the model and not on the result, so the list has the same length
      // whichever method solved it.
      if (!model.has_demand(k, c)) continue;
      const std::string &station = model.stations()[k].name, &cls = model.classes()[c].name;
      take({Quantity::Utilization, cls, station}, value(r ? r->utilization(c, k) : 0));
      take({Quantity::QueueLength, cls, station}, value(r ? r->queue_length(c, k) : 0));
      take({Quantity::ResidenceTime, cls, station}, value(r ? r->residence_time(c, k) : 0));
      take({Quantity::Throughput, cls, station}, value(r ? r->throughput(c, k) : 0));
    }
  const SystemFigures f = r ? system_figures(*r) : SystemFigures{0, 0, 0};
  take({Quantity::Throughput, "", ""}, f.throughput);
  take({Quantity::Response, "", ""}, f.response);
  take({Quantity::Residency, "", ""}, f.residency);
}

// An empty refusal is taken to mean that a result is present: the report writers dereference the
// result on the strength of this test.
bool solved(const MethodRun &run) { return run.refusal.empty(); }

// The method as a report names the run: AUTO with the method it chose.
std::string run_name(const MethodRun &run) {
  // Without a result there is no chosen method to add, so AUTO stays as it was asked for.
  if (!run.result) return run.method;
  const std::string by = method_name(run.result->method);
  return run.method == "AUTO" ? run.method + " (" + by + ")" : run.method;
}

bool with_passes(const Result &r) { return iterates(r.method); }

// Takes a share, so 0.0123 becomes 1.23%. NaN, which relative_difference returns for a nonzero
// value against a zero reference, becomes a dash.
std::string percent(double share) {
  if (std::isnan(share)) return "-";
  return significant_digits(100 * share, 3) + "%";
}

std::string milliseconds(double seconds) { return significant_digits(1000 * seconds, 3); }

// Methods that do not iterate get a dash instead of a count. Outer iterations are added when there
// are some, as in "40 in 3 rounds".
std::string passes_text(const Result &r) {
  if (!with_passes(r)) return "-";
  std::string text = std::to_string(r.passes);
  if (r.outer_iterations > 0) text += " in " + counted(r.outer_iterations, "round", "rounds");
  return text;
}

// Call this only when a reference is set, as the optional index is dereferenced directly.
std::string reference_name(const MethodComparison &c) { return c.runs[*c.reference].method; }

// ---- text ----------------------------------------------------------------

void write_runs(std::ostream &out, const MethodComparison &c) {
  std::vector<Column> columns{name_column("Method"), number_column({"Passes"}, ""),
                              number_column({"Time"}, "ms")};
  // The two extra columns exist only with a reference, and the row code below tests the same
  // condition so that cells and columns agree.
  if (c.reference) {
    columns.push_back(number_column({"Largest", "difference"}, ""));
    columns.push_back(name_column("Of the figure"));
  }
  TextTable table(std::move(columns));
  for (std::size_t i = 0; i < c.runs.size(); i++) {
    const MethodRun &run = c.runs[i];
    if (!solved(run)) continue;
    std::vector<std::string> row{run_name(run), passes_text(*run.result), milliseconds(run.seconds)};
    if (c.reference) {
      // The reference run has nothing to differ from but itself, so it gets a dash rather than a
      // difference of zero.
      const std::optional<std::size_t> at =
          i == *c.reference ? std::nullopt : largest_difference(run);
      row.push_back(at ? percent(run.differences[*at]) : "-");
      row.push_back(at ? figure_text(c.figures[*at]) : "");
    }
    table.add(std::move(row));
  }
  table.write(out);
  // Refused runs have no row in the table and are named here with their reason, followed in run
  // order by the approximations of those with a result.
  for (const MethodRun &run : c.runs) {
    if (!solved(run)) out << run.method << " refused: " << run.refusal << '\n';
    if (run.result)
      for (const std::string &note : run.result->approximations)
        out << run_name(run) << " approximate: " << note << '\n';
  }
}

void write_figures(std::ostream &out, const MethodComparison &c) {
  std::vector<Column> columns{name_column("Figure"), name_column("Class"),
                              name_column("Station"), name_column("Unit")};
  const std::string versus = c.reference ? "to " + reference_name(c) : "";
  // Columns are laid out with the same two tests that fill the rows below: refused runs are
  // skipped, and the reference has no difference column. Changing one loop without the other would
  // shift the cells.
  for (std::size_t i = 0; i < c.runs.size(); i++) {
    if (!solved(c.runs[i])) continue;
    columns.push_back(number_column({run_name(c.runs[i])}, ""));
    if (c.reference && i != *c.reference) columns.push_back(number_column({versus}, ""));
  }
  TextTable table(std::move(columns));
  bool pairs = false;
  for (std::size_t f = 0; f < c.figures.size(); f++) {
    const ComparedFigure &figure = c.figures[f];
    // Figures of a class at a station are kept out of the text, where their number grows as
    // classes times stations; the flag makes the closing note point to the other forms.
    if (!figure.cls.empty() && !figure.station.empty()) {
      pairs = true;
      continue;
    }
    std::vector<std::string> row{
        (of_system(figure) ? "System " + lower_title(figure.quantity)
                           : std::string(words_of(figure.quantity).title)),
        figure.cls, figure.station, unit_of(c, figure.quantity)};
    for (std::size_t i = 0; i < c.runs.size(); i++) {
      const MethodRun &run = c.runs[i];
      if (!solved(run)) continue;
      // Index f means the same figure in the list of names, the values and the differences, as
      // each_figure sets one order for names and values.
      row.push_back(readable(run.values[f]));
      if (c.reference && i != *c.reference) row.push_back(percent(run.differences[f]));
    }
    table.add(std::move(row));
  }
  table.write(out);
  if (pairs) out << "(the figures of each class at each station are in the CSV and JSON reports)\n";
}

void write_text(std::ostream &out, const MethodComparison &c) {
  std::size_t solved_runs = 0;
  for (const MethodRun &run : c.runs) solved_runs += solved(run) ? 1 : 0;
  out << "Model " << quoted_name(c.model) << ", " << c.runs.size()
      << (c.runs.size() == 1 ? " method" : " methods") << " compared (work in " << c.work_unit
      << ", time in " << c.time_unit << ")";
  if (c.reference) out << "; differences relative to " << reference_name(c);
  out << "\n\n";
  write_runs(out, c);
  // With no solved run the figures table would have no value columns, so the report ends after the
  // refusals that write_runs has listed.
  if (solved_runs == 0) return;
  out << '\n';
  write_figures(out, c);
}

// ---- CSV -----------------------------------------------------------------

void write_csv(std::ostream &out, const MethodComparison &c) {
  csv_row(out, {"method", "station", "class", "quantity", "value", "unit", "difference"});
  for (const MethodRun &run : c.runs) {
    if (!solved(run)) {
      // The reason for the refusal goes in the value column, and the run ends there because it has
      // no result to read.
      csv_row(out, {run.method, "", "", "refused", run.refusal, "", ""});
      continue;
    }
    csv_row(out, {run.method, "", "", "solved_by", method_name(run.result->method), "", ""});
    if (with_passes(*run.result))
      csv_row(out, {run.method, "", "", "passes", std::to_string(run.result->passes), "", ""});
    if (run.result->outer_iterations > 0)
      csv_row(out, {run.method, "", "", "outer_iterations",
                    std::to_string(run.result->outer_iterations), "", ""});
    // The unit is fixed here and not taken from the comparison: this is the time the run took, not
    // a time in the model.
    csv_row(out, {run.method, "", "", "seconds", exact_number(run.seconds), "Sec", ""});
    for (const std::string &note : run.result->approximations)
      csv_row(out, {run.method, "", "", "approximation", note, "", ""});
    for (std::size_t f = 0; f < c.figures.size(); f++) {
      const ComparedFigure &figure = c.figures[f];
      // The list may be empty for a run without differences, so that is tested before indexing.
      // Both that case and a NaN leave the cell empty.
      const std::string difference =
          run.differences.empty() || std::isnan(run.differences[f])
              ? ""
              : exact_number(run.differences[f]);
      csv_row(out, {run.method, figure.station, figure.cls, quantity_word(figure),
                    exact_number(run.values[f]), unit_of(c, figure.quantity), difference});
    }
  }
}

// ---- JSON ----------------------------------------------------------------

ojson figure_json(const ComparedFigure &f) {
  ojson j{{"quantity", quantity_word(f)}};
  // A missing key, not an empty string, shows that the figure is not tied to a class or a station.
  if (!f.cls.empty()) j["class"] = f.cls;
  if (!f.station.empty()) j["station"] = f.station;
  return j;
}

ojson run_json(const MethodComparison &c, const MethodRun &run) {
  ojson j{{"method", run.method}};
  // Must return before the result is dereferenced below.
  if (!solved(run)) {
    j["refused"] = run.refusal;
    return j;
  }
  const Result &r = *run.result;
  j["solved_by"] = method_name(r.method);
  if (with_passes(r)) j["passes"] = r.passes;
  if (r.outer_iterations > 0) j["outer_iterations"] = r.outer_iterations;
  j["seconds"] = run.seconds;
  if (!r.approximations.empty()) j["approximations"] = r.approximations;
  if (c.reference) {
    const std::optional<std::size_t> at = largest_difference(run);
    // With a reference the key is always written, and stays null when there is no comparable
    // difference, as for a run whose list is empty.
    ojson largest = nullptr;
    if (at) {
      largest = figure_json(c.figures[*at]);
      largest["difference"] = run.differences[*at];
    }
    j["largest_difference"] = largest;
  }
  ojson figures = ojson::array();
  for (std::size_t f = 0; f < c.figures.size(); f++) {
    ojson figure = figure_json(c.figures[f]);
    figure["value"] = number_or_null(run.values[f]);
    // A missing difference means the run was not compared; one that is not a number goes through
    // number_or_null.
    if (!run.differences.empty()) figure["difference"] = number_or_null(run.differences[f]);
    figures.push_back(std::move(figure));
  }
  j["figures"] = std::move(figures);
  return j;
}

}  // namespace

// Walks the model without a result, collecting the names and dropping the placeholder values.
std::vector<ComparedFigure> compared_figures(const Model &model) {
  std::vector<ComparedFigure> figures;
  each_figure(model, nullptr, [&](ComparedFigure f, double) { figures.push_back(std::move(f)); });
  return figures;
}

// Makes the same walk with a result, so entry i belongs to entry i of compared_figures for the
// same model.
std::vector<double> figure_values(const Model &model, const Result &result) {
  std::vector<double> values;
  each_figure(model, &result, [&](const ComparedFigure &, double v) { values.push_back(v); });
  return values;
}

double relative_difference(double value, double reference) {
  // Dividing by a zero reference has no meaning: two zeros count as equal, and anything else gives
  // NaN, which the reports show as a dash, an empty cell or no number.
  if (reference == 0) return value == 0 ? 0.0 : std::nan("");
  // Dividing by the magnitude keeps the sign as the direction of the change: 5 against 4 gives
  // 0.25, and -3 against -4 also gives 0.25, since both are higher.
  return (value - reference) / std::fabs(reference);
}

// Compares magnitudes, skips NaN and keeps the earlier of equals: 0.02, -0.05, NaN, 0.05 gives
// index 1. The caller reads the signed difference at that index. Nothing is returned when the list
// is empty or all NaN.
std::optional<std::size_t> largest_difference(const MethodRun &run) {
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < run.differences.size(); i++) {
    const double d = std::fabs(run.differences[i]);
    if (std::isnan(d)) continue;
    if (!at || d > std::fabs(run.differences[*at])) at = i;
  }
  return at;
}

std::string figure_text(const ComparedFigure &f) {
  if (of_system(f)) return "system " + lower_title(f.quantity);
  std::string text = lower_title(f.quantity);
  if (!f.cls.empty()) text += " of class " + quoted_name(f.cls);
  // The joining word depends on whether a class came first: "queue length of station" alone, but
  // "queue length of class ... at station" for a pair.
  if (!f.station.empty()) text += (f.cls.empty() ? " of station " : " at station ") + quoted_name(f.station);
  return text;
}

ojson comparison_json(const MethodComparison &c) {
  ojson runs = ojson::array();
  for (const MethodRun &run : c.runs) runs.push_back(run_json(c, run));
  // Both arms of the reference are wrapped as JSON because the conditional needs one type; the key
  // is present as null when no reference was chosen.
  return {{"model", c.model},
          {"units", {{"work", c.work_unit}, {"time", c.time_unit}}},
          {"reference", c.reference ? ojson(reference_name(c)) : ojson(nullptr)},
          {"methods", std::move(runs)}};
}

void write_comparison(std::ostream &out, const MethodComparison &comparison, Format format) {
  switch (format) {
    case Format::kText:
      write_text(out, comparison);
      break;
    case Format::kCsv:
      write_csv(out, comparison);
      break;
    case Format::kJson:
      write_json(out, comparison_json(comparison));
      break;
  }
}

}  // namespace vorn::v2::studio
