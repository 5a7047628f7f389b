// vorn_module.cpp - the compiled half of the Python module `vorn`: the
// engine's Model, Result and bounds as Python types, model files read and
// translated by the vorn command's own reader, and the sweep core.  Every
// refusal becomes vorn.ModelError (a ValueError); solving and sweeping run
// with the GIL released, and Ctrl-C stops them with KeyboardInterrupt.  The package layer (vorn/__init__.py) turns the
// results into dicts keyed by names, numpy arrays and data frames.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "questions/calibration_request.h"
#include "reports/calibration_chart.h"
#include "binding_support.h"
#include "reports/capacity_report.h"
#include "reports/report_json.h"
#include "explorer_page.h"
#include "document/engine_model.h"
#include "io/io.h"
#include "document/formats.h"
#include "document/jmva_format.h"
#include "document/json_format.h"
#include "whatif/sweep.h"
#include "questions/compare_question.h"
#include "questions/headroom_question.h"
#include "questions/size_question.h"
#include "questions/sweep_part.h"
#include "questions/sweep_request.h"
#include "vorn_engine.h"
#include "vorn_text.h"

namespace py = pybind11;

namespace {

using vorn::Discipline;
using vorn::Model;
using vorn_python::python_study;
using vorn_python::released;
using vorn_python::solve_options;
using vorn_python::solve_released;
using vorn_python::table_array;

// The accepted spellings of a discipline. A new one must be added here, in the message of
// discipline_from_name and in bind_enums, since none of these is derived from another.
constexpr std::array<std::pair<const char *, Discipline>, 3> kDisciplines{{
    {"FCFS", Discipline::FCFS}, {"PS", Discipline::PS}, {"LCFS_PR", Discipline::LCFS_PR}}};

// An exact, case-sensitive search: "PS" is found, "ps" is refused with a message that lists the
// choices.
Discipline discipline_from_name(const std::string &name) {
  for (const auto &[spelling, discipline] : kDisciplines)
    if (name == spelling) return discipline;
  throw vorn::Error("unknown discipline " + vorn::quoted_name(name) + " (FCFS, PS or LCFS_PR)");
}

// The model's JSON model file, which holds every part of it.
std::string model_text(const Model &model) {
  // Calls to_model_file with the model alone, so no method or tolerance asked for by a caller can
  // enter the text. Model's __eq__ depends on that when it compares two of these.
  return vorn::studio::model_file_json(vorn::studio::to_model_file(model));
}

// "1 station", "3 stations".
std::string counted(std::size_t n, const char *one, const char *many) {
  std::string text = std::to_string(n);
  // Only exactly 1 takes the singular, so an empty model reads "0 stations".
  return text.append(" ").append(n == 1 ? one : many);
}

// A model called web with two stations and one class shows as <vorn.Model 'web': 2 stations, 1
// class>.
std::string model_repr(const Model &model) {
  return "<vorn.Model '" + model.name() +
         "': " + counted(model.station_count(), "station", "stations") + ", " +
         counted(model.class_count(), "class", "classes") + ">";
}

// A model file's model with the method and tolerance it names, as
// (Model, method name, tolerance or None).
py::tuple loaded_model(const vorn::studio::ModelFile &document) {
  // The tolerance in the tuple is taken from the document, not from these options, so that None
  // can tell "the file names none" apart from a default. The method and the idle-class rule do
  // come from the options. The last two of the five entries are that rule and its warning.
  const vorn::Options options = vorn::studio::options_of(document);
  return py::make_tuple(vorn::studio::to_model(document), vorn::method_name(options.method),
                        document.tolerance ? py::cast(*document.tolerance) : py::none(),
                        options.idle_classes_absent, vorn::studio::idle_classes_warning(document));
}

// Creates ModelError and has C++ refusals raised as it. As a subclass of ValueError it is also
// caught by code that knows nothing of this module.
void bind_errors(py::module_ &m) {
  // Static, because pybind11 takes the translator as a plain function pointer. The lambda can
  // therefore capture nothing, and it must reach the exception type through a variable that
  // outlives this call.
  static py::exception<vorn::Error> model_error(m, "ModelError", PyExc_ValueError);
  model_error.attr("__doc__") =
      "A model, model file, method or sweep refused: a ValueError whose message is\n"
      "the one line the engine or the model-file reader gives.";
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      // Rethrowing is the way to learn the type behind an exception_ptr. Anything other than a
      // vorn::Error escapes this catch, and pybind11 then offers it to the translators registered
      // earlier, which handle the standard exceptions.
      if (thrown) std::rethrow_exception(thrown);
    } catch (const vorn::Error &error) {  // the studio's errors too
      PyErr_SetString(model_error.ptr(), error.what());
    }
  });
}

// Must run before bind_model. add_queue has Discipline::FCFS as a default argument, which pybind11
// converts to a Python object at the moment of the definition, and that fails for an enum not yet
// registered.
void bind_enums(py::module_ &m) {
  py::enum_<vorn::StationKind>(m, "StationKind",
                                "What a station is: a single-server queue, a delay (no queueing), an\n"
                                "FCFS queue of several servers, a load-dependent station, or a\n"
                                "single-server priority station, preemptive-resume or head-of-line.")
      .value("Queue", vorn::StationKind::Queue)
      .value("Delay", vorn::StationKind::Delay)
      .value("MultiServer", vorn::StationKind::MultiServer)
      .value("LoadDependent", vorn::StationKind::LoadDependent)
      .value("PreemptiveResume", vorn::StationKind::PreemptiveResume)
      .value("HeadOfLine", vorn::StationKind::HeadOfLine);
  // The Python names match the spellings in kDisciplines, so add_queue accepts Discipline.PS and
  // "PS" as the same thing.
  py::enum_<Discipline>(m, "Discipline",
                        "A queue's scheduling: first come first served, processor sharing, or\n"
                        "last come first served with preemption.")
      .value("FCFS", Discipline::FCFS)
      .value("PS", Discipline::PS)
      .value("LCFS_PR", Discipline::LCFS_PR);
  py::enum_<vorn::ClassKind>(m, "ClassKind",
                             "A class of jobs: closed (a fixed population) or open (arrivals).")
      .value("Closed", vorn::ClassKind::Closed)
      .value("Open", vorn::ClassKind::Open);
}

