// vorn_module.cpp - the compiled half of the Python module `vorn`: the
// engine's Model, Result and bounds as Python types, model files read and
// translated by the vorn command's own reader, and the sweep core.  Every
// refusal becomes vorn.ModelError (a ValueError); solving and sweeping run
// with the GIL released.  The package layer (vorn/__init__.py) turns the
// results into dicts keyed by names, numpy arrays and data frames.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "file_model.h"
#include "io.h"
#include "jmva.h"
#include "jmva_solve.h"
#include "model_file.h"
#include "sweep.h"
#include "sweep_request.h"
#include "vorn_engine.h"

namespace py = pybind11;

namespace {

using vorn::Discipline;
using vorn::Model;

constexpr std::array<std::pair<const char *, Discipline>, 3> kDisciplines{{
    {"FCFS", Discipline::FCFS}, {"PS", Discipline::PS}, {"LCFS_PR", Discipline::LCFS_PR}}};

Discipline discipline_from_name(const std::string &name) {
  for (const auto &[spelling, discipline] : kDisciplines)
    if (name == spelling) return discipline;
  throw vorn::Error("unknown discipline '" + name + "' (FCFS, PS or LCFS_PR)");
}

// A classes × stations table as a fresh numpy array of that shape.
py::array_t<double> table_array(const vorn::Table &table) {
  py::array_t<double> array({table.classes, table.stations});
  std::copy(table.values.begin(), table.values.end(), array.mutable_data());
  return array;
}

vorn::Options solve_options(const std::string &method, std::optional<double> tolerance,
                            std::optional<long> max_passes,
                            std::optional<std::uint64_t> memory_budget) {
  vorn::Options options;
  options.method = vorn::method_from_name(method);
  if (tolerance) options.tolerance = *tolerance;
  if (max_passes) options.max_passes = *max_passes;
  if (memory_budget) options.memory_budget = *memory_budget;
  return options;
}

// One figure of every row as a fresh numpy array: rows × `width` for a
// per-class or per-station figure.
template <typename Field>
py::array_t<double> row_table(const std::vector<vorn::SweepRow> &rows, std::size_t width,
                              Field field) {
  py::array_t<double> array({rows.size(), width});
  double *out = array.mutable_data();
  for (const vorn::SweepRow &row : rows) {
    const std::vector<double> &values = row.*field;
    if (values.size() != width) throw std::logic_error("a sweep row of the wrong width");
    out = std::copy(values.begin(), values.end(), out);
  }
  return array;
}

template <typename Field>
py::array_t<double> row_bounds(const std::vector<vorn::SweepRow> &rows, Field field) {
  py::array_t<double> array(rows.size());
  double *out = array.mutable_data();
  for (const vorn::SweepRow &row : rows)
    *out++ = row.bounds ? (*row.bounds).*field : std::numeric_limits<double>::quiet_NaN();
  return array;
}

// A sweep's rows as numpy arrays in value order (rows × classes, rows ×
// stations), each refusal's message ("" for a solved row), and the bounds
// of the bounded class (None when the sweep follows none).
py::dict sweep_arrays(const vorn::Sweep &sweep) {
  const std::vector<vorn::SweepRow> &rows = sweep.rows;
  const std::size_t C = sweep.model.class_count(), K = sweep.model.station_count();
  py::array_t<double> values(rows.size());
  std::vector<std::string> refusals;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    values.mutable_data()[i] = rows[i].value;
    refusals.push_back(rows[i].refusal);
  }
  py::dict out;
  out["parameter"] = vorn::parameter_name(sweep.what_if.parameter);
  out["values"] = values;
  out["refusals"] = refusals;
  out["throughput"] = row_table(rows, C, &vorn::SweepRow::throughput);
  out["response_time"] = row_table(rows, C, &vorn::SweepRow::response_time);
  out["jobs"] = row_table(rows, C, &vorn::SweepRow::jobs);
  out["utilization"] = row_table(rows, K, &vorn::SweepRow::utilization);
  out["queue_length"] = row_table(rows, K, &vorn::SweepRow::queue_length);
  if (sweep.bounded_class) {
    py::dict bounds;
    bounds["class"] = sweep.model.classes()[*sweep.bounded_class].name;
    bounds["throughput_upper"] = row_bounds(rows, &vorn::RowBounds::throughput_upper);
    bounds["throughput_lower"] = row_bounds(rows, &vorn::RowBounds::throughput_lower);
    bounds["response_lower"] = row_bounds(rows, &vorn::RowBounds::response_lower);
    bounds["response_upper"] = row_bounds(rows, &vorn::RowBounds::response_upper);
    bounds["optimal_population"] = row_bounds(rows, &vorn::RowBounds::optimal_population);
    out["bounds"] = bounds;
  } else {
    out["bounds"] = py::none();
  }
  return out;
}

