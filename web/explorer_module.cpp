// explorer_module.cpp - what the explorer page asks of the studio, compiled
// to WebAssembly: JSON text in, JSON text out.  Every call returns a
// malloc'd string the page frees: {"report": ..., "shown": ...}, {"text":
// ..., "notes": [...]} for a file to save, {"model": ...} for a file read,
// or for the what-if chart {"points": ...} and at last {"points": ...,
// "svg": ...}, when the studio solves (reads, or writes) the model;
// {"error": MESSAGE, "field": PLACE, "stage": STAGE} when it refuses it
// (PLACE is the model file's place, "classes[0].population", or null when
// the message names no place of the file; STAGE is "file" for what the
// reader refuses, "model" for what the engine does).  The page checks each
// edit at once and solves on its own thread what solves within a few
// milliseconds, and the rest, the charts and comparisons in a worker.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <new>
#include <optional>
#include <sstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "document/formats.h"
#include "document/jmva_format.h"
#include "document/json_format.h"
#include "reports/jmva_report.h"
#include "reports/report_json.h"
#include "reports/solution_report.h"
#include "document/engine_model.h"
#include "reports/sweep_chart.h"
#include "text/table.h"
#include "whatif/sweep.h"
#include "questions/compare_question.h"
#include "questions/solve_question.h"
#include "questions/sweep_question.h"