// Fields are exposed for reading only. Changes go through Model's setters.
void bind_model_parts(py::module_ &m) {
  py::class_<vorn::Station>(m, "Station", "A station of a Model, as it stands (read-only).")
      .def_readonly("name", &vorn::Station::name, "The station's name.")
      .def_readonly("kind", &vorn::Station::kind, "Its StationKind.")
      .def_readonly("discipline", &vorn::Station::discipline, "A queue's Discipline.")
      .def_readonly("servers", &vorn::Station::servers, "A multi-server station's servers.")
      .def_readonly("rates", &vorn::Station::rates,
                    "A load-dependent station's rate multipliers, for 1, 2, ... jobs.")
      .def("__repr__", [](const vorn::Station &s) { return "<vorn.Station '" + s.name + "'>"; });
  // Which fields mean something depends on `kind`: population and think_time belong to a closed
  // class, arrival_rate to an open one.
  py::class_<vorn::Class>(m, "Class", "A class of a Model, as it stands (read-only).")
      .def_readonly("name", &vorn::Class::name, "The class's name.")
      .def_readonly("kind", &vorn::Class::kind, "Its ClassKind.")
      .def_readonly("population", &vorn::Class::population, "A closed class's jobs.")
      .def_readonly("think_time", &vorn::Class::think_time,
                    "A closed class's time at the terminals between interactions.")
      .def_readonly("arrival_rate", &vorn::Class::arrival_rate,
                    "An open class's jobs per time unit.")
      .def_readonly("priority", &vorn::Class::priority,
                    "Its priority at priority stations (a larger number is served first).")
      .def("__repr__", [](const vorn::Class &c) { return "<vorn.Class '" + c.name + "'>"; });
}

// A station or class as Python names it: by its index or by its name.
using Ref = std::variant<std::size_t, std::string>;

// A name is looked up in the model. An index passes through unchanged, so its range is left to the
// Model method that receives it. Once the string alternative is ruled out, std::get cannot throw.
std::size_t station_at(const Model &model, const Ref &station) {
  if (const auto *name = std::get_if<std::string>(&station)) return model.station_index(*name);
  return std::get<std::size_t>(station);
}

// The same for classes. Names are resolved at each call, so a name still finds its class after
// remove_class has shifted the indexes, where a remembered index may not.
std::size_t class_at(const Model &model, const Ref &cls) {
  if (const auto *name = std::get_if<std::string>(&cls)) return model.class_index(*name);
  return std::get<std::size_t>(cls);
}

// Lets add_queue take the enum or its spelling; a wrong spelling is refused by
// discipline_from_name.
Discipline discipline_of(const std::variant<Discipline, std::string> &discipline) {
  if (const auto *name = std::get_if<std::string>(&discipline)) return discipline_from_name(*name);
  return std::get<Discipline>(discipline);
}

void bind_model_building(py::class_<Model> &model) {
  using py::arg;
  // The index an add_ method returns can be used as the `station` or `cls` of the calls that
  // follow, and so can the name. The lambdas are there to resolve such a reference, or the
  // discipline; the other methods are bound directly.
  model
      .def(py::init<std::string>(), arg("name") = std::string(),
           "An empty model called `name`; add stations and classes, then their demands.")
      .def_property("name", &Model::name, &Model::set_name, "The model's name.")
      .def(
          "add_queue",
          [](Model &m, std::string name, const std::variant<Discipline, std::string> &discipline) {
            // discipline_of has finished before add_queue's body starts, so an unknown discipline
            // raises without a station having been added.
            return m.add_queue(std::move(name), discipline_of(discipline));
          },
          arg("name"), arg("discipline") = Discipline::FCFS,
          "Adds a single-server queue and returns its index.  `discipline`: a\n"
          "Discipline or its name, \"FCFS\", \"PS\" or \"LCFS_PR\".")
      .def("add_delay", &Model::add_delay, arg("name"),
           "Adds a delay station (no queueing: infinitely many servers) and returns its index.")
      .def("add_multiserver", &Model::add_multiserver, arg("name"), arg("servers"),
           "Adds an FCFS queue with `servers` identical servers and returns its index.")
      .def("add_load_dependent", &Model::add_load_dependent, arg("name"), arg("rates"),
           "Adds a load-dependent station and returns its index: with n jobs there it\n"
           "serves rates[n-1] times as fast as with one (the last rate for more jobs).")
      .def("add_preemptive_resume", &Model::add_preemptive_resume, arg("name"),
           "Adds a single-server station that serves the classes by priority, a job of\n"
           "higher priority preempting one of lower, which resumes later; returns its index.")
      .def("add_head_of_line", &Model::add_head_of_line, arg("name"),
           "Adds a single-server station that serves its queue highest priority first,\n"
           "without preemption; returns its index.")
      .def("add_closed", &Model::add_closed, arg("name"), arg("population"),
           arg("think_time") = 0.0,
           "Adds a closed class of `population` jobs, each thinking `think_time` between\n"
           "interactions, and returns its index.")
      .def("add_open", &Model::add_open, arg("name"), arg("arrival_rate"),
           "Adds an open class arriving at `arrival_rate` jobs per time unit and returns\n"
           "its index.")
      .def(
          "set_demand",
          [](Model &m, const Ref &station, const Ref &cls, double demand) {
            // Both references are resolved before the model is touched, so a lookup that throws
            // leaves the demands as they were. The other setters that take names work the same
            // way.
            m.set_demand(station_at(m, station), class_at(m, cls), demand);
          },
          arg("station"), arg("cls"), arg("demand"),
          "Sets the class's demand at the station (one visit), replacing what was set.\n"
          "`station` and `cls` are names or indexes.")
      .def(
          "set_visits",
          [](Model &m, const Ref &station, const Ref &cls, double visits, double service_time) {
            // The demand that results is visits × service time: 3 visits of 0.2 each make a demand
            // of 0.6. set_demand would record the same 0.6 as a single visit.
            m.set_visits(station_at(m, station), class_at(m, cls), visits, service_time);
          },
          arg("station"), arg("cls"), arg("visits"), arg("service_time"),
          "Sets the class's visits to the station and its service time per visit,\n"
          "replacing what was set.  `station` and `cls` are names or indexes.");
}