// Solves a copy of the model, so that other Python threads may go on
// changing the original while this one runs without the GIL.
vorn::Result solve_released(const Model &model, const vorn::Options &options) {
  Model copy = model;
  py::gil_scoped_release release;
  return vorn::solve(copy, options);
}

std::string model_repr(const Model &model) {
  return "<vorn.Model '" + model.name() + "': " + std::to_string(model.station_count()) +
         " stations, " + std::to_string(model.class_count()) + " classes>";
}

// A model file's model with the method and tolerance it names, as
// (Model, method name, tolerance or None).
py::tuple loaded_model(const vorn::ModelFile &document) {
  const vorn::Options options = vorn::options_of(document);
  return py::make_tuple(vorn::to_model(document), vorn::method_name(options.method),
                        document.tolerance ? py::cast(*document.tolerance) : py::none());
}

void bind_errors(py::module_ &m) {
  static py::exception<vorn::Error> model_error(m, "ModelError", PyExc_ValueError);
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const vorn::Error &error) {
      PyErr_SetString(model_error.ptr(), error.what());
    } catch (const vorn::ModelError &error) {
      PyErr_SetString(model_error.ptr(), error.what());
    } catch (const vorn::IoError &error) {
      PyErr_SetString(model_error.ptr(), error.what());
    } catch (const vorn::SweepError &error) {
      PyErr_SetString(model_error.ptr(), error.what());
    }
  });
}

void bind_enums(py::module_ &m) {
  py::enum_<vorn::StationKind>(m, "StationKind")
      .value("Queue", vorn::StationKind::Queue)
      .value("Delay", vorn::StationKind::Delay)
      .value("MultiServer", vorn::StationKind::MultiServer)
      .value("LoadDependent", vorn::StationKind::LoadDependent);
  py::enum_<Discipline>(m, "Discipline")
      .value("FCFS", Discipline::FCFS)
      .value("PS", Discipline::PS)
      .value("LCFS_PR", Discipline::LCFS_PR);
  py::enum_<vorn::ClassKind>(m, "ClassKind")
      .value("Closed", vorn::ClassKind::Closed)
      .value("Open", vorn::ClassKind::Open);
}

void bind_model_parts(py::module_ &m) {
  py::class_<vorn::Station>(m, "Station")
      .def_readonly("name", &vorn::Station::name)
      .def_readonly("kind", &vorn::Station::kind)
      .def_readonly("discipline", &vorn::Station::discipline)
      .def_readonly("servers", &vorn::Station::servers)
      .def_readonly("rates", &vorn::Station::rates)
      .def("__repr__", [](const vorn::Station &s) { return "<vorn.Station '" + s.name + "'>"; });
  py::class_<vorn::Class>(m, "Class")
      .def_readonly("name", &vorn::Class::name)
      .def_readonly("kind", &vorn::Class::kind)
      .def_readonly("population", &vorn::Class::population)
      .def_readonly("think_time", &vorn::Class::think_time)
      .def_readonly("arrival_rate", &vorn::Class::arrival_rate)
      .def("__repr__", [](const vorn::Class &c) { return "<vorn.Class '" + c.name + "'>"; });
}