namespace {

using ojson = nlohmann::ordered_json;

// How the studio names the page's model in its messages.
const std::string kModelName = "model";

char *give(const ojson &doc) {
  const std::string text = vorn::studio::json_text(doc, -1);
  char *out = static_cast<char *>(std::malloc(text.size() + 1));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// A ModelError reads "model: PLACE: PROBLEM"; the place is a field of the
// page's tables, the problem the message shown there.
ojson model_error(const std::string &what) {
  const std::string prefix = kModelName + ": ";
  std::string rest = what.rfind(prefix, 0) == 0 ? what.substr(prefix.size()) : what;
  const std::size_t colon = rest.find(": ");
  if (colon == std::string::npos) return {{"error", rest}, {"field", nullptr}};
  return {{"error", rest.substr(colon + 2)}, {"field", rest.substr(0, colon)}};
}

ojson refusal(const std::string &what) { return {{"error", what}, {"field", nullptr}}; }

ojson staged(ojson refused, const char *stage) {
  refused["stage"] = stage;
  return refused;
}

// The studio's answer, or its refusal as the page shows it.
template <class Work>
char *answer(Work work) {
  try {
    return give(work());
  } catch (const vorn::studio::ModelError &e) {
    return give(staged(model_error(e.what()), "file"));
  } catch (const vorn::Error &e) {
    return give(staged(refusal(e.what()), "model"));
  } catch (const std::bad_alloc &) {
    return give(refusal("out of memory"));
  } catch (const std::exception &e) {  // vorn::Error, SweepError
    return give(refusal(e.what()));
  }
}

// The studio's bottleneck of the solved model; null when no station queues.
ojson bottleneck(const vorn::studio::Solution &s) {
  const std::optional<std::size_t> k = vorn::studio::bottleneck_of(s);
  return k ? ojson(s.spec.stations[*k].name) : ojson(nullptr);
}

// The report with each of its numbers as the text the page shows, in
// the studio's figures for reading, so that the page writes no number
// itself; null stays null, and names and words stay as they are.
ojson shown_figures(const ojson &report) {
  if (report.is_number()) return vorn::studio::readable(report.get<double>());
  if (!report.is_structured()) return report;
  ojson shown = report;
  for (auto &item : shown.items()) item.value() = shown_figures(item.value());
  return shown;
}

std::optional<double> number_at(const nlohmann::json &request, const char *key) {
  if (!request.contains(key) || request.at(key).is_null()) return std::nullopt;
  return request.at(key).get<double>();
}

std::string text_at(const nlohmann::json &request, const char *key) {
  return request.contains(key) ? request.at(key).get<std::string>() : std::string();
}

// The page's model: a model file's text without its what-if, which the
// page keeps as a what-if request of its own; for a model read from a
// .jmva file, with this last, so that it is solved by JMT's rules as
// `vorn` solves that file.
const std::string kJmtRules = ",\"jmt_rules\":true}";

vorn::studio::ModelFile page_model(const char *model_json, const std::string &edited = {}) {
  std::string text = model_json;
  const bool jmt_rules = text.size() > kJmtRules.size() &&
                         text.compare(text.size() - kJmtRules.size(), kJmtRules.size(), kJmtRules) == 0;
  if (jmt_rules) text.replace(text.size() - kJmtRules.size(), kJmtRules.size(), "}");
  vorn::studio::ModelFile spec = vorn::studio::parse_edited_model(text, kModelName, edited);
  spec.what_if.reset();
  spec.jmt_rules = jmt_rules;
  return spec;
}

// The page's what-if as the studio's sweep question: a "parameter" of the
// what-if table with the names its row takes ("class", "station",
// "second", "total"), or "class" alone for its load; from, to and step.
// A point at a time, so that the page can solve a slice per frame.
vorn::studio::SweepQuestion sweep_question(const nlohmann::json &r) {
  vorn::studio::SweepQuestion q;
  q.jobs = 1;
  vorn::studio::SweepRequest &request = q.request;
  request.parameter = text_at(r, "parameter");
  request.cls = text_at(r, "class");
  request.station = text_at(r, "station");
  request.second = text_at(r, "second");
  request.total = number_at(r, "total");
  request.range = {number_at(r, "from"), number_at(r, "to"), number_at(r, "step")};
  if (r.contains("values") && !r.at("values").is_null())
    request.values = r.at("values").get<std::vector<double>>();
  return q;
}

// The file's what-if as the page's request: the row's word, the names it
// takes, and the file's values.
ojson what_if_request(const vorn::Model &model, const vorn::studio::FileWhatIf &file) {
  const vorn::studio::WhatIf w = vorn::studio::what_if_of_file(model, file);
  const vorn::studio::ParameterRow &row = vorn::studio::row_of(w.parameter);
  ojson r{{"parameter", row.word}};
  if (vorn::studio::names_class(row.subject)) r["class"] = model.classes()[w.cls].name;
  if (vorn::studio::names_station(row.subject)) r["station"] = model.stations()[w.station].name;
  if (row.subject == vorn::studio::Subject::TwoClasses) {
    r["second"] = model.classes()[w.second].name;
    r["total"] = w.total;
  }
  r["values"] = file.values;
  return r;
}

// The page's request as the document's what-if, or the reason a file
// cannot hold it.
struct HeldWhatIf {
  std::optional<vorn::studio::FileWhatIf> what_if;
  std::string reason;
};
HeldWhatIf held_what_if(const vorn::studio::ModelFile &spec, const nlohmann::json &request) {
  if (request.is_null()) return {};
  try {
    const vorn::studio::Study study = vorn::studio::study_of(spec, "");
    const vorn::studio::SweepPlan plan = vorn::studio::plan_of(study, sweep_question(request));
    return {vorn::studio::file_what_if_of(study.model, plan.what_if, plan.values), ""};
  } catch (const vorn::studio::SweepError &e) {
    return {std::nullopt, e.what()};
  }
}

// The what-if table as the page offers it: each parameter's word, what
// its values are called, and the names it takes; and the method words a
// model file takes.
ojson parameters() {
  ojson rows = ojson::array();
  for (const vorn::studio::ParameterRow &row : vorn::studio::parameter_rows()) {
    const bool two = row.subject == vorn::studio::Subject::TwoClasses;
    ojson r{{"word", row.word},
            {"value", row.value},
            {"whole", row.rule == vorn::studio::ValueRule::AtLeastOne},
            {"class", vorn::studio::names_class(row.subject)},
            {"station", vorn::studio::names_station(row.subject)},
            {"second", two},
            {"total", two},
            {"in_files", *row.file_word != '\0'}};
    r["class_kind"] = row.class_kind ? ojson(*row.class_kind == vorn::ClassKind::Closed ? "closed"
                                                                                         : "open")
                                     : ojson(nullptr);
    rows.push_back(r);
  }
  return {{"parameters", rows}, {"methods", vorn::studio::method_words()}};
}

// The page's what-if chart while its points, then the bounds it samples,
// are solved, a slice of them per call; the page draws one chart at a
// time, and a new one replaces it.  Methods compared are solved at every
// point too, each after the model's own.
struct ComparedSweep {
  std::string method;
  vorn::studio::SweepSettings settings;
  vorn::studio::Sweep sweep;
};

struct ChartInProgress {
  vorn::Model model;
  vorn::studio::SweepPlan plan;
  vorn::studio::SweepSettings settings;
  vorn::studio::SweepLabels labels;
  vorn::studio::ChartOptions options;
  vorn::studio::Sweep sweep;  // the rows solved so far
  std::vector<ComparedSweep> compared;
  std::optional<vorn::studio::ChartBounds> bounds;  // once every row is solved

  std::size_t solves() const { return plan.values.size() * (1 + compared.size()); }
  std::size_t solved() const {
    std::size_t rows = sweep.rows.size();
    for (const ComparedSweep &c : compared) rows += c.sweep.rows.size();
    return rows;
  }
  bool rows_done() const { return solved() == solves(); }
  bool bounds_done() const { return bounds && bounds->bounds.size() == bounds->values.size(); }

  void solve_row(vorn::studio::Sweep &rows, const vorn::studio::SweepSettings &how) {
    const double value = plan.values[rows.rows.size()];
    rows.rows.push_back(
        std::move(vorn::studio::run_sweep(model, plan.what_if, {value}, how).rows.front()));
  }

  // One row, or once all are solved one sample of the bounds.
  void solve_one() {
    if (sweep.rows.size() < plan.values.size()) return solve_row(sweep, settings);
    for (ComparedSweep &c : compared)
      if (c.sweep.rows.size() < plan.values.size()) return solve_row(c.sweep, c.settings);
    if (!bounds) {
      bounds = vorn::studio::ChartBounds{vorn::studio::chart_bound_values(sweep, options), {}};
      return;
    }
    const double value = bounds->values[bounds->bounds.size()];
    bounds->bounds.push_back(vorn::studio::bounds_at(model, plan.what_if, *sweep.bounded_class, value));
  }

  std::string svg() {
    options.compared.clear();
    for (const ComparedSweep &c : compared) options.compared.push_back({c.method, &c.sweep});
    return vorn::studio::sweep_svg(sweep, labels, options, *bounds);
  }
};
std::optional<ChartInProgress> chart;

// The study solved by another method, for a chart that compares it; none
// for a method that does not apply to the model (the comparison says why).
std::optional<vorn::studio::Study> by_method(const vorn::studio::Study &study, const std::string &method) {
  vorn::studio::Study other = study;
  try {
    vorn::studio::choose_method(other, {method, std::nullopt, "methods", "tolerance"});
  } catch (const vorn::studio::SweepError &) {
    return std::nullopt;
  }
  return other;
}

ojson start_chart(const char *model_json, const char *request_json) {
  chart.reset();
  const vorn::studio::ModelFile spec = page_model(model_json);
  const nlohmann::json r = nlohmann::json::parse(request_json);
  vorn::studio::Study study = vorn::studio::study_of(spec, "");
  const vorn::studio::SweepQuestion question = sweep_question(r);
  vorn::studio::SweepPlan plan = vorn::studio::plan_of(study, question);
  const vorn::studio::SweepSettings settings = vorn::studio::settings_of(study, question);
  vorn::studio::ChartOptions options;
  options.panels = vorn::studio::chart_panels(text_at(r, "panels"));
  std::vector<ComparedSweep> compared;
  if (r.contains("methods"))
    for (const std::string &method : r.at("methods").get<std::vector<std::string>>())
      if (const std::optional<vorn::studio::Study> other = by_method(study, method))
        compared.push_back({method, vorn::studio::settings_of(*other, question),
                            vorn::studio::run_sweep(other->model, plan.what_if, {}, settings)});
  vorn::studio::Sweep none = vorn::studio::run_sweep(study.model, plan.what_if, {}, settings);
  chart = ChartInProgress{std::move(study.model), std::move(plan), settings, study.labels,
                          std::move(options), std::move(none), std::move(compared), std::nullopt};
  return {{"points", chart->plan.values.size()}, {"solves", chart->solves()}};
}

// Solves rows, each as the whole sweep would, then the bounds, until
// `budget_ms` has passed (one of them at least), and once all are solved
// draws the chart (in this call when that took under half the budget, else
// in the next).
ojson continue_chart(double budget_ms) {
  if (!chart) return refusal("no what-if chart is being drawn");
  ChartInProgress &c = *chart;
  const auto start = std::chrono::steady_clock::now();
  const std::chrono::duration<double, std::milli> budget(budget_ms);
  const auto spent = [&] { return std::chrono::steady_clock::now() - start; };
  while (!c.bounds_done()) {
    c.solve_one();
    if (spent() >= budget) break;
  }
  if (!c.bounds_done() || spent() > budget / 2)
    return {{"solved", c.solved()}, {"points", c.plan.values.size()}, {"solves", c.solves()}};
  ojson done{{"points", c.plan.values.size()}, {"svg", c.svg()}};
  chart.reset();
  return done;
}

// A chart that fails to start or to go on is dropped.
template <class Work>
char *chart_answer(Work work) {
  return answer([&] {
    try {
      return work();
    } catch (...) {
      chart.reset();
      throw;
    }
  });
}

// A file the page saves: its text and what it leaves out or changes.
ojson saved(std::string text, std::vector<std::string> notes) {
  return {{"text", std::move(text)}, {"notes", std::move(notes)}};
}

// What a .jmva file the page opened held beyond the model (a class's
// reference station, the spelling of its what-if), kept when the model is
// saved as .jmva again; its what-if's spelling only while the what-if is
// still of the same parameter.
vorn::studio::JmvaExtras source_extras(const nlohmann::json &source, const vorn::studio::ModelFile &spec) {
  if (!source.is_object() || !vorn::studio::is_jmva_path(text_at(source, "name"))) return {};
  try {
    const vorn::studio::Document read = vorn::studio::parse_jmva(text_at(source, "text"), text_at(source, "name"));
    vorn::studio::JmvaExtras extras = read.jmva;
    if (!spec.what_if || !read.spec.what_if ||
        read.spec.what_if->parameter != spec.what_if->parameter)
      extras.what_if_type.clear();
    return extras;
  } catch (const vorn::studio::ModelError &) {
    return {};
  }
}

// The model with the page's what-if, saved as `format`: "json", "jmva",
// "solved-jmva" (solved at every what-if point, as `vorn solve --format
// jmva` writes it) or "csv" (the model's figures, its what-if aside).
ojson save(const char *model_json, const char *request_json, const char *source_json,
           const std::string &format) {
  vorn::studio::Document document{page_model(model_json), {}, {}};
  std::vector<std::string> notes;
  if (format == "csv") {
    std::ostringstream csv;
    vorn::studio::write_solution(csv, vorn::studio::ask_solve(document.spec), vorn::studio::Format::kCsv);
    return saved(csv.str(), notes);
  }
  const HeldWhatIf held = held_what_if(document.spec, nlohmann::json::parse(request_json));
  document.spec.what_if = held.what_if;
  if (!held.reason.empty()) notes.push_back("saved without its what-if: " + held.reason);
  document.jmva = source_extras(nlohmann::json::parse(source_json), document.spec);
  if (format == "json") return saved(vorn::studio::model_file_json(document.spec), notes);
  for (const std::string &loss : vorn::studio::jmva_losses(document.spec)) notes.push_back(loss);
  if (format == "jmva") return saved(vorn::studio::write_jmva(document.spec, document.jmva), notes);
  if (format == "solved-jmva") return saved(vorn::studio::solved_jmva(document), notes);
  return refusal("no such file to save: " + format);
}

// A model file's text read by the studio's reader of its kind (a .jmva by
// its name), as the page's model and its what-if request, with what the
// page leaves out of what the file held.
ojson read(const char *text, const char *name) {
  const vorn::studio::Document document = vorn::studio::is_jmva_path(name)
                                      ? vorn::studio::parse_jmva(text, name)
                                      : vorn::studio::Document{vorn::studio::parse_model(text, name), {}, {}};
  vorn::studio::ModelFile model = document.spec;
  ojson what_if = nullptr;
  if (model.what_if) {
    try {
      what_if = what_if_request(vorn::studio::to_model(model), *model.what_if);
    } catch (const vorn::studio::SweepError &e) {
      throw vorn::studio::ModelError(std::string(name) + ": whatIf: " + e.what());
    }
  }
  model.what_if.reset();
  return {{"model", ojson::parse(vorn::studio::model_file_json(model))},
          {"whatif", what_if},
          {"jmt_rules", model.jmt_rules},
          {"notes", vorn::studio::conversion_losses(document, "model.json")}};
}

}  // namespace

extern "C" {

// The what-if parameters the chart offers, from the studio's table, and
// the methods.
char *vorn_parameters() {
  return answer([] { return parameters(); });
}

// A file's text as the page's model: {"model": ..., "whatif": REQUEST or
// null, "notes": [...]}.  A refusal's message is the reader's whole line,
// which names the file.
char *vorn_read(const char *text, const char *name) {
  return answer([&] {
    try {
      return read(text, name);
    } catch (const vorn::studio::ModelError &e) {
      return staged(refusal(e.what()), "file");
    }
  });
}

// The model checked as an edit at `edited` (a place of the file, or "")
// has made it, without solving it, with what the page offers for it: the
// methods that apply to it, and its what-if request (JSON null for none)
// planned, {"methods": [...], "points": N} or the request's refusal as
// "chart".  A name that two rows hold is said at the row just renamed.
char *vorn_check(const char *model_json, const char *edited, const char *request_json) {
  return answer([&] {
    const vorn::studio::Study study = vorn::studio::study_of(page_model(model_json, edited), "");
    vorn::bounds(study.model, study.options);
    ojson checked{{"methods", vorn::studio::methods_that_apply(study.model)}};
    const nlohmann::json r = nlohmann::json::parse(request_json);
    if (r.is_null()) return checked;
    try {
      checked["points"] = vorn::studio::plan_of(study, sweep_question(r)).values.size();
    } catch (const vorn::studio::SweepError &e) {
      checked["chart"] = refusal(e.what());
    }
    return checked;
  });
}

// The model file's text solved as `vorn solve --format json` solves it,
// the file's what-if aside, with its figures as the page shows them and
// the bottleneck; or, when `budget_ms` is above 0 and the solve takes
// longer, {"interrupted": true}, for the page to have it solved elsewhere.
char *vorn_solve(const char *model_json, double budget_ms) {
  return answer([&]() -> ojson {
    std::function<bool()> interrupted;
    const auto start = std::chrono::steady_clock::now();
    if (budget_ms > 0)
      interrupted = [start, budget = std::chrono::duration<double, std::milli>(budget_ms)] {
        return std::chrono::steady_clock::now() - start > budget;
      };
    try {
      const vorn::studio::Solution solution = vorn::studio::ask_solve(page_model(model_json), interrupted);
      const ojson report = vorn::studio::solution_json(solution);
      return ojson{{"report", report},
                   {"shown", shown_figures(report)},
                   {"solved_in", vorn::studio::solved_in(solution)},
                   {"bottleneck", bottleneck(solution)}};
    } catch (const vorn::Interrupted &) {
      return {{"interrupted", true}};
    }
  });
}

// The model and the page's what-if request (JSON null for none) as a file
// of `format` (see save()); `source_json` is {"name", "text"} of the file
// the page opened, or null.
char *vorn_save(const char *model_json, const char *request_json, const char *source_json,
                const char *format) {
  return answer([&] { return save(model_json, request_json, source_json, format); });
}

// The model solved by each method of the JSON list, side by side as
// `vorn compare --format json` reports it, with its figures as the page
// shows them.
char *vorn_compare(const char *model_json, const char *methods_json) {
  return answer([&] {
    const vorn::studio::Study study = vorn::studio::study_of(page_model(model_json), "");
    vorn::studio::CompareRequest request;
    request.methods = nlohmann::json::parse(methods_json).get<std::vector<std::string>>();
    request.methods_word = "methods";
    const ojson report = vorn::studio::comparison_json(vorn::studio::ask_compare(study, request));
    return ojson{{"report", report}, {"shown", shown_figures(report)}};
  });
}

// The what-if chart of the model as the request asks, begun: its points
// checked and counted, {"points": N}, none solved yet.
char *vorn_chart_start(const char *model_json, const char *request_json) {
  return chart_answer([&] { return start_chart(model_json, request_json); });
}

// The chart begun, solved on for about `budget_ms`: {"solved": K,
// "points": N} while points are left, then the studio's chart of the
// sweep, {"points": N, "svg": ...}, the whole sweep's to the byte.
char *vorn_chart_continue(double budget_ms) {
  return chart_answer([&] { return continue_chart(budget_ms); });
}

}  // extern "C"