void bind_model_what_if(py::class_<Model> &model) {
  using py::arg;
  // These setters change the model in place. A solve or sweep already running in another thread
  // does not see the change, because it works on a copy taken at its start.
  model
      .def(
          "set_population",
          [](Model &m, const Ref &cls, double population) {
            // The population is a double, so a fractional number passes the binding. Whether it is
            // accepted is up to the Model.
            m.set_population(class_at(m, cls), population);
          },
          arg("cls"), arg("population"),
          "Sets a closed class's population.  `cls` is a name or an index.")
      .def(
          "set_think_time",
          [](Model &m, const Ref &cls, double think_time) {
            m.set_think_time(class_at(m, cls), think_time);
          },
          arg("cls"), arg("think_time"),
          "Sets a closed class's think time.  `cls` is a name or an index.")
      .def(
          "set_arrival_rate",
          [](Model &m, const Ref &cls, double arrival_rate) {
            m.set_arrival_rate(class_at(m, cls), arrival_rate);
          },
          arg("cls"), arg("arrival_rate"),
          "Sets an open class's arrival rate.  `cls` is a name or an index.")
      .def(
          "set_priority",
          [](Model &m, const Ref &cls, int priority) { m.set_priority(class_at(m, cls), priority); },
          arg("cls"), arg("priority"),
          "Sets the class's priority at priority stations (a larger number is served\n"
          "first; 0 unless set).  `cls` is a name or an index.")
      .def(
          "set_servers",
          [](Model &m, const Ref &station, int servers) {
            // May change the station's kind, not just a number: a plain queue becomes an FCFS
            // station here, whatever its discipline was.
            m.set_servers(station_at(m, station), servers);
          },
          arg("station"), arg("servers"),
          "Makes a queue or a multi-server station an FCFS station of `servers`\n"
          "servers; a delay or a load-dependent station is refused (ModelError), and\n"
          "a priority station takes 1 only.  `station` is a name or an index.")
      .def(
          "set_rates",
          [](Model &m, const Ref &station, std::vector<double> rates) {
            // pybind11 builds a new vector from the Python sequence, and that vector is moved into
            // the model. Later changes to the caller's list do not reach the station.
            m.set_rates(station_at(m, station), std::move(rates));
          },
          arg("station"), arg("rates"),
          "Makes the station load-dependent with these rate multipliers (see\n"
          "add_load_dependent).  `station` is a name or an index.")
      .def(
          "set_service_time",
          [](Model &m, const Ref &station, const Ref &cls, double service_time) {
            // Because the visits are kept, the demand scales with the time: 3 visits at 0.2
            // changed to 0.1 take the demand from 0.6 to 0.3.
            m.set_service_time(station_at(m, station), class_at(m, cls), service_time);
          },
          arg("station"), arg("cls"), arg("service_time"),
          "Sets the class's service time per visit at the station, keeping its visits.\n"
          "`station` and `cls` are names or indexes.");
}

void bind_model_queries(py::class_<Model> &model) {
  using py::arg;
  // Mostly reading, along with copies, removal, comparison and the repr. validate is overloaded in
  // the engine, and the cast in its binding picks the const overload without arguments.
  model
      .def_property_readonly("stations", &Model::stations, "The stations, in the order added.")
      .def_property_readonly("classes", &Model::classes, "The classes, in the order added.")
      .def_property_readonly("station_count", &Model::station_count, "The number of stations.")
      .def_property_readonly("class_count", &Model::class_count, "The number of classes.")
      .def("station_index", &Model::station_index, arg("name"),
           "The index of the station called `name`.")
      .def("class_index", &Model::class_index, arg("name"), "The index of the class called `name`.")
      .def(
          "demand",
          [](const Model &m, const Ref &station, const Ref &cls) {
            // Gives the product of what visits() and service_time() give, so 3 visits of 0.2 read
            // as 0.6.
            return m.demand(station_at(m, station), class_at(m, cls));
          },
          arg("station"), arg("cls"),
          "The class's demand at the station: visits x service time (0 when unset).")
      .def(
          "visits",
          [](const Model &m, const Ref &station, const Ref &cls) {
            return m.visits(station_at(m, station), class_at(m, cls));
          },
          arg("station"), arg("cls"),
          "The class's visits to the station: 1 for a demand set alone, 0 when unset.")
      .def(
          "service_time",
          [](const Model &m, const Ref &station, const Ref &cls) {
            return m.service_time(station_at(m, station), class_at(m, cls));
          },
          arg("station"), arg("cls"),
          "The class's service time per visit at the station (0 when unset).")
      .def(
          "has_demand",
          [](const Model &m, const Ref &station, const Ref &cls) {
            // Tells a demand set to 0 from one that was not set; demand() gives 0 for both.
            return m.has_demand(station_at(m, station), class_at(m, cls));
          },
          arg("station"), arg("cls"),
          "Whether set_demand or set_visits was called for the class at the station.")
      .def("validate", static_cast<void (Model::*)() const>(&Model::validate),
           "Checks the model as a whole, as solve does first: raises ModelError for a\n"
           "class without demand anywhere, a demand that overflows, ...  (A multi-server\n"
           "station whose classes differ in service time is a model: only EXACT and RECAL\n"
           "refuse it, the other methods take Seidmann's approximation.)")
      .def(
          "copy", [](const Model &m) { return Model(m); }, "An independent copy of the model.")
      .def("__copy__", [](const Model &m) { return Model(m); })
      .def(
          "__deepcopy__", [](const Model &m, py::dict) { return Model(m); }, arg("memo"))
      .def(
          "remove_station",
          [](Model &m, const Ref &station) { m.remove_station(station_at(m, station)); },
          arg("station"),
          "Removes the station and its demands; the stations after it move up one\n"
          "index.  `station` is a name or an index.")
      .def(
          "remove_class", [](Model &m, const Ref &cls) { m.remove_class(class_at(m, cls)); },
          arg("cls"),
          "Removes the class and its demands; the classes after it move up one index.\n"
          "`cls` is a name or an index.")
      .def(
          "__eq__",
          [](const Model &a, const py::object &other) -> py::object {
            // NotImplemented, not False, lets Python ask the other operand and then fall back to
            // identity. A comparison with some other type therefore ends in False without an
            // error, unless that type knows better.
            if (!py::isinstance<Model>(other))
              return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            // Equality is that of the two JSON texts, so it covers what the model file holds, the
            // model's name included. Both texts are written out for each comparison, which costs
            // more than comparing fields.
            return py::bool_(model_text(a) == model_text(other.cast<const Model &>()));
          },
          py::is_operator(),
          "Whether the two models are the same in every part a model file holds.")
      .def("__repr__", &model_repr);
}

// The model as a model file of the method and tolerance given.
vorn::studio::ModelFile model_file_of(const Model &model, const std::string &method,
                              std::optional<double> tolerance) {
  // The method arrives as text and is turned into the enum first, so save, to_json and to_jmva
  // refuse an unknown name in the same way and before any output exists.
  return vorn::studio::to_model_file(model, vorn::method_from_name(method), tolerance);
}

void save_model(const Model &model, const std::filesystem::path &path, const std::string &method,
                std::optional<double> tolerance) {
  const std::string target = path.string();
  // A document of the model alone, its other two parts left empty. The path is passed to
  // document_text as well as to the writer, because its ending selects the format.
  const vorn::studio::Document document{model_file_of(model, method, tolerance), {}, {}};
  // The whole text is made before the writer is called, so a model that cannot be written in the
  // chosen format raises without the target being touched.
  vorn::studio::write_file_atomically(target, vorn::studio::document_text(document, target));
}

