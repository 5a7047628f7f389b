// sweep_part.cpp - parts written as JSON, read back, checked against each
// other and joined in point order.
#include "questions/sweep_part.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "document/engine_model.h"
#include "document/json_format.h"

namespace vorn::inline v2::studio {
namespace {

using json = nlohmann::json;

// Version 1 parts named parameters and methods by their positions in
// lists that have since changed; version 2 names them by their words;
// version 3 carries a digest of its rows.
constexpr int kPartVersion = 3;

// The reports a part may be merged into.
const char *const kPartFormats[] = {"text", "csv", "json"};

// Missing parts named at most, as numbers or ranges.
constexpr std::size_t kMissingShown = 10;

[[noreturn]] void refuse(const std::string &problem) { throw SweepError(problem); }

// Doubles to the last bit: JSON numbers round-trip, the rest are words.
json number(double v) {
  if (std::isfinite(v)) return v;
  return std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
}

double number_of(const json &j) {
  if (j.is_number()) return j.get<double>();
  const std::string word = j.get<std::string>();
  if (word == "nan") return std::nan("");
  if (word == "inf") return HUGE_VAL;
  if (word == "-inf") return -HUGE_VAL;
  throw std::invalid_argument("not a number: " + word);
}

json numbers(const std::vector<double> &values) {
  json out = json::array();
  for (double v : values) out.push_back(number(v));
  return out;
}

std::vector<double> numbers_of(const json &j) {
  std::vector<double> out;
  for (const json &v : j) out.push_back(number_of(v));
  return out;
}

// A table of the model's shape; throws for one of another.
Table table_of(const json &j, const Model &model) {
  Table t(model.class_count(), model.station_count());
  const std::vector<double> values = numbers_of(j);
  if (values.size() != t.values.size()) throw std::invalid_argument("a table of the wrong size");
  t.values = values;
  return t;
}

// A kept Result's figures; its names, notes and method are the model's
// and the row's.
json result_json(const std::optional<Result> &r) {
  if (!r) return nullptr;
  std::vector<double> classes, stations;
  json cautions = json::array();
  for (const ClassResult &c : r->classes) {
    classes.insert(classes.end(), {c.throughput, c.response_time, c.jobs});
    cautions.push_back(c.caution);
  }
  for (const StationResult &s : r->stations)
    stations.insert(stations.end(), {s.utilization, s.queue_length, s.throughput, s.residence_time});
  return json::array({numbers(classes), numbers(stations), numbers(r->utilization.values),
                      numbers(r->queue_length.values), numbers(r->residence_time.values),
                      numbers(r->throughput.values), std::move(cautions)});
}

Result result_of(const json &j, const SweepRow &row, const Model &model) {
  Result r;
  r.model = model.name();
  r.method = row.method;
  r.passes = row.passes;
  r.outer_iterations = row.outer_iterations;
  r.tolerance_reached = row.tolerance_reached;
  r.approximations = row.approximations;
  const std::vector<double> classes = numbers_of(j.at(0)), stations = numbers_of(j.at(1));
  if (classes.size() != 3 * model.class_count() || stations.size() != 4 * model.station_count())
    throw std::invalid_argument("a result of the wrong size");
  const json &cautions = j.at(6);
  if (cautions.size() != model.class_count()) throw std::invalid_argument("cautions of the wrong size");
  for (std::size_t c = 0; c < model.class_count(); c++)
    r.classes.push_back({model.classes()[c].name, classes[3 * c], classes[3 * c + 1],
                         classes[3 * c + 2], cautions.at(c).get<std::string>()});
  for (std::size_t k = 0; k < model.station_count(); k++)
    r.stations.push_back({model.stations()[k].name, stations[4 * k], stations[4 * k + 1],
                          stations[4 * k + 2], stations[4 * k + 3]});
  r.utilization = table_of(j.at(2), model);
  r.queue_length = table_of(j.at(3), model);
  r.residence_time = table_of(j.at(4), model);
  r.throughput = table_of(j.at(5), model);
  return r;
}

// How the point was solved beyond its method: its passes, rounds and last
// change, and the whole Result when kept.
json solve_json(const SweepRow &r) {
  return json::array({r.passes, r.outer_iterations, number(r.tolerance_reached),
                      result_json(r.result)});
}

void read_solve(SweepRow &r, const json &j, const Model &model) {
  r.passes = j.at(0).get<long>();
  r.outer_iterations = j.at(1).get<long>();
  r.tolerance_reached = number_of(j.at(2));
  if (j.at(3).is_null()) return;
  if (!r.solved()) throw std::invalid_argument("a result of a refused row");
  r.result = result_of(j.at(3), r, model);
}

json row_json(const SweepRow &r) {
  json bounds = nullptr;
  if (r.bounds)
    bounds = numbers({r.bounds->throughput_upper, r.bounds->throughput_lower,
                      r.bounds->response_lower, r.bounds->response_upper,
                      r.bounds->optimal_population});
  return json::array({r.refusal, numbers(r.throughput), numbers(r.response_time),
                      numbers(r.jobs), numbers(r.utilization), numbers(r.queue_length), bounds,
                      r.approximations, method_name(r.method), solve_json(r)});
}

SweepRow row_of(const json &j, double value, const Model &model) {
  SweepRow r;
  r.value = value;
  r.refusal = j.at(0).get<std::string>();
  r.throughput = numbers_of(j.at(1));
  r.response_time = numbers_of(j.at(2));
  r.jobs = numbers_of(j.at(3));
  r.utilization = numbers_of(j.at(4));
  r.queue_length = numbers_of(j.at(5));
  if (!j.at(6).is_null()) {
    const std::vector<double> b = numbers_of(j.at(6));
    r.bounds = RowBounds{b.at(0), b.at(1), b.at(2), b.at(3), b.at(4)};
  }
  r.approximations = j.at(7).get<std::vector<std::string>>();
  r.method = method_from_name(j.at(8).get<std::string>());
  read_solve(r, j.at(9), model);
  return r;
}

json axis_json(const WhatIf &w, const std::vector<double> &values) {
  return {{"parameter", row_of(w.parameter).word}, {"class", w.cls},
          {"station", w.station}, {"second", w.second}, {"total", number(w.total)},
          {"values", numbers(values)}};
}

// A what-if that the model has, read from a part that may be damaged.
GridAxis axis_of(const json &j, const Model &model) {
  GridAxis a;
  const ParameterRow *row = row_named(j.at("parameter").get<std::string>());
  if (!row) throw std::invalid_argument("no such parameter");
  a.what_if.parameter = row->parameter;
  a.what_if.cls = j.at("class").get<std::size_t>();
  a.what_if.station = j.at("station").get<std::size_t>();
  a.what_if.second = j.at("second").get<std::size_t>();
  a.what_if.total = number_of(j.at("total"));
  a.values = numbers_of(j.at("values"));
  const WhatIf &w = a.what_if;
  if (w.cls >= model.class_count() || w.second >= model.class_count() ||
      w.station >= model.station_count())
    throw std::invalid_argument("a what-if the model does not have");
  return a;
}

// The row's figures are one per class and station of the model.
void check_widths(const SweepRow &r, const Model &model) {
  const std::size_t C = model.class_count(), K = model.station_count();
  if (r.throughput.size() != C || r.response_time.size() != C || r.jobs.size() != C ||
      r.utilization.size() != K || r.queue_length.size() != K)
    throw std::invalid_argument("a row of the wrong width");
}

bool all_of(const std::vector<double> &figures, bool (*rule)(double)) {
  return std::all_of(figures.begin(), figures.end(), rule);
}
bool is_none(double v) { return std::isnan(v); }
bool is_figure(double v) { return std::isfinite(v) && v >= 0; }

// A response time where the class's jobs flow, none where they do not.
bool responses_fit(const SweepRow &r) {
  for (std::size_t c = 0; c < r.throughput.size(); c++)
    if (r.throughput[c] > 0 ? !is_figure(r.response_time[c]) : !is_none(r.response_time[c]))
      return false;
  return true;
}

// The figures a solve can give: none in a refused row, every one finite
// and not negative in a solved one.
void check_figures(const SweepRow &r) {
  const bool fine = r.solved()
                        ? all_of(r.throughput, is_figure) && all_of(r.jobs, is_figure) &&
                              all_of(r.utilization, is_figure) &&
                              all_of(r.queue_length, is_figure) && responses_fit(r)
                        : all_of(r.throughput, is_none) && all_of(r.response_time, is_none) &&
                              all_of(r.jobs, is_none) && all_of(r.utilization, is_none) &&
                              all_of(r.queue_length, is_none);
  if (!fine) throw std::invalid_argument("figures no solve gives");
}

std::string rows_digest(const std::string &fingerprint, std::size_t part, const json &rows) {
  return part_rows_digest(fingerprint, part, rows.dump());
}

// Everything the rows and the report depend on; the fingerprint is of
// this, so that it differs between any two sweeps that differ.
// Rows that keep their Results say so, so that parts of a sweep that
// keeps them and one that does not are of different sweeps; the key is
// left out otherwise, as parts written before rows kept them lack it.
json whole_json(const Model &model, const std::vector<json> &axes, const PartHeader &h,
                bool results) {
  const Options &o = h.options;
  json whole{{"model", json::parse(model_file_json(to_model_file(model, o.method)))},
             {"labels", {h.labels.work_unit, h.labels.time_unit, h.labels.method}},
             {"options",
              {method_name(o.method), number(o.tolerance), o.max_passes, o.memory_budget,
               o.idle_classes_absent}},
             {"axes", axes},
             {"parts", h.shard.parts},
             {"format", h.format}};
  if (results) whole["results"] = true;
  return whole;
}

std::string part_text(const Model &model, const std::vector<json> &axes,
                      const std::vector<SweepRow> &rows, const PartHeader &h, bool results) {
  check_shard(h.shard);
  json whole = whole_json(model, axes, h, results);
  json rows_json = json::array();
  for (const SweepRow &r : rows) rows_json.push_back(row_json(r));
  const std::string print = part_fingerprint(whole.dump());
  json part{{"vorn_part", kPartVersion},
            {"fingerprint", print},
            {"part", h.shard.part},
            {"rows_digest", rows_digest(print, h.shard.part, rows_json)},
            {"whole", std::move(whole)},
            {"rows", std::move(rows_json)}};
  return part.dump() + "\n";
}

struct ReadPart {
  std::string name;
  std::string fingerprint;
  Shard shard;
  json whole, rows;
};

// The part's header and rows as vorn sweep --shard wrote them: its
// fingerprint that of its own request, its rows those its digest was made
// of, its numbers and report ones a part can have.
ReadPart read_part(const std::string &text, const std::string &name) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("vorn_part"))
    refuse(name + ": not a part of a sweep (vorn sweep --shard K/N writes them)");
  if (j.at("vorn_part") != kPartVersion)
    refuse(name + ": a part of another version of vorn");
  ReadPart p{name, j.at("fingerprint").get<std::string>(),
             {j.at("part").get<std::size_t>(), j.at("whole").at("parts").get<std::size_t>()},
             std::move(j.at("whole")), std::move(j.at("rows"))};
  const std::string changed = ": the part was changed after vorn sweep --shard wrote it";
  if (part_fingerprint(p.whole.dump()) != p.fingerprint)
    refuse(name + ": its request does not match its fingerprint" + changed);
  if (rows_digest(p.fingerprint, p.shard.part, p.rows) != j.at("rows_digest").get<std::string>())
    refuse(name + ": its rows do not match their digest" + changed);
  if (p.shard.parts < 1 || p.shard.parts > kMaxParts || p.shard.part < 1 ||
      p.shard.part > p.shard.parts)
    refuse(name + ": a damaged part of a sweep: part " + std::to_string(p.shard.part) + " of " +
           std::to_string(p.shard.parts));
  const json &format = p.whole.at("format");
  if (std::none_of(std::begin(kPartFormats), std::end(kPartFormats),
                   [&](const char *f) { return format == f; }))
    refuse(name + ": a damaged part of a sweep: its report is neither text, csv nor json");
  return p;
}