void bind_model(py::module_ &m) {
  using py::arg;
  using Index = std::size_t;
  using Name = const std::string &;
  py::class_<Model>(m, "Model")
      .def(py::init<std::string>(), arg("name") = std::string())
      .def_property("name", &Model::name, &Model::set_name)
      .def("add_queue", &Model::add_queue, arg("name"), arg("discipline") = Discipline::FCFS)
      .def(
          "add_queue",
          [](Model &model, std::string name, Name discipline) {
            return model.add_queue(std::move(name), discipline_from_name(discipline));
          },
          arg("name"), arg("discipline"))
      .def("add_delay", &Model::add_delay, arg("name"))
      .def("add_multiserver", &Model::add_multiserver, arg("name"), arg("servers"))
      .def("add_load_dependent", &Model::add_load_dependent, arg("name"), arg("rates"))
      .def("add_closed", &Model::add_closed, arg("name"), arg("population"),
           arg("think_time") = 0.0)
      .def("add_open", &Model::add_open, arg("name"), arg("arrival_rate"))
      .def("set_demand", py::overload_cast<Name, Name, double>(&Model::set_demand),
           arg("station"), arg("cls"), arg("demand"))
      .def("set_demand", py::overload_cast<Index, Index, double>(&Model::set_demand),
           arg("station"), arg("cls"), arg("demand"))
      .def("set_visits", py::overload_cast<Name, Name, double, double>(&Model::set_visits),
           arg("station"), arg("cls"), arg("visits"), arg("service_time"))
      .def("set_visits", py::overload_cast<Index, Index, double, double>(&Model::set_visits),
           arg("station"), arg("cls"), arg("visits"), arg("service_time"))
      .def("set_population", &Model::set_population, arg("cls"), arg("population"))
      .def("set_think_time", &Model::set_think_time, arg("cls"), arg("think_time"))
      .def("set_arrival_rate", &Model::set_arrival_rate, arg("cls"), arg("arrival_rate"))
      .def("set_servers", &Model::set_servers, arg("station"), arg("servers"))
      .def("set_rates", &Model::set_rates, arg("station"), arg("rates"))
      .def("set_service_time", &Model::set_service_time, arg("station"), arg("cls"),
           arg("service_time"))
      .def_property_readonly("stations", &Model::stations)
      .def_property_readonly("classes", &Model::classes)
      .def_property_readonly("station_count", &Model::station_count)
      .def_property_readonly("class_count", &Model::class_count)
      .def("station_index", &Model::station_index, arg("name"))
      .def("class_index", &Model::class_index, arg("name"))
      .def("demand", &Model::demand, arg("station"), arg("cls"))
      .def("visits", &Model::visits, arg("station"), arg("cls"))
      .def("service_time", &Model::service_time, arg("station"), arg("cls"))
      .def("has_demand", &Model::has_demand, arg("station"), arg("cls"))
      .def("validate", &Model::validate)
      .def("copy", [](const Model &model) { return Model(model); })
      .def("__copy__", [](const Model &model) { return Model(model); })
      .def("__deepcopy__", [](const Model &model, py::dict) { return Model(model); }, arg("memo"))
      .def("__repr__", &model_repr);
}

void bind_results(py::module_ &m) {
  py::class_<vorn::ClassResult>(m, "ClassResult")
      .def_readonly("name", &vorn::ClassResult::name)
      .def_readonly("throughput", &vorn::ClassResult::throughput)
      .def_readonly("response_time", &vorn::ClassResult::response_time)
      .def_readonly("jobs", &vorn::ClassResult::jobs);
  py::class_<vorn::StationResult>(m, "StationResult")
      .def_readonly("name", &vorn::StationResult::name)
      .def_readonly("utilization", &vorn::StationResult::utilization)
      .def_readonly("queue_length", &vorn::StationResult::queue_length)
      .def_readonly("throughput", &vorn::StationResult::throughput)
      .def_readonly("residence_time", &vorn::StationResult::residence_time);
  py::class_<vorn::Result>(m, "RawResult")
      .def_readonly("model", &vorn::Result::model)
      .def_property_readonly("method",
                             [](const vorn::Result &r) { return vorn::method_name(r.method); })
      .def_readonly("passes", &vorn::Result::passes)
      .def_readonly("tolerance_reached", &vorn::Result::tolerance_reached)
      .def_readonly("classes", &vorn::Result::classes)
      .def_readonly("stations", &vorn::Result::stations)
      .def_property_readonly("utilization",
                             [](const vorn::Result &r) { return table_array(r.utilization); })
      .def_property_readonly("queue_length",
                             [](const vorn::Result &r) { return table_array(r.queue_length); })
      .def_property_readonly("residence_time",
                             [](const vorn::Result &r) { return table_array(r.residence_time); })
      .def_property_readonly("throughput",
                             [](const vorn::Result &r) { return table_array(r.throughput); });
}

void bind_bounds(py::module_ &m) {
  py::class_<vorn::ClassBounds>(m, "ClassBounds")
      .def_readonly("name", &vorn::ClassBounds::name)
      .def_readonly("max_demand", &vorn::ClassBounds::max_demand)
      .def_readonly("total_demand", &vorn::ClassBounds::total_demand)
      .def_readonly("throughput_upper", &vorn::ClassBounds::throughput_upper)
      .def_readonly("throughput_lower", &vorn::ClassBounds::throughput_lower)
      .def_readonly("response_lower", &vorn::ClassBounds::response_lower)
      .def_readonly("response_upper", &vorn::ClassBounds::response_upper)
      .def_readonly("optimal_population", &vorn::ClassBounds::optimal_population)
      .def_readonly("saturation_rate", &vorn::ClassBounds::saturation_rate)
      .def("__repr__",
           [](const vorn::ClassBounds &b) { return "<vorn.ClassBounds '" + b.name + "'>"; });
  m.def("bounds", &vorn::bounds, py::arg("model"));
  py::class_<vorn::ExactCost>(m, "ExactCost")
      .def_readonly("vectors", &vorn::ExactCost::vectors)
      .def_readonly("bytes", &vorn::ExactCost::bytes)
      .def("__repr__", [](const vorn::ExactCost &cost) {
        return "<vorn.ExactCost: " + std::to_string(cost.vectors) + " vectors, " +
               std::to_string(cost.bytes) + " bytes>";
      });
  m.def("exact_cost", &vorn::exact_cost, py::arg("model"));
}