void bind_model_saving(py::class_<Model> &model) {
  using py::arg;
  model
      .def("save", &save_model, arg("path"), arg("method") = "AUTO",
           arg("tolerance") = py::none(),
           "Writes the model as a model file: .jmva for a path ending in .jmva, else\n"
           "JSON.  The file names `method` (\"AUTO\", \"EXACT\", \"RECAL\", \"APPROX\",\n"
           "\"LINEARIZER\", \"SCA\" or \"CL\") and, unless None, `tolerance`.  The file appears complete\n"
           "or not at all; a failed write leaves an earlier file as it was.")
      .def(
          "to_json",
          [](const Model &m, const std::string &method, std::optional<double> tolerance) {
            // Goes through model_file_of as save does, so the text names the same method and
            // tolerance as a saved file would.
            return vorn::studio::model_file_json(model_file_of(m, method, tolerance));
          },
          arg("method") = "AUTO", arg("tolerance") = py::none(),
          "The text of the model's JSON model file (see save).")
      .def(
          "to_jmva",
          [](const Model &m, const std::string &method, std::optional<double> tolerance) {
            // Makes the .jmva text whatever the file may later be called; only save looks at a
            // path.
            return vorn::studio::write_jmva(model_file_of(m, method, tolerance));
          },
          arg("method") = "AUTO", arg("tolerance") = py::none(),
          "The text of the model's .jmva file (see save).")
      // Through the JSON model file, which holds every part of a model, so
      // that a pickled model solves to the same figures to the last bit.
      .def(py::pickle(
          [](const Model &m) { return vorn::studio::model_file_json(vorn::studio::to_model_file(m)); },
          [](const std::string &text) {
            // Unpickling uses the parser that load_json uses, with this label where a file name
            // would stand in messages. Text that does not parse is refused, not turned into a
            // partial model.
            return vorn::studio::to_model(vorn::studio::parse_model(text, "<pickled model>"));
          }));
}

void bind_model(py::module_ &m) {
  // One class_ object is passed by reference to the four functions below, which all add to the
  // same Python type. They are separate only to group the methods.
  py::class_<Model> model(m, "Model",
                          "A queueing-network model built in code: stations, classes, and each\n"
                          "class's demand at the stations it visits.  Stations and classes are\n"
                          "named by their names or by the indexes the add_ methods return.");
  bind_model_building(model);
  bind_model_what_if(model);
  bind_model_queries(model);
  bind_model_saving(model);
}

// A Result as plain values that pickle (Python's floats are the doubles
// themselves), and back.
py::tuple result_state(const vorn::Result &r) {
  // The state is a tuple of twelve entries read back by position in result_of_state: 0 to 4 single
  // values, 5 and 6 the classes and stations, 7 to 10 the tables, 11 the approximations. A change
  // here needs the matching change there.
  py::list classes, stations;
  // A class becomes five values and so does a station, in the order in which result_of_state hands
  // them to the structs.
  for (const vorn::ClassResult &c : r.classes)
    classes.append(py::make_tuple(c.name, c.throughput, c.response_time, c.jobs, c.caution));
  for (const vorn::StationResult &k : r.stations)
    stations.append(py::make_tuple(k.name, k.utilization, k.queue_length, k.throughput,
                                   k.residence_time));
  // A table is stored as its two dimensions and one flat list of values. The dimensions are needed
  // to read it back, since six values could be 2 × 3 or 3 × 2.
  const auto table = [](const vorn::Table &t) {
    return py::make_tuple(t.classes, t.stations, t.values);
  };
  // The method goes by name, so the state does not depend on the numbering of the enum.
  return py::make_tuple(r.model, vorn::method_name(r.method), r.passes, r.tolerance_reached,
                        r.outer_iterations, classes, stations, table(r.utilization),
                        table(r.queue_length), table(r.residence_time), table(r.throughput),
                        r.approximations);
}

// The reverse of the table lambda in result_state.
vorn::Table table_of_state(const py::handle &state) {
  const auto t = state.cast<py::tuple>();
  vorn::Table table(t[0].cast<std::size_t>(), t[1].cast<std::size_t>());
  // Replaces the values the constructor made. From here on their number comes from the pickle and
  // no longer follows from the dimensions.
  table.values = t[2].cast<std::vector<double>>();
  // table_array allocates by the dimensions and copies all the values, so the two must agree: a 2
  // × 3 table needs exactly 6. A mismatch is refused here, before such a table can get into a
  // Result.
  if (table.values.size() != table.classes * table.stations)
    throw vorn::Error("a pickled result whose tables do not fit their shape");
  return table;
}

// Starts from an empty Result and fills it entry by entry. A value of the wrong type fails its
// cast, and the Result under construction is dropped.
vorn::Result result_of_state(const py::tuple &t) {
  vorn::Result r;
  r.model = t[0].cast<std::string>();
  r.method = vorn::method_from_name(t[1].cast<std::string>());
  r.passes = t[2].cast<long>();
  r.tolerance_reached = t[3].cast<double>();
  r.outer_iterations = t[4].cast<long>();
  for (const auto &c : t[5].cast<py::list>()) {
    const auto f = c.cast<py::tuple>();
    // The braces fill the struct by position: name, throughput, response time, jobs, caution.
    // Three neighbouring fields are doubles, so a swap would compile without complaint.
    r.classes.push_back({f[0].cast<std::string>(), f[1].cast<double>(), f[2].cast<double>(),
                         f[3].cast<double>(), f[4].cast<std::string>()});
  }
  for (const auto &k : t[6].cast<py::list>()) {
    const auto f = k.cast<py::tuple>();
    // By position again: name, utilization, queue length, throughput, residence time. Throughput
    // comes before residence time here, while the tables below have them the other way round.
    r.stations.push_back({f[0].cast<std::string>(), f[1].cast<double>(), f[2].cast<double>(),
                          f[3].cast<double>(), f[4].cast<double>()});
  }
  // Entries 7 to 10, in the order in which result_state lists its tables.
  r.utilization = table_of_state(t[7]);
  r.queue_length = table_of_state(t[8]);
  r.residence_time = table_of_state(t[9]);
  r.throughput = table_of_state(t[10]);
  r.approximations = t[11].cast<std::vector<std::string>>();
  return r;
}