// What sets two parts' sweeps apart, for the merge's refusal.
std::string difference(const json &a, const json &b) {
  if (a.at("axes").size() != b.at("axes").size())
    return a.at("axes").size() == 2 ? "a grid, not a sweep of one parameter"
                                    : "a sweep of one parameter, not a grid";
  if (a.at("model") != b.at("model")) return "another model";
  if (a.at("axes") != b.at("axes")) return "other parameters or values";
  if (a.at("parts") != b.at("parts"))
    return "cut into " + a.at("parts").dump() + " parts, not " + b.at("parts").dump();
  if (a.at("format") != b.at("format"))
    return "a " + a.at("format").get<std::string>() + " report, not " +
           b.at("format").get<std::string>();
  return "another method or other settings of it";
}

// "part 2 of 3 is missing", "parts 2, 3 of 3 are missing", "parts 1-4,
// 9 of 12 are missing": runs of three or more as ranges, and past the
// first few, how many more; empty when none is missing.
std::string missing_parts(const std::map<std::size_t, const ReadPart *> &by_part,
                          std::size_t parts) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // first, last
  std::size_t count = 0;
  for (std::size_t k = 1; k <= parts; k++) {
    if (by_part.count(k)) continue;
    count++;
    if (!runs.empty() && runs.back().second + 1 == k) runs.back().second = k;
    else runs.emplace_back(k, k);
  }
  if (count == 0) return "";
  std::string listed;
  std::size_t shown = 0, named = 0;
  for (const auto &[from, to] : runs) {
    if (shown == kMissingShown) break;
    const auto item = [&](const std::string &text) {
      listed += (shown++ ? ", " : "") + text;
    };
    if (to - from >= 2) {
      item(std::to_string(from) + "-" + std::to_string(to));
      named += to - from + 1;
      continue;
    }
    for (std::size_t k = from; k <= to && shown < kMissingShown; k++, named++)
      item(std::to_string(k));
  }
  if (named < count) listed += " and " + std::to_string(count - named) + " more";
  return std::string(count > 1 ? "parts " : "part ") + listed + " of " + std::to_string(parts) +
         (count > 1 ? " are" : " is") + " missing";
}

