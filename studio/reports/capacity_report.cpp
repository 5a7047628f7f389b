// capacity_report.cpp - a sizing answer (the configuration, its targets at
// every workload point, what binds, the runner-up; or the targets that
// fail at the largest configuration) and a headroom answer, in the three
// report forms.
#include "reports/capacity_report.h"

#include "reports/report_json.h"

#include <algorithm>
#include <cmath>

#include "vorn_text.h"

namespace vorn::inline v2::studio {
namespace {

using json = nlohmann::ordered_json;

// Dimensions refer to their station by index, so the model passed in must be the one the question
// was built on; another model would give a wrong name or an index out of range.
std::string station_name(const Model &model, const Dimension &d) {
  return model.stations()[d.station].name;
}

// The word is also the JSON key and the CSV quantity of the option, so rewording it changes what
// programs reading those forms find.
const char *option_word(const Dimension &d) { return d.servers ? "servers" : "scale"; }

std::string option_text(const Dimension &d, std::size_t level) {
  const double v = d.options[level];
  return readable(v) + (d.servers ? (v == 1 ? " server" : " servers") : "x demand");
}

// Levels run parallel to the dimensions of the question: entry d picks an option of dimension d.
// Two dimensions give a text such as "web 4 servers, disk 0.5x demand".
std::string configuration_text(const Model &model, const SizingQuestion &q, const Levels &levels) {
  std::string text;
  for (std::size_t d = 0; d < levels.size(); d++) {
    if (d) text += ", ";
    text += station_name(model, q.dimensions[d]) + " " + option_text(q.dimensions[d], levels[d]);
  }
  return text;
}

// "fails at growth 1.8: 2.31, 0.31 over" or "holds: 1.93 at growth 1.8, 0.07 to spare".
std::string standing_text(const Target &t, const TargetStanding &s, bool growth) {
  // Without growth the factor is left out of the sentence, since it would be the same 1
  // everywhere.
  const std::string where = growth ? " at growth " + readable(s.factor) : "";
  // An infinite excess stands for a point without a figure. It is tested first so that the
  // sentence does not go on to print an infinity as the amount over or short.
  if (std::isinf(s.excess) && s.excess > 0) return "not solved" + where;
  // Excess is negative on the good side of the target, so it is negated to read as room to spare:
  // -0.07 becomes "0.07 to spare".
  if (s.holds())
    return "holds: " + readable(s.value) + where + ", " + readable(-s.excess) + " to spare";
  // A failing excess is printed unchanged for both comparisons, so its sign already allows for the
  // direction; the comparison just picks the word. A value of 2.31 with an excess of 0.31 is
  // "over" for an at-most target and "short" otherwise.
  return "fails" + where + ": " + readable(s.value) + ", " + readable(s.excess) +
         (t.comparison == Comparison::AtMost ? " over" : " short");
}

bool grows(const SizingQuestion &q) { return q.growth.factors.size() > 1 || q.growth.factors[0] != 1; }

// An empty refusal means there is nothing to report, so callers can call this unconditionally
// after their target lines.
void write_refusal(std::ostream &out, const Configuration &c, bool growth) {
  if (c.refusal.empty()) return;
  out << "  the solver refuses it" << (growth ? " at growth " + readable(c.refusal_factor) : "")
      << ": " << c.refusal << "\n";
}

// The standings in the configuration are parallel to the targets of the question. With
// failing_only the targets that hold are dropped, but a refusal is still written, as it may be why
// they fail.
void write_standings(std::ostream &out, const SizingQuestion &q, const Configuration &c,
                     bool failing_only) {
  for (std::size_t t = 0; t < q.targets.size(); t++) {
    if (failing_only && c.targets[t].holds()) continue;
    out << "  " << q.targets[t].text << " " << standing_text(q.targets[t], c.targets[t], grows(q))
        << "\n";
  }
  write_refusal(out, c, grows(q));
}

// Builds a table with a row per growth point and a column per target, so the inner figures must
// follow the order of the targets. The rows are bounded by the figures present, which must not
// outnumber the growth factors.
void write_figures(std::ostream &out, const SizingQuestion &q, const Configuration &c) {
  std::vector<Column> columns{number_column({"Growth"}, "")};
  for (const Target &t : q.targets) columns.push_back(number_column({t.text}, ""));
  TextTable table(columns);
  for (std::size_t p = 0; p < c.figures.size(); p++) {
    std::vector<std::string> row{readable(q.growth.factors[p])};
    // NaN marks a figure the solver did not give, and is shown as a word to keep the columns
    // aligned.
    for (double v : c.figures[p]) row.push_back(std::isnan(v) ? "refused" : readable(v));
    table.add(row);
  }
  table.write(out);
}

// The answer takes one of two shapes: when the targets are not met the largest configuration must
// be present, and when they are met the best one must be. Both are dereferenced without a check.
void write_sizing_text(std::ostream &out, const Model &model, const SizingQuestion &q,
                       const SizingAnswer &a) {
  const std::string search = a.method + " search, " + std::to_string(a.solved) + " of " +
                             std::to_string(a.configurations) + " configurations solved";
  if (!a.met) {
    // An unmet answer is worded as a fact when the search proved it, and otherwise as a search
    // that found nothing, with the reason the proof is lacking.
    out << (a.proven ? "No configuration in the ranges meets every target (" + search + ").\n"
                     : "No configuration found that meets every target, not proven none does (" +
                           search + "; " + a.unproven + ").\n")
        << "At the largest, " << configuration_text(model, q, a.largest->levels) << ":\n";
    write_standings(out, q, *a.largest, true);
    return;
  }
  const Configuration &best = *a.best;
  out << "Least cost " << readable(best.cost) << ": "
      << configuration_text(model, q, best.levels) << "\n"
      << (a.proven ? "The least cost over the ranges (" + search + ").\n"
                   : "Not proven the least cost (" + search + "; " + a.unproven + ").\n")
      << "\nTargets, where each is tightest:\n";
  // All targets are listed here, including those that hold, so the reader sees how much room the
  // chosen configuration leaves.
  write_standings(out, q, best, false);
  out << "\n";
  write_figures(out, q, best);
  if (!a.bindings.empty()) out << "\nWhat binds, one step cheaper:\n";
  // A binding names one dimension and carries the whole configuration with that dimension lowered.
  // Both levels index the same option list, so options 1, 2, 4 going from level 2 to level 1 read
  // "4 servers -> 2 servers".
  for (const Binding &b : a.bindings) {
    const Dimension &d = q.dimensions[b.dimension];
    out << "  " << station_name(model, d) << " " << option_text(d, best.levels[b.dimension])
        << " -> " << option_text(d, b.step_down.levels[b.dimension]) << ":\n";
    // Just the targets that the cheaper step breaks are listed, as they are the reason the step
    // cannot be taken.
    for (std::size_t t = 0; t < q.targets.size(); t++)
      if (!b.step_down.targets[t].holds())
        out << "    " << q.targets[t].text << " "
            << standing_text(q.targets[t], b.step_down.targets[t], grows(q)) << "\n";
    if (!b.step_down.refusal.empty())
      out << "    the solver refuses it"
          << (grows(q) ? " at growth " + readable(b.step_down.refusal_factor) : "") << ": "
          << b.step_down.refusal << "\n";
  }
  out << "\nRunner-up: ";
  if (a.runner_up)
    out << "cost " << readable(a.runner_up->cost) << ": "
        << configuration_text(model, q, a.runner_up->levels) << "\n";
  else
    out << "none (every other configuration that meets the targets adds to this one)\n";
}

// Shared by the best, runner-up, largest and stepped-down configurations, so a field added here
// appears in all four places of the document.
json configuration_json(const Model &model, const SizingQuestion &q, const Configuration &c) {
  json doc;
  doc["cost"] = c.cost;
  json stations = json::array();
  for (std::size_t d = 0; d < c.levels.size(); d++) {
    const Dimension &dim = q.dimensions[d];
    // The JSON library turns a braced list of pairs that start with a string into an object,
    // giving for example a station "web" with "servers" 4. The option key therefore differs
    // between server and scale dimensions.
    stations.push_back({{"station", station_name(model, dim)},
                        {option_word(dim), dim.options[c.levels[d]]}});
  }
  doc["configuration"] = stations;
  doc["meets"] = c.meets();
  json targets = json::array();
  for (std::size_t t = 0; t < q.targets.size(); t++) {
    const TargetStanding &s = c.targets[t];
    // JSON has no NaN or infinity, and the excess can be infinite for an unsolved point, so value
    // and excess go through number_or_null.
    targets.push_back({{"target", q.targets[t].text},
                       {"holds", s.holds()},
                       {"value", number_or_null(s.value)},
                       {"growth", s.factor},
                       {"excess", number_or_null(s.excess)}});
  }
  doc["targets"] = targets;
  json points = json::array();
  for (std::size_t p = 0; p < c.figures.size(); p++) {
    json values = json::array();
    for (double v : c.figures[p]) values.push_back(number_or_null(v));
    // The values carry no names of their own; they match the targets array by position.
    points.push_back({{"growth", q.growth.factors[p]}, {"values", values}});
  }
  doc["points"] = points;
  if (!c.refusal.empty()) doc["refusal"] = {{"growth", c.refusal_factor}, {"message", c.refusal}};
  return doc;
}

// The part column tells the configurations apart, since their rows otherwise have the same items
// and quantities.
void csv_configuration(std::ostream &out, const Model &model, const SizingQuestion &q,
                       const std::string &part, const Configuration &c) {
  csv_row(out, {part, "", "cost", exact_number(c.cost)});
  for (std::size_t d = 0; d < c.levels.size(); d++) {
    const Dimension &dim = q.dimensions[d];
    csv_row(out, {part, station_name(model, dim), option_word(dim),
                  exact_number(dim.options[c.levels[d]])});
  }
  // One row per growth point and target. Unlike the text form, the growth is written even when it
  // is a single 1, and a NaN leaves the value cell empty while keeping the row.
  for (std::size_t p = 0; p < c.figures.size(); p++)
    for (std::size_t t = 0; t < q.targets.size(); t++)
      csv_row(out, {part, q.targets[t].text, "growth " + exact_number(q.growth.factors[p]),
                    std::isnan(c.figures[p][t]) ? "" : exact_number(c.figures[p][t])});
}

// The blocks follow which configurations are present rather than the met flag, so an absent one
// simply adds no rows.
void write_sizing_csv(std::ostream &out, const Model &model, const SizingQuestion &q,
                      const SizingAnswer &a) {
  csv_row(out, {"part", "item", "quantity", "value"});
  csv_row(out, {"search", a.method, "met", a.met ? "true" : "false"});
  csv_row(out, {"search", a.method, "proven", a.proven ? "true" : "false"});
  if (a.best) csv_configuration(out, model, q, "best", *a.best);
  if (a.runner_up) csv_configuration(out, model, q, "runner-up", *a.runner_up);
  if (a.largest) csv_configuration(out, model, q, "largest", *a.largest);
}

// The return after the switch covers a value outside the enumerators, so that the function always
// yields a string.
const char *load_word(LoadKind kind) {
  switch (kind) {
    case LoadKind::Population: return "population";
    case LoadKind::ArrivalRate: return "arrival rate";
    case LoadKind::Factor: return "factor";
  }
  return "load";
}

// A rate or factor to the digits its resolution gives, a population whole.
std::string load_number(const HeadroomQuestion &q, const HeadroomAnswer &a, double load) {
  if (a.kind == LoadKind::Population) return std::to_string(static_cast<long long>(load));
  // Two digits are added to the decimal places of the resolution: for 0.005, -log10 is about 2.3,
  // rounded up to 3, giving 5 digits. The resolution must be above zero for the logarithm to be
  // finite, and the cast comes before the clamp.
  const int digits = 2 + static_cast<int>(std::ceil(-std::log10(q.resolution)));
  return significant_digits(load, std::clamp(digits, 1, 17));
}

// A factor applies to all classes together and so names none; the other kinds name the class, as
// in "web at 40".
std::string load_text(const HeadroomQuestion &q, const HeadroomAnswer &a, double load) {
  const std::string number = load_number(q, a, load);
  return a.kind == LoadKind::Factor ? "every class at " + number + "x" : a.cls + " at " + number;
}

void write_point(std::ostream &out, const HeadroomQuestion &q, const LoadPoint &p) {
  for (std::size_t t = 0; t < q.targets.size(); t++) {
    // NaN is ruled out before the target is asked, so an unsolved figure counts as failing and its
    // line reads "not solved  fails".
    const bool holds = !std::isnan(p.figures[t]) && target_holds(q.targets[t], p.figures[t]);
    out << "  " << q.targets[t].text << ": "
        << (std::isnan(p.figures[t]) ? "not solved" : readable(p.figures[t]))
        << (holds ? "" : "  fails") << "\n";
  }
  if (!p.refusal.empty()) out << "  the solver refuses it: " << p.refusal << "\n";
}

void write_headroom_text(std::ostream &out, const HeadroomQuestion &q, const HeadroomAnswer &a) {
  const std::string now =
      a.kind == LoadKind::Factor ? "" : " (now " + load_number(q, a, a.current) + ")";
  // The point in a.at has two meanings: here it is a load that still fails, and further down it is
  // the largest load that meets the targets.
  if (!a.holds) {
    out << "No " << load_word(a.kind) << " meets every target" << now << "; with "
        << load_text(q, a, a.at.load) << ":\n";
    write_point(out, q, a.at);
    return;
  }
  out << "Largest " << load_word(a.kind) << (a.cls.empty() ? " of every class" : " of " + a.cls)
      << " meeting every target: " << load_number(q, a, a.at.load) << now << "\n";
  // A capped search ended while the targets still held, so the load is a lower bound and no
  // precision is claimed. Otherwise the resolution is quoted, except for a population, which is a
  // whole number.
  if (a.capped) out << "(still meeting them where the search ends)\n";
  else if (a.kind != LoadKind::Population)
    out << "(to " << readable(q.resolution) << " of itself)\n";
  out << "\nAt " << load_text(q, a, a.at.load) << ":\n";
  write_point(out, q, a.at);
  TextTable classes({name_column("Class"), number_column({"Throughput"}, ""),
                     number_column({"Response", "time"}, "")});
  for (const ClassResult &c : a.result.classes)
    classes.add({c.name, readable(c.throughput), readable(c.response_time)});
  out << "\n";
  classes.write(out);
  // The point past the answer is optional; when present it shows which targets give way there.
  if (a.beyond) {
    out << "\nAt " << load_text(q, a, a.beyond->load) << ":\n";
    write_point(out, q, *a.beyond);
  }
}

// The load is written unrounded, unlike the text form, which cuts it to the digits the resolution
// supports.
json point_json(const HeadroomQuestion &q, const LoadPoint &p) {
  json doc;
  doc["load"] = p.load;
  json targets = json::array();
  for (std::size_t t = 0; t < q.targets.size(); t++)
    targets.push_back({{"target", q.targets[t].text},
                       {"value", number_or_null(p.figures[t])},
                       {"holds", !std::isnan(p.figures[t]) &&
                                     target_holds(q.targets[t], p.figures[t])}});
  doc["targets"] = targets;
  if (!p.refusal.empty()) doc["refusal"] = p.refusal;
  return doc;
}

// The caller decides the verdict on the load row, while the verdict on a target row is worked out
// from its own figure. The two can differ: a load that fails may still have targets that hold.
void csv_point(std::ostream &out, const HeadroomQuestion &q, const std::string &name,
               const LoadPoint &p, bool holds) {
  csv_row(out, {name, "load", exact_number(p.load), holds ? "true" : "false"});
  for (std::size_t t = 0; t < q.targets.size(); t++) {
    const double v = p.figures[t];
    csv_row(out, {name, q.targets[t].text, std::isnan(v) ? "" : exact_number(v),
                  !std::isnan(v) && target_holds(q.targets[t], v) ? "true" : "false"});
  }
}

}  // namespace

// Lies outside the unnamed namespace, so other source files can link to it and use the document
// without writing it to a stream.
json sizing_json(const Model &model, const SizingQuestion &q, const SizingAnswer &a) {
  json doc;
  doc["met"] = a.met;
  doc["method"] = a.method;
  doc["proven"] = a.proven;
  if (!a.proven) doc["unproven"] = a.unproven;
  doc["configurations"] = a.configurations;
  doc["solved"] = a.solved;
  doc["growth"] = q.growth.factors;
  if (a.best) doc["best"] = configuration_json(model, q, *a.best);
  if (a.runner_up) doc["runner_up"] = configuration_json(model, q, *a.runner_up);
  json bindings = json::array();
  // The option recorded is the cheaper one that fails, not the one in the best configuration: a
  // best of 4 servers with 2 as the next step down is recorded as 2.
  for (const Binding &b : a.bindings) {
    json fails = json::array();
    for (std::size_t t = 0; t < q.targets.size(); t++)
      if (!b.step_down.targets[t].holds()) fails.push_back(q.targets[t].text);
    const Dimension &d = q.dimensions[b.dimension];
    bindings.push_back({{"station", station_name(model, d)},
                        {option_word(d), d.options[b.step_down.levels[b.dimension]]},
                        {"fails", fails},
                        {"configuration", configuration_json(model, q, b.step_down)}});
  }
  // The key is added only beside a best configuration, so an empty array means nothing binds and a
  // missing key means there was no best to step down from.
  if (a.best) doc["bindings"] = bindings;
  if (a.largest) doc["largest"] = configuration_json(model, q, *a.largest);
  return doc;
}

void write_sizing(std::ostream &out, const Model &model, const SizingQuestion &q,
                  const SizingAnswer &a, Format format) {
  switch (format) {
    case Format::kText: return write_sizing_text(out, model, q, a);
    case Format::kCsv: return write_sizing_csv(out, model, q, a);
    case Format::kJson: return write_json(out, sizing_json(model, q, a));
  }
}

json headroom_json(const HeadroomQuestion &q, const HeadroomAnswer &a) {
  json doc;
  doc["load"] = load_word(a.kind);
  doc["class"] = a.cls.empty() ? json(nullptr) : json(a.cls);
  doc["current"] = a.current;
  doc["holds"] = a.holds;
  doc["capped"] = a.capped;
  // The point is stored under this key even when no load meets the targets, so readers must check
  // "holds" before taking it as an answer.
  doc["largest"] = point_json(q, a.at);
  if (a.beyond) doc["beyond"] = point_json(q, *a.beyond);
  json classes = json::array();
  for (const ClassResult &c : a.result.classes)
    classes.push_back({{"name", c.name},
                       {"throughput", number_or_null(c.throughput)},
                       {"response_time", number_or_null(c.response_time)}});
  // The class figures are left out when the targets fail, as in the text form.
  if (a.holds) doc["classes"] = classes;
  doc["solves"] = a.solves;
  return doc;
}

void write_headroom(std::ostream &out, const HeadroomQuestion &q, const HeadroomAnswer &a,
                    Format format) {
  switch (format) {
    case Format::kText: return write_headroom_text(out, q, a);
    case Format::kJson: return write_json(out, headroom_json(q, a));
    case Format::kCsv: {
      csv_row(out, {"point", "item", "value", "holds"});
      csv_point(out, q, "largest", a.at, a.holds);
      // The load row of the point beyond is marked as not holding, whatever its separate targets
      // say.
      if (a.beyond) csv_point(out, q, "beyond", *a.beyond, false);
      return;
    }
  }
}

}  // namespace vorn::v2::studio