void bind_results(py::module_ &m) {
  // The totals of a class over the stations; the split by station is in RawResult's tables.
  py::class_<vorn::ClassResult>(m, "ClassResult", "One class's figures of a RawResult.")
      .def_readonly("name", &vorn::ClassResult::name, "The class's name.")
      .def_readonly("throughput", &vorn::ClassResult::throughput, "Jobs per time unit.")
      .def_readonly("response_time", &vorn::ClassResult::response_time,
                    "Time in the stations per job, think time excluded.")
      .def_readonly("jobs", &vorn::ClassResult::jobs,
                    "Mean number of jobs in the stations, thinking ones excluded.")
      .def_readonly("caution", &vorn::ClassResult::caution,
                    "Why the method is known to miss this class's figures badly, in one\n"
                    "line; empty when it is not.");
  py::class_<vorn::StationResult>(m, "StationResult",
                                  "One station's figures of a RawResult, all classes.")
      .def_readonly("name", &vorn::StationResult::name, "The station's name.")
      .def_readonly("utilization", &vorn::StationResult::utilization,
                    "Utilization (per server at a multi-server station).")
      .def_readonly("queue_length", &vorn::StationResult::queue_length, "Mean jobs there.")
      .def_readonly("throughput", &vorn::StationResult::throughput, "Visits per time unit.")
      .def_readonly("residence_time", &vorn::StationResult::residence_time,
                    "queue_length / the classes' throughput (Little's law).");
  // The four table properties call table_array, so each access makes a new numpy array. Writing
  // into one does not change the result, and a loop does better to fetch the array once.
  py::class_<vorn::Result>(m, "RawResult",
                           "The engine's result, which vorn.Result arranges by name.")
      .def_readonly("model", &vorn::Result::model, "The model's name.")
      .def_property_readonly(
          "method", [](const vorn::Result &r) { return vorn::method_name(r.method); },
          "The method that produced the figures (never AUTO).")
      .def_readonly("passes", &vorn::Result::passes, "An approximate method's passes (0 else).")
      .def_readonly("tolerance_reached", &vorn::Result::tolerance_reached,
                    "An approximate method's last largest relative change.")
      .def_readonly("outer_iterations", &vorn::Result::outer_iterations,
                    "Linearizer's rounds, each a core solve at N and every N - e_c (0 else).")
      .def_readonly("classes", &vorn::Result::classes, "The ClassResult of each class.")
      .def_readonly("stations", &vorn::Result::stations, "The StationResult of each station.")
      .def_readonly("approximations", &vorn::Result::approximations,
                    "What in the figures is approximate beyond the method, one line each\n"
                    "(a multi-server station whose classes differ in service time there,\n"
                    "by Seidmann's approximation); empty when nothing is.")
      .def_readonly("notes", &vorn::Result::notes,
                    "What the solve did other than asked, one line each (a priority\n"
                    "method on a model without a priority station); empty when none.")
      .def_property_readonly(
          "utilization", [](const vorn::Result &r) { return table_array(r.utilization); },
          "classes x stations utilization.")
      .def_property_readonly(
          "queue_length", [](const vorn::Result &r) { return table_array(r.queue_length); },
          "classes x stations mean jobs.")
      .def_property_readonly(
          "residence_time", [](const vorn::Result &r) { return table_array(r.residence_time); },
          "classes x stations time per job, visits included.")
      .def_property_readonly(
          "throughput", [](const vorn::Result &r) { return table_array(r.throughput); },
          "classes x stations visits per time unit.")
      .def(py::pickle(&result_state, &result_of_state));
}

// A figure as a repr shows it, here and in the package's reprs (_figure):
// five significant digits.
std::string short_figure(double value) { return vorn::significant_digits(value, 5); }

// A count held in a double: every digit while there are at most 15.
std::string count_figure(double value) { return vorn::significant_digits(value, 15); }

// "X in [lower, upper], R in [lower, upper]", then N* for a closed class or
// the saturation rate for an open one (the only one of the two that is
// finite for it).
std::string bounds_repr(const vorn::ClassBounds &b) {
  // Lower bounds come before upper ones, each pair as an interval. The figures are rounded to five
  // digits, so the text is for reading; the fields have the full doubles.
  std::string text = "<vorn.ClassBounds '" + b.name + "': X in [" +
                     short_figure(b.throughput_lower) + ", " + short_figure(b.throughput_upper) +
                     "], R in [" + short_figure(b.response_lower) + ", " +
                     short_figure(b.response_upper) + "], ";
  // An open class has 0 here, which makes this the test for a closed one. With a total demand of
  // 2, a think time of 8 and a largest demand of 0.5, N* is (2 + 8) / 0.5 = 20.
  if (b.optimal_population > 0)
    text += "N*=" + short_figure(b.optimal_population);
  else
    text += "saturation rate " + short_figure(b.saturation_rate);
  return text + ">";
}

void bind_bounds(py::module_ &m) {
  // Fields that do not apply to a class's kind still hold a number, 0 or infinity, so test the
  // kind before using them in arithmetic.
  py::class_<vorn::ClassBounds>(
      m, "ClassBounds",
      "One class's bounds.  Closed classes: the asymptotic bounds at the class's own\n"
      "population, tightened by the balanced job bounds when it is the model's only\n"
      "class and every station is a queue or a delay.  Open classes: throughput up to\n"
      "the saturation rate, response time from the total demand up.")
      .def_readonly("name", &vorn::ClassBounds::name, "The class's name.")
      .def_readonly("max_demand", &vorn::ClassBounds::max_demand,
                    "The largest demand at a station that can saturate (per server).")
      .def_readonly("total_demand", &vorn::ClassBounds::total_demand,
                    "The sum of the demands, delay stations included.")
      .def_readonly("throughput_upper", &vorn::ClassBounds::throughput_upper,
                    "Upper bound on throughput (an open class's saturation rate).")
      .def_readonly("throughput_lower", &vorn::ClassBounds::throughput_lower,
                    "Lower bound on throughput.")
      .def_readonly("response_lower", &vorn::ClassBounds::response_lower,
                    "Lower bound on response time.")
      .def_readonly("response_upper", &vorn::ClassBounds::response_upper,
                    "Upper bound on response time (infinite for an open class).")
      .def_readonly("optimal_population", &vorn::ClassBounds::optimal_population,
                    "N* = (D + Z) / Dmax, a closed class's knee (0 for an open class).")
      .def_readonly("saturation_rate", &vorn::ClassBounds::saturation_rate,
                    "The arrival rate at which an open class saturates the busiest station\n"
                    "(infinite for a closed class).")
      .def("__repr__", &bounds_repr);
  // Exported so that the Python layer rounds its figures with the same function as bounds_repr,
  // not with a second rule that could drift from it.
  m.def("_figure", &short_figure, py::arg("value"), "A figure as the reprs show it.");
  m.def(
      "bounds",
      [](const Model &model, bool idle_classes_absent) {
        // Only the idle-class rule is set; the other options stay at their defaults. The call
        // keeps the GIL throughout.
        vorn::Options options;
        options.idle_classes_absent = idle_classes_absent;
        return vorn::bounds(model, options);
      },
      py::arg("model"), py::arg("idle_classes_absent") = false,
      "Each class's ClassBounds, in class order.");
  // The counts are doubles, because they grow as a product over the classes and can exceed the
  // range of an integer. Two closed classes of 2 and 3 jobs already span (2 + 1) × (3 + 1) = 12
  // population vectors.
  py::class_<vorn::ExactCost>(m, "ExactCost", "What an exact solution would take.")
      .def_readonly("vectors", &vorn::ExactCost::vectors,
                    "Population vectors of the closed classes' lattice.")
      .def_readonly("bytes", &vorn::ExactCost::bytes, "Bytes the exact solver would allocate.")
      .def_readonly("steps", &vorn::ExactCost::steps,
                    "Steps of its recursion, which the work budget bounds.")
      .def("__repr__", [](const vorn::ExactCost &cost) {
        // Like counted, but for a double. count_figure keeps up to 15 digits, which a double holds
        // exactly for whole numbers, so a count below that length is shown in full.
        const auto plural = [](double n, const char *one, const char *many) {
          return count_figure(n).append(" ").append(n == 1 ? one : many);
        };
        return "<vorn.ExactCost: " + plural(cost.vectors, "vector", "vectors") + ", " +
               plural(cost.bytes, "byte", "bytes") + ", " + plural(cost.steps, "step", "steps") +
               ">";
      });
  // Takes the model only: neither a memory nor a work budget is applied, so the cost can be asked
  // for even where a solve would be refused.
  m.def("exact_cost", &vorn::exact_cost, py::arg("model"),
        "The ExactCost of solving the model's closed classes exactly, without solving.");
  // Returns the same type, so the two costs can be compared field by field, bearing in mind that
  // `vectors` counts different things.
  m.def("recal_cost", &vorn::recal_cost, py::arg("model"),
        "The same for RECAL, its vectors the normalizing constants it holds at once.");
}