// One part of each number, all of one sweep.
std::vector<const ReadPart *> in_order(const std::vector<ReadPart> &parts) {
  const ReadPart &first = parts.front();
  std::map<std::size_t, const ReadPart *> by_part;
  for (const ReadPart &p : parts) {
    if (p.fingerprint != first.fingerprint)
      refuse(p.name + " is a part of another sweep than " + first.name + ": " +
             difference(p.whole, first.whole));
    const auto [at, fresh] = by_part.emplace(p.shard.part, &p);
    if (!fresh)
      refuse("part " + std::to_string(p.shard.part) + " of " + std::to_string(p.shard.parts) +
             " is given twice: " + at->second->name + " and " + p.name);
  }
  if (const std::string missing = missing_parts(by_part, first.shard.parts); !missing.empty())
    refuse(missing);
  std::vector<const ReadPart *> ordered;
  for (const auto &entry : by_part) ordered.push_back(entry.second);
  return ordered;
}

// Rows of every part back in point order; `value_of(point)` is a row's value.
// Asks `stop` between parts and every so many rows.
std::vector<SweepRow> joined_rows(const std::vector<const ReadPart *> &parts, std::size_t total,
                                  const Model &model,
                                  const std::function<double(std::size_t)> &value_of,
                                  const Options &stop) {
  constexpr std::size_t kRowsBetweenStops = 1024;
  std::vector<SweepRow> rows(total);
  for (const ReadPart *p : parts) {
    check_stop(stop);
    const std::vector<std::size_t> points = shard_points(total, p->shard);
    if (p->rows.size() != points.size())
      refuse(p->name + ": holds " + std::to_string(p->rows.size()) + " rows, part " +
             std::to_string(p->shard.part) + " of " + std::to_string(p->shard.parts) +
             " has " + std::to_string(points.size()));
    try {
      for (std::size_t i = 0; i < points.size(); i++) {
        if (i % kRowsBetweenStops == kRowsBetweenStops - 1) check_stop(stop);
        rows[points[i]] = row_of(p->rows.at(i), value_of(points[i]), model);
        check_widths(rows[points[i]], model);
        check_figures(rows[points[i]]);
      }
    } catch (const Interrupted &) {
      throw;
    } catch (const std::exception &) {
      refuse(p->name + ": a damaged part of a sweep");
    }
  }
  return rows;
}

