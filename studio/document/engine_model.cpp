// engine_model.cpp - model files translated into engine models and options,
// and back.
#include "document/engine_model.h"

#include "document/json_format.h"

#include <algorithm>

namespace vorn::inline v2::studio {
namespace {

// Translates a model file into an engine model and options, and an engine model back into a model
// file, along with the what-if a file carries. to_model adds stations, then classes, and sets
// demands and class rates last, since those refer to both by name or index. what_if_of_file and
// file_what_if_of look names and indexes up in the model passed in, so it must be the one the
// what-if belongs to. The second calls the first to check that a mix survives the trip.
void add_class(Model &model, const ClassSpec &c) {
  // A batch class goes in with think time 0, whatever its spec holds in think_time.
  const std::size_t i = is_open(c) ? model.add_open(c.name, c.arrival_rate)
                                   : model.add_closed(c.name, c.population,
                                                      c.batch ? 0.0 : c.think_time);
  if (c.priority != 0) model.set_priority(i, c.priority);
}

// The answer is for the whole model: a single pair with visits other than one makes to_model_file
// write all demands as visits and service times.
bool visits_form(const Model &model) {
  for (std::size_t k = 0; k < model.station_count(); k++)
    for (std::size_t c = 0; c < model.class_count(); c++)
      if (model.has_demand(k, c) && model.visits(k, c) != 1) return true;
  return false;
}

}  // namespace

Model to_model(const ModelFile &file) {
  Model model(file.name);
  for (const StationSpec &s : file.stations) model.add_station(s);
  for (const ClassSpec &c : file.classes) add_class(model, c);
  // A demand must hold either demand or both visits and service; the else branch reads the pair
  // without a test.
  for (const DemandSpec &d : file.demands) {
    if (d.demand)
      model.set_demand(d.station, d.cls, *d.demand);
    else
      model.set_visits(d.station, d.cls, *d.visits, *d.service);
  }
  // Index k fits both sides because the stations were added in file order. An empty entry, or a
  // list that ends early, leaves a class without rates of its own.
  for (std::size_t k = 0; k < file.stations.size(); k++) {
    const std::vector<std::vector<double>> &own = file.stations[k].class_rates;
    for (std::size_t c = 0; c < own.size(); c++)
      if (!own[c].empty()) model.set_class_rates(k, c, own[c]);
  }
  return model;
}

Options options_of(const ModelFile &file) {
  Options options;
  options.method = file.method;
  if (file.tolerance) options.tolerance = *file.tolerance;
  options.idle_classes_absent = file.jmt_rules;
  return options;
}

std::vector<std::string> idle_classes(const ModelFile &file) {
  std::vector<std::string> idle;
  if (!file.jmt_rules) return idle;
  for (const ClassSpec &c : file.classes) {
    // Open classes and classes that think stay in the solution even with no demand.
    if (c.kind != ClassKind::Closed || c.think_time > 0) continue;
    const bool visits = std::any_of(file.demands.begin(), file.demands.end(), [&](const DemandSpec &d) {
      // Visits times service is the demand, so zero of either counts as none.
      return d.cls == c.name && (d.demand ? *d.demand : *d.visits * *d.service) > 0;
    });
    if (!visits) idle.push_back(c.name);
  }
  return idle;
}

std::string idle_classes_warning(const ModelFile &file) {
  const std::vector<std::string> idle = idle_classes(file);
  if (idle.empty()) return "";
  const bool one = idle.size() == 1;
  return std::string(one ? "class " : "classes ") + quoted_names(idle) + (one ? " has" : " have") +
         " no demand at any station: left out of the solution, as JMT does, with figures of 0";
}

const char *solved_by(const ModelFile &file, const Result &result) {
  // AUTO is a choice and not a method, so the method recorded in the result is named instead.
  if (file.method == Method::Auto) return method_name(result.method);
  return method_word(file);
}

ModelFile to_model_file(const Model &model, Method method,
                        std::optional<double> tolerance) {
  ModelFile file;
  file.name = model.name();
  file.stations = model.stations();
  for (const Class &c : model.classes()) {
    ClassSpec spec;
    // Copies the whole engine part of the spec at once; batch is the one field worked out here.
    static_cast<Class &>(spec) = c;
    spec.batch = c.kind == ClassKind::Closed && c.think_time == 0;
    file.classes.push_back(spec);
  }
  const bool visits = visits_form(model);
  for (std::size_t c = 0; c < model.class_count(); c++)
    for (std::size_t k = 0; k < model.station_count(); k++) {
      // Pairs never set are skipped, so the file gains no zero demands.
      if (!model.has_demand(k, c)) continue;
      DemandSpec d{model.stations()[k].name, model.classes()[c].name, {}, {}, {}};
      if (visits) {
        d.visits = model.visits(k, c);
        d.service = model.service_time(k, c);
      } else {
        d.demand = model.demand(k, c);
      }
      file.demands.push_back(d);
    }
  file.method = method;
  // An exact method drops the tolerance, even when the caller gave one.
  if (!exact_method(method)) file.tolerance = tolerance;
  return file;
}

namespace {

std::size_t closed_partner(const Model &model, std::size_t cls) {
  std::vector<std::size_t> closed;
  for (std::size_t c = 0; c < model.class_count(); c++)
    if (model.classes()[c].kind == ClassKind::Closed) closed.push_back(c);
  if (closed.size() != 2)
    throw SweepError("a population-mix what-if needs exactly two closed classes, not " +
                     std::to_string(closed.size()));
  // With closed classes 1 and 4, class 1 gives 4 and class 4 gives 1. The caller must pass one of
  // the two, as another index would simply get the first.
  return closed[0] == cls ? closed[1] : closed[0];
}

}  // namespace

WhatIf what_if_of_file(const Model &model, const FileWhatIf &w) {
  if (row_of(w.parameter).subject != Subject::TwoClasses)
    return what_if_of(model, w.parameter, w.cls, w.station);
  const std::size_t cls = model.class_index(w.cls);
  const std::size_t other = closed_partner(model, cls);
  // Populations of 30 and 20 give a total of 50, which the mix divides between the two classes.
  const double total = model.classes()[cls].population + model.classes()[other].population;
  return what_if_of(model, w.parameter, w.cls, "", model.classes()[other].name, total);
}

FileWhatIf file_what_if_of(const Model &model, const WhatIf &what_if,
                           std::vector<double> values) {
  const ParameterRow &row = row_of(what_if.parameter);
  // An empty file_word marks a parameter that has no word in model files.
  if (*row.file_word == '\0')
    throw SweepError(std::string("a model file cannot hold ") + row.noun);
  FileWhatIf file{what_if.parameter, "", "", std::move(values)};
  if (names_class(row.subject)) file.cls = model.classes()[what_if.cls].name;
  if (names_station(row.subject)) file.station = model.stations()[what_if.station].name;
  if (row.subject == Subject::TwoClasses) {
    // The file form of a mix keeps one class name and no total. Rebuilding the what-if from it
    // shows whether the second class and the total would come back the same.
    const WhatIf held = what_if_of_file(model, file);
    if (held.second != what_if.second || held.total != what_if.total)
      throw SweepError(std::string("a model file holds ") + row.noun +
                       " of the model's two closed classes at the total of their populations");
  }
  return file;
}

}  // namespace vorn::v2::studio