void bind_solve(py::module_ &m) {
  m.def(
      "solve",
      [](const Model &model, const std::string &method, std::optional<double> tolerance,
         std::optional<long> max_passes, std::optional<std::uint64_t> memory_budget,
         bool idle_classes_absent, std::optional<std::uint64_t> work_budget) {
        // The options are built before solve_released starts, so an unknown method name is refused
        // before the model is copied or the GIL released.
        return solve_released(model, solve_options(method, tolerance, max_passes, memory_budget,
                                                   idle_classes_absent, work_budget));
      },
      py::arg("model"), py::arg("method") = "AUTO", py::arg("tolerance") = py::none(),
      py::arg("max_passes") = py::none(), py::arg("memory_budget") = py::none(),
      py::arg("idle_classes_absent") = false, py::arg("work_budget") = py::none(),
      "Solves the model (the engine's defaults for what is None) into a RawResult,\n"
      "with the GIL released; Ctrl-C raises KeyboardInterrupt.");
}

// vorn.size and vorn.headroom: the question's parts as structured values
// (or the command's texts, where the caller gave texts), the answer as the
// command's JSON report.
vorn::studio::Study capacity_study(const Model &model, const std::string &method,
                           std::optional<double> tolerance, bool idle_classes_absent) {
  // The empty optionals stand for max_passes, memory_budget and work_budget, which these questions
  // do not offer; solve_options leaves the engine's defaults for them.
  return python_study(model, solve_options(method, tolerance, std::nullopt, std::nullopt,
                                           idle_classes_absent, std::nullopt));
}
// {"targets": [...], "servers": [(station, from, to, cost)], "servers_texts":
// [...], "speeds": [(station, scales, costs)], "speed_texts": [...],
// "growth": (cls, from, to, step) or None, "growth_text": ..., "growth_step": ...}
vorn::studio::SizeRequest size_request(const py::dict &r) {
  // Both size and size_meets read their request here. The same dict therefore gives the same
  // question in each, which the option indexes in a configuration depend on.
  vorn::studio::SizeRequest request;
  request.targets = r["targets"].cast<std::vector<std::string>>();
  request.servers_texts = r["servers_texts"].cast<std::vector<std::string>>();
  // The items are generic Python handles, so they are indexed with a Python integer object. The
  // order is station, from, to, cost, and the server counts travel as doubles.
  for (const auto &s : r["servers"])
    request.servers.push_back({s[py::int_(0)].cast<std::string>(), s[py::int_(1)].cast<double>(),
                               s[py::int_(2)].cast<double>(), s[py::int_(3)].cast<double>()});
  request.speed_texts = r["speed_texts"].cast<std::vector<std::string>>();
  // Each entry is a station with two lists, first the scales and then the costs.
  for (const auto &s : r["speeds"])
    request.speeds.push_back({s[py::int_(0)].cast<std::string>(),
                              s[py::int_(1)].cast<std::vector<double>>(),
                              s[py::int_(2)].cast<std::vector<double>>()});
  request.growth_text = r["growth_text"].cast<std::string>();
  request.growth_step = r["growth_step"].cast<std::optional<double>>();
  // None leaves the growth unset, as opposed to a range of zero width. In the tuple only the step
  // may be None; growth_step above is a separate field, read whether or not a range is given.
  if (!r["growth"].is_none()) {
    const py::tuple g = r["growth"].cast<py::tuple>();
    request.growth = vorn::studio::GrowthRange{g[0].cast<std::string>(), g[1].cast<double>(),
                                       g[2].cast<double>(), g[3].cast<std::optional<double>>()};
  }
  return request;
}