// Whether the rows were solved keeping their Results: then every solved
// one has one.
bool holds_results(const json &whole, const std::vector<SweepRow> &rows) {
  if (!whole.value("results", false)) return false;
  for (const SweepRow &r : rows)
    if (r.solved() && !r.result) throw std::invalid_argument("a row without its result");
  return true;
}

// A part's method word; one no longer known is a damaged part.
Method part_method(const std::string &word) {
  try {
    return method_from_name(word);
  } catch (const Error &) {
    throw std::invalid_argument("unknown method");
  }
}

MergedParts merged(const std::vector<const ReadPart *> &parts, const Options &stop) {
  const json &whole = parts.front()->whole;
  MergedParts m;
  m.format = whole.at("format").get<std::string>();
  const json &labels = whole.at("labels");
  m.labels = {labels.at(0).get<std::string>(), labels.at(1).get<std::string>(),
              labels.at(2).get<std::string>()};
  const Model model = to_model(parse_model(whole.at("model").dump(), parts.front()->name));
  const Method method = part_method(whole.at("options").at(0).get<std::string>());
  const json &axes = whole.at("axes");
  const GridAxis x = axis_of(axes.at(0), model);
  if (axes.size() == 1) {
    Sweep s{model, x.what_if, method, bounded_class(x.what_if), {}, false};
    s.rows = joined_rows(parts, x.values.size(), model,
                         [&](std::size_t i) { return x.values[i]; }, stop);
    s.results = holds_results(whole, s.rows);
    m.sweep = std::move(s);
    return m;
  }
  Grid g{model, x, axis_of(axes.at(1), model), method, {}, {}, false};
  if (g.x.values.size() * g.y.values.size() > kMaxSweepPoints)
    throw std::invalid_argument("too many points");
  g.points = shard_points(g.size(), {});
  g.rows = joined_rows(parts, g.size(), model, [&](std::size_t i) { return g.x_at(i); }, stop);
  g.results = holds_results(whole, g.rows);
  m.grid = std::move(g);
  return m;
}

}  // namespace