void bind_solve(py::module_ &m) {
  m.def(
      "solve",
      [](const Model &model, const std::string &method, std::optional<double> tolerance,
         std::optional<long> max_passes, std::optional<std::uint64_t> memory_budget) {
        return solve_released(model, solve_options(method, tolerance, max_passes, memory_budget));
      },
      py::arg("model"), py::arg("method") = "AUTO", py::arg("tolerance") = py::none(),
      py::arg("max_passes") = py::none(), py::arg("memory_budget") = py::none());
}

// How a sweep's messages name the keywords of vorn.sweep.
vorn::SweepWords python_words() {
  vorn::SweepWords w;
  w.cls = "stream=";
  w.station = "node=";
  w.demand = "demand=True";
  w.servers = "servers=";
  w.mix = "mix=";
  w.total = "total=";
  w.from = "from_";
  w.to = "to";
  w.step = "step";
  w.values = "values=";
  w.source = " in the model";
  return w;
}

void bind_sweep(py::module_ &m) {
  using py::arg;
  py::class_<vorn::WhatIf>(m, "WhatIf");
  m.def(
      "plan_sweep",
      [](const Model &model, const std::string &cls, const std::string &station, bool demand,
         const std::string &servers, const std::string &mix, std::optional<double> total,
         std::optional<double> from, std::optional<double> to, std::optional<double> step,
         std::optional<std::vector<double>> values) {
        const vorn::SweepRequest request{cls,   station, demand, servers, mix,
                                         total, {from, to, step}, values};
        const vorn::SweepPlan plan = vorn::plan_sweep(model, request, python_words());
        return py::make_tuple(plan.what_if, plan.values);
      },
      arg("model"), arg("cls"), arg("station"), arg("demand"), arg("servers"), arg("mix"),
      arg("total"), arg("from_"), arg("to"), arg("step"), arg("values"),
      "The sweep asked for, checked against the model: (what varies, its values).");
  m.def(
      "run_sweep",
      [](const Model &model, const vorn::WhatIf &what_if, const std::vector<double> &values,
         const std::string &method, std::optional<double> tolerance,
         std::optional<long> max_passes, std::optional<std::uint64_t> memory_budget,
         unsigned jobs) {
        vorn::SweepSettings settings;
        settings.options = solve_options(method, tolerance, max_passes, memory_budget);
        settings.jobs = jobs;
        const Model copy = model;  // see solve_released
        vorn::Sweep sweep;
        {
          py::gil_scoped_release release;
          sweep = vorn::run_sweep(copy, what_if, values, settings);
        }
        return sweep_arrays(sweep);
      },
      arg("model"), arg("what_if"), arg("values"), arg("method"), arg("tolerance"),
      arg("max_passes"), arg("memory_budget"), arg("jobs"));
}

// A .jmva file's what-if as the sweep parameter and its values, or None
// for a file without one (and for every JSON model file).
py::object file_what_if(const std::string &path) {
  const vorn::JmvaModel file = vorn::read_model_and_what_if(path);
  if (!file.what_if) return py::none();
  const Model model = vorn::to_model(file.spec);
  return py::make_tuple(vorn::sweep_what_if(model, *file.what_if), file.what_if->values);
}

void bind_model_files(py::module_ &m) {
  m.def(
      "load_json",
      [](const std::string &text, const std::string &name) {
        return loaded_model(vorn::parse_model(text, name));
      },
      py::arg("text"), py::arg("name"));
  m.def(
      "load_file",
      [](const std::string &path) { return loaded_model(vorn::read_any_model(path)); },
      py::arg("path"));
  m.def("file_what_if", &file_what_if, py::arg("path"));
}

}  // namespace

PYBIND11_MODULE(_vorn, m) {
  m.doc() = "libvorn's general queueing-network engine (compiled part of the vorn package)";
  m.attr("__version__") = VORN_VERSION;
  bind_errors(m);
  bind_enums(m);
  bind_model_parts(m);
  bind_model(m);
  bind_results(m);
  bind_bounds(m);
  bind_solve(m);
  bind_model_files(m);
  bind_sweep(m);
}
