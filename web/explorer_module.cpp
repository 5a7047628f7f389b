// explorer_module.cpp - what the explorer page asks of the studio, compiled
// to WebAssembly: JSON text in, JSON text out.  Every call returns a
// malloc'd string the page frees: {"report": ..., "shown": ...}, {"csv": ...},
// {"jmva": ..., "losses": [...]}, or for the what-if chart {"points": ...}
// and at last {"points": ..., "svg": ...}, when the studio solves (or
// writes) the model, {"error": MESSAGE, "field": PLACE}
// when it refuses it (PLACE is the model file's place, "streams[0].
// population", or null when the message names no place of the file).
#include <chrono>
#include <cstdlib>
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
#include "reports/report_json.h"
#include "reports/solution_report.h"
#include "document/engine_model.h"
#include "reports/sweep_chart.h"
#include "text/table.h"
#include "whatif/sweep.h"
#include "questions/solve_question.h"
#include "questions/sweep_question.h"

namespace {

using ojson = nlohmann::ordered_json;

// How the studio names the page's model in its messages.
const std::string kModelName = "model";

char *give(const ojson &doc) {
  const std::string text = doc.dump(-1, ' ', false, ojson::error_handler_t::replace);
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

// The studio's answer, or its refusal as the page shows it.
template <class Work>
char *answer(Work work) {
  try {
    return give(work());
  } catch (const vorn::studio::ModelError &e) {
    return give(model_error(e.what()));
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
  return q;
}

// The what-if table as the page offers it: each parameter's word, what
// its values are called, and the names it takes.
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
            {"total", two}};
    r["class_kind"] = row.class_kind ? ojson(*row.class_kind == vorn::ClassKind::Closed ? "closed"
                                                                                         : "open")
                                     : ojson(nullptr);
    rows.push_back(r);
  }
  return {{"parameters", rows}};
}

// The page's what-if chart while its points, then the bounds it samples,
// are solved, a slice of them per frame; the page draws one chart at a
// time, and a new one replaces it.
struct ChartInProgress {
  vorn::Model model;
  vorn::studio::SweepPlan plan;
  vorn::studio::SweepSettings settings;
  vorn::studio::SweepLabels labels;
  vorn::studio::ChartOptions options;
  vorn::studio::Sweep sweep;  // the rows solved so far
  std::optional<vorn::studio::ChartBounds> bounds;  // once every row is solved

  bool rows_done() const { return sweep.rows.size() == plan.values.size(); }
  bool bounds_done() const { return bounds && bounds->bounds.size() == bounds->values.size(); }

  // One row, or once all are solved one sample of the bounds.
  void solve_one() {
    if (!rows_done()) {
      const double value = plan.values[sweep.rows.size()];
      sweep.rows.push_back(
          std::move(vorn::studio::run_sweep(model, plan.what_if, {value}, settings).rows.front()));
      return;
    }
    if (!bounds) {
      bounds = vorn::studio::ChartBounds{vorn::studio::chart_bound_values(sweep, options), {}};
      return;
    }
    const double value = bounds->values[bounds->bounds.size()];
    bounds->bounds.push_back(vorn::studio::bounds_at(model, plan.what_if, *sweep.bounded_class, value));
  }
};
std::optional<ChartInProgress> chart;

ojson start_chart(const char *model_json, const char *request_json) {
  chart.reset();
  vorn::studio::ModelFile spec = vorn::studio::parse_model(model_json, kModelName);
  spec.what_if.reset();
  const nlohmann::json r = nlohmann::json::parse(request_json);
  vorn::studio::Study study = vorn::studio::study_of(spec, "");
  const vorn::studio::SweepQuestion question = sweep_question(r);
  vorn::studio::SweepPlan plan = vorn::studio::plan_of(study, question);
  const vorn::studio::SweepSettings settings = vorn::studio::settings_of(study, question);
  vorn::studio::ChartOptions options;
  options.panels = vorn::studio::chart_panels(text_at(r, "panels"));
  vorn::studio::Sweep none = vorn::studio::run_sweep(study.model, plan.what_if, {}, settings);
  chart = ChartInProgress{std::move(study.model), std::move(plan), settings, study.labels,
                          std::move(options), std::move(none), std::nullopt};
  return {{"points", chart->plan.values.size()}};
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
    return {{"solved", c.sweep.rows.size()}, {"points", c.plan.values.size()}};
  ojson done{{"points", c.plan.values.size()},
             {"svg", vorn::studio::sweep_svg(c.sweep, c.labels, c.options, *c.bounds)}};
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

}  // namespace

extern "C" {

// The what-if parameters the chart offers, from the studio's table.
char *vorn_parameters() {
  return answer([] { return parameters(); });
}

// The model file's text solved as `vorn solve --format json` solves it,
// the file's what-if aside, with its figures as the page shows them and
// the bottleneck.
char *vorn_solve(const char *model_json) {
  return answer([&] {
    vorn::studio::ModelFile spec = vorn::studio::parse_model(model_json, kModelName);
    spec.what_if.reset();
    const vorn::studio::Solution solution = vorn::studio::ask_solve(spec);
    const ojson report = vorn::studio::solution_json(solution);
    return ojson{{"report", report},
                 {"shown", shown_figures(report)},
                 {"bottleneck", bottleneck(solution)}};
  });
}

// The report of `vorn solve --format csv`, for the page's export.
char *vorn_solve_csv(const char *model_json) {
  return answer([&] {
    vorn::studio::ModelFile spec = vorn::studio::parse_model(model_json, kModelName);
    spec.what_if.reset();
    std::ostringstream csv;
    vorn::studio::write_solution(csv, vorn::studio::ask_solve(spec), vorn::studio::Format::kCsv);
    return ojson{{"csv", csv.str()}};
  });
}

// The model as `vorn convert` writes it to .jmva, with what that leaves
// out or changes, for the page's export.
char *vorn_jmva(const char *model_json) {
  return answer([&] {
    vorn::studio::ModelFile spec = vorn::studio::parse_model(model_json, kModelName);
    spec.what_if.reset();
    return ojson{{"jmva", vorn::studio::write_jmva(spec)}, {"losses", vorn::studio::jmva_losses(spec)}};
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