std::string part_fingerprint(const std::string &text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char ch : text) hash = (hash ^ ch) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

std::string part_rows_digest(const std::string &fingerprint, std::size_t part,
                             const std::string &rows) {
  return part_fingerprint(fingerprint + "/" + std::to_string(part) + "/" + rows);
}

std::string sweep_part(const Sweep &part, const std::vector<double> &values,
                       const PartHeader &header) {
  return part_text(part.model, {axis_json(part.what_if, values)}, part.rows, header,
                   part.results);
}

std::string grid_part(const Grid &part, const PartHeader &header) {
  return part_text(part.model,
                   {axis_json(part.x.what_if, part.x.values), axis_json(part.y.what_if, part.y.values)},
                   part.rows, header, part.results);
}

MergedParts merge_parts(const std::vector<std::string> &texts,
                        const std::vector<std::string> &names, const Options &stop) {
  if (texts.empty()) refuse("no parts to merge");
  std::vector<ReadPart> parts;
  for (std::size_t i = 0; i < texts.size(); i++) {
    check_stop(stop);
    try {
      parts.push_back(read_part(texts[i], names[i]));
    } catch (const json::exception &) {
      refuse(names[i] + ": not a part of a sweep (vorn sweep --shard K/N writes them)");
    }
  }
  try {
    return merged(in_order(parts), stop);
  } catch (const json::exception &) {
    refuse(parts.front().name + ": a damaged part of a sweep");
  } catch (const std::invalid_argument &) {
    refuse(parts.front().name + ": a damaged part of a sweep");
  }
}

}  // namespace vorn::v2::studio