void bind_capacity(py::module_ &m) {
  using py::arg;
  m.def(
      "size",
      [](const Model &model, const py::dict &request, const std::string &method,
         std::optional<double> tolerance, bool idle_classes_absent, py::object spread) {
        // The dict is turned into C++ values while the GIL is held. Once it is released, ask_size
        // works on these and touches no Python object except through `spread`.
        vorn::studio::SizeRequest r = size_request(request);
        // A copy, as solve_released takes one.
        const vorn::studio::Study study = capacity_study(model, method, tolerance, idle_classes_absent);
        // Without `spread` the batch function stays unset. With it, batches of configurations go
        // to Python, for instance to be answered by size_meets in other processes.
        if (!spread.is_none())
          r.batch = [&spread](const std::vector<vorn::studio::Levels> &configurations) {
            // ask_size runs with the GIL released, so it must be taken before the call and held
            // until the answer has become a C++ vector. An exception raised in `spread` leaves
            // here as a C++ exception. Capturing `spread` by reference is sound because the batch
            // is used only during this call.
            py::gil_scoped_acquire gil;
            return spread(configurations).cast<std::vector<bool>>();
          };
        // Declared outside the block so that it survives it. The block ends as soon as the work is
        // done, which takes the GIL back before the Python tuple is made below.
        vorn::studio::SizeAnswer answer;
        {
          py::gil_scoped_release release;
          answer = vorn::studio::ask_size(study, r);
        }
        std::ostringstream text;
        // The text and the JSON are both written from the one answer, so they agree and the search
        // runs once.
        vorn::studio::write_sizing(text, study.model, answer.question, answer.answer, vorn::studio::Format::kText);
        return py::make_tuple(vorn::studio::sizing_json(study.model, answer.question, answer.answer).dump(),
                              text.str());
      },
      arg("model"), arg("request"), arg("method"), arg("tolerance"),
      arg("idle_classes_absent") = false, arg("spread") = py::none(),
      "The least-cost configuration meeting every target, as vorn size's JSON report and its text; "
      "spread(configurations), when given, answers size_meets for a batch of them.");
  m.def(
      "size_meets",
      [](const Model &model, const py::dict &request, const std::string &method,
         std::optional<double> tolerance, bool idle_classes_absent,
         const std::vector<vorn::studio::Levels> &configurations) {
        // Builds the study and the question again from plain arguments, so the call needs nothing
        // from an earlier size call and can run in another process. The request must be the one
        // the configurations were made for, as an index counts the options of its dimensions.
        const vorn::studio::Study study = capacity_study(model, method, tolerance, idle_classes_absent);
        const vorn::studio::SizingQuestion q = vorn::studio::question_of(study, size_request(request));
        // Held to the end of the lambda. The vector is complete before the guard gives the GIL
        // back, and pybind11 converts it to a Python list only after that.
        py::gil_scoped_release release;
        return vorn::studio::configurations_meet(study.model, q, configurations);
      },
      arg("model"), arg("request"), arg("method"), arg("tolerance"), arg("idle_classes_absent"),
      arg("configurations"),
      "Whether each configuration (an option index per dimension) meets every target.");
  m.def(
      "headroom",
      [](const Model &model, const std::vector<std::string> &targets,
         std::optional<std::string> cls, double resolution, const std::string &method,
         std::optional<double> tolerance, bool idle_classes_absent) {
        const vorn::studio::Study study = capacity_study(model, method, tolerance, idle_classes_absent);
        // A missing class goes on as an empty text. The last entry is the keyword by which
        // messages refer to it.
        const vorn::studio::HeadroomRequest request{targets, cls.value_or(""), resolution, "cls="};
        vorn::studio::HeadroomReply reply;
        {
          // Arguments have been converted and the study built by now, so the search needs no
          // Python object. The GIL returns at the closing brace, before the reports are made.
          py::gil_scoped_release release;
          reply = vorn::studio::ask_headroom(study, request);
        }
        std::ostringstream text;
        vorn::studio::write_headroom(text, reply.question, reply.answer, vorn::studio::Format::kText);
        return py::make_tuple(vorn::studio::headroom_json(reply.question, reply.answer).dump(), text.str());
      },
      arg("model"), arg("targets"), arg("cls"), arg("resolution"), arg("method"), arg("tolerance"),
      arg("idle_classes_absent") = false,
      "The largest load meeting every target, as vorn headroom's JSON report and its text.");
}

// vorn.compare and the method keywords: the study's method chosen as the
// command's --method does, and the methods compared.
void bind_methods(py::module_ &m) {
  using py::arg;
  // Lets messages written in Python quote a name exactly as the engine does, with no second set of
  // quoting rules.
  m.def("quoted_name", [](const std::string &name) { return vorn::quoted_name(name); },
        arg("name"), "A station's or class's name quoted as every message of vorn quotes it.");
  m.def(
      "choose_method",
      [](const Model &model, const std::string &held, std::optional<double> held_tolerance,
         const std::string &method, std::optional<double> tolerance) {
        // The study starts with the method and tolerance the model holds; the ones asked for are
        // laid over them below. It is not const because choose_method changes its options.
        vorn::studio::Study study = python_study(
            model, solve_options(held, held_tolerance, std::nullopt, std::nullopt, false,
                                 std::nullopt));
        study.source = "";  // the refusal names the method, not where the model came from
        vorn::studio::choose_method(study, {method, tolerance, "method=", "tolerance="});
        // Read back from the study, so this is the outcome of the choice: a method or tolerance
        // that was not replaced comes back as the study had it.
        return py::make_tuple(vorn::method_name(study.options.method), study.options.tolerance);
      },
      arg("model"), arg("held"), arg("held_tolerance"), arg("method"), arg("tolerance"),
      "The method and tolerance asked for in place of the held ones, checked against\n"
      "the model: (method name, tolerance).");
  m.def(
      "compare",
      [](const Model &model, const std::vector<std::string> &methods,
         std::optional<double> tolerance, const std::string &held,
         std::optional<double> held_tolerance, std::optional<long> max_passes,
         std::optional<std::uint64_t> memory_budget, std::optional<std::uint64_t> work_budget,
         bool idle_classes_absent) {
        // Unlike capacity_study this passes on the pass limit and both budgets, so the runs are
        // bound by the limits the caller set.
        vorn::studio::Study study = python_study(
            model, solve_options(held, held_tolerance, max_passes, memory_budget,
                                 idle_classes_absent, work_budget));
        const vorn::studio::CompareRequest request{methods, "methods=", tolerance, "tolerance="};
        // released() puts the interruption check into study.options, the same object ask_compare
        // reads, so Ctrl-C can end the comparison while a method is still running.
        vorn::studio::MethodComparison comparison = released(study.options, [&] {
          return vorn::studio::ask_compare(study, request);
        });
        std::ostringstream text;
        vorn::studio::write_comparison(text, comparison, vorn::studio::Format::kText);
        py::list runs;
        // A method without a result leaves None in its place, so entry i of the list belongs to
        // run i of the comparison.
        for (const vorn::studio::MethodRun &run : comparison.runs)
          runs.append(run.result ? py::cast(*run.result) : py::none());
        return py::make_tuple(vorn::studio::comparison_json(comparison).dump(), text.str(), runs);
      },
      arg("model"), arg("methods"), arg("tolerance"), arg("held"), arg("held_tolerance"),
      arg("max_passes"), arg("memory_budget"), arg("work_budget"), arg("idle_classes_absent"),
      "The model solved by each method (every one that applies when none is named): the\n"
      "comparison's JSON report, its text, and each run's RawResult or None.");
}

void bind_model_files(py::module_ &m) {
  m.def(
      "load_json",
      [](const std::string &text, const std::string &name) {
        // Shares loaded_model with load_file, so both give the same five entries. Only the source
        // differs: here a text, with a name to use in messages.
        return loaded_model(vorn::studio::parse_model(text, name));
      },
      py::arg("text"), py::arg("name"),
      "The JSON model file's text read (`name` stands for its file name in messages),\n"
      "as (Model, method name, tolerance or None, JMT's rules, warning).");
  m.def(
      "load_file",
      [](const std::string &path) { return loaded_model(vorn::studio::read_model_document(path)); },
      py::arg("path"),
      "The model file at `path` (JSON, or .jmva by the extension), as (Model, method\n"
      "name, tolerance or None, JMT's rules for a .jmva file, the warning they give).");
}

// vorn.calibrate: the command's calibration of CSV text (a file's, or a
// data frame written as CSV), its answer kept for the report, the chart
// and the model; a refusal of the data is a ModelError.
void bind_calibration(py::module_ &m) {
  using py::arg;
  // The answer stays in C++ behind this type, so the report, the chart and the model can be asked
  // for in any order without calibrating again.
  py::class_<vorn::studio::CalibrationAnswer>(m, "CalibrationAnswer",
                                      "Demands calibrated from measurements, and their check.")
      .def(
          "report",
          [](const vorn::studio::CalibrationAnswer &a, const std::string &format) {
            // Built once, at the first call, and shared by later ones.
            static const std::map<std::string, vorn::studio::Format> formats{
                {"text", vorn::studio::Format::kText}, {"csv", vorn::studio::Format::kCsv},
                {"json", vorn::studio::Format::kJson}};
            const auto found = formats.find(format);
            // Tested before a stream is opened. The refusal is a vorn::Error, so Python sees
            // ModelError.
            if (found == formats.end())
              throw vorn::Error("format=: text, csv or json, not \"" + format + "\"");
            std::ostringstream out;
            vorn::studio::write_calibration(out, a.report(), found->second);
            return vorn::studio::complete_text(out);
          },
          arg("format") = "json", "The report as vorn calibrate writes it.")
      .def(
          "svg",
          [](const vorn::studio::CalibrationAnswer &a) -> std::optional<std::string> {
            // Without validation there is nothing to draw. The empty optional becomes None, so a
            // caller must test the result before writing it to a file.
            if (!a.validation) return std::nullopt;
            return vorn::studio::calibration_svg(a.report());
          },
          "The validation chart, or None without validation.")
      .def(
          "model_json", [](const vorn::studio::CalibrationAnswer &a) { return vorn::studio::model_file_json(a.model); },
          "The calibrated model as a JSON model file.");
  m.def(
      "calibrate",
      [](const std::string &text, const std::string &source, std::size_t first_row,
         const std::vector<std::string> &stations, const std::vector<std::string> &classes,
         bool background, std::size_t resamples, std::uint64_t seed, double confidence,
         bool validate, double threshold, unsigned jobs, const std::string &name) {
        vorn::studio::CalibrationRequest request;
        request.selection = {stations, classes};
        // Filled by position, so the order must follow the struct: background, resamples, seed,
        // confidence, jobs. `jobs` is passed a second time for the validation.
        request.estimation = {background, resamples, seed, confidence, jobs};
        // The reset makes validate=False mean no validation whether or not a new request starts
        // with one.
        if (validate) request.validation = vorn::studio::ValidationOptions{threshold, jobs};
        else request.validation.reset();
        request.model_name = name;
        // The arguments are C++ copies by now, so the calibration needs no Python object. If it
        // throws, the guard takes the GIL back while the stack unwinds, before the exception is
        // translated.
        py::gil_scoped_release release;
        try {
          // Returned through a unique_ptr, which hands the answer itself to Python without copying
          // it.
          return std::make_unique<vorn::studio::CalibrationAnswer>(
              vorn::studio::calibrate(text, source, request, {first_row}));
        } catch (const vorn::studio::CalibrationError &e) {
          // The translator in bind_errors turns vorn::Error into ModelError. Throwing the message
          // again as that type gives a calibration refusal the same Python exception as the
          // others.
          throw vorn::Error(e.what());
        }
      },
      arg("text"), arg("source"), arg("first_row"), arg("stations"), arg("classes"),
      arg("background"), arg("resamples"), arg("seed"), arg("confidence"), arg("validate"),
      arg("threshold"), arg("jobs"), arg("name"),
      "Calibrates the measurements in the CSV text; `first_row` numbers the first interval "
      "in messages.");
  m.def(
      "defaults",
      [] {
        // The values are read from default-constructed structs, so the defaults shown in Python
        // follow the C++ ones and no number is written down twice.
        const vorn::studio::EstimationOptions estimation;
        py::dict d;
        d["resolution"] = vorn::studio::HeadroomRequest{}.resolution;
        d["resamples"] = estimation.resamples;
        d["seed"] = estimation.seed;
        d["confidence"] = estimation.confidence;
        d["threshold"] = vorn::studio::ValidationOptions{}.threshold;
        return d;
      },
      "The studio's defaults that the keywords of headroom and calibrate show.");
}

}  // namespace

void bind_explorer(py::module_ &m) {
  m.def(
      "write_explorer",
      [](const std::string &model_json, const std::filesystem::path &path) {
        // The page is built completely before the write starts, so model text that cannot be made
        // into a page leaves an existing file alone.
        vorn::studio::write_file_atomically(path.string(), vorn::explorer_page(model_json));
      },
      py::arg("model_json"), py::arg("path"),
      "Writes the explorer page of the model file's JSON text to `path`.");
  m.def(
      "write_text_atomically",
      [](const std::filesystem::path &path, const std::string &text) {
        // The same writer as for models and explorer pages, offered to Python for any text.
        vorn::studio::write_file_atomically(path.string(), text);
      },
      py::arg("path"), py::arg("text"), "Writes the text to `path`, complete or not at all.");
  m.def(
      "explorer_page",
      [](const std::string &model_json, bool jmt_rules) {
        // Returns the page as a string for callers that show it without a file.
        return vorn::explorer_page(model_json, jmt_rules);
      },
      py::arg("model_json"), py::arg("jmt_rules") = false,
      "The explorer page of the model file's JSON text, one HTML document; with `jmt_rules`,\n"
      "of a model read from a .jmva file, solved by JMT's rules as the file is.");
}

// The first argument must equal the name of the compiled file without its suffix: importing _vorn
// looks for the function PyInit__vorn, which this macro defines.
PYBIND11_MODULE(_vorn, m) {
  m.doc() = "libvorn's general queueing-network engine (compiled part of the vorn package)";
  m.attr("__version__") = VORN_VERSION;
  // The order matters in places. The enums must be registered before bind_model, because of
  // add_queue's default argument, and types registered before the functions that use them appear
  // under their Python names in the generated signatures.
  bind_errors(m);
  bind_enums(m);
  bind_model_parts(m);
  bind_model(m);
  bind_results(m);
  bind_bounds(m);
  bind_solve(m);
  bind_model_files(m);
  vorn_python::bind_sweep(m);
  bind_explorer(m);
  bind_capacity(m);
  bind_calibration(m);
  bind_methods(m);
}
