// sweep_binding.cpp - the what-ifs of the compiled module: sweeps and
// grids planned and run by the studio's questions, parts of them solved
// where an executor runs them and merged, and the rows as numpy arrays.
// A sweep or grid is a value that pickles through the studio's part
// file, which holds every row to the last bit.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "binding_support.h"
#include "document/formats.h"
#include "questions/grid_question.h"
#include "questions/sweep_part.h"
#include "questions/sweep_request.h"
#include "reports/grid_report.h"
#include "reports/heat_map.h"
#include "reports/sweep_chart.h"
#include "reports/sweep_report.h"
#include "whatif/grid.h"
#include "whatif/sweep.h"

namespace vorn_python {
namespace {

// One figure of every row as a fresh numpy array: rows × `width` for a
// per-class or per-station figure.
template <typename Field>
py::array_t<double> row_table(const std::vector<vorn::studio::SweepRow> &rows, std::size_t width,
                              Field field) {
  // The shape is fixed before a row is read, so no rows still give an array of shape 0 × width.
  // The loop below fills it through one running pointer in numpy's default row-major order: row
  // 0's values, then row 1's.
  py::array_t<double> array({rows.size(), width});
  double *out = array.mutable_data();
  for (const vorn::studio::SweepRow &row : rows) {
    // A pointer to member picks the figure, so one template serves them all. The width must fit
    // the figure: rows_arrays passes the class count for throughput, response_time and jobs, and
    // the station count for utilization and queue_length.
    const std::vector<double> &values = row.*field;
    // This must stand before the copy. The buffer holds exactly rows × width doubles, so a longer
    // row would write past its place and a shorter one would shift the rows after it. Refused rows
    // are held to the same width. As a std::logic_error it reaches Python as a RuntimeError, not
    // as a ModelError.
    if (values.size() != width) throw std::logic_error("a sweep row of the wrong width");
    out = std::copy(values.begin(), values.end(), out);
  }
  return array;
}

// One bound of the rows as a one-dimensional array. The pointer to member chooses the bound, as in
// row_table.
template <typename Field>
py::array_t<double> row_bounds(const std::vector<vorn::studio::SweepRow> &rows, Field field) {
  py::array_t<double> array(rows.size());
  double *out = array.mutable_data();
  // A row without bounds gives NaN instead of being skipped, so that entry i here belongs to the
  // same row as entry i of the other arrays.
  for (const vorn::studio::SweepRow &row : rows)
    *out++ = row.bounds ? (*row.bounds).*field : std::numeric_limits<double>::quiet_NaN();
  return array;
}

// Fills the places of refused rows in the float arrays, which keeps the arrays aligned by row and
// shows as a gap in numpy.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A kept Result's classes × stations table of every row: rows × classes ×
// stations, NaN for a refused row.
py::array_t<double> result_tables(const std::vector<vorn::studio::SweepRow> &rows, const Model &model,
                                  vorn::Table vorn::Result::*table) {
  // The sizes come from the model, not from the tables, so that refused rows have a block of the
  // same size. A kept table must be of this model's shape for the running pointer to land on the
  // next row's block.
  const std::size_t C = model.class_count(), K = model.station_count();
  py::array_t<double> array({rows.size(), C, K});
  // Entry (row, class, station) lies at row × C × K + class × K + station. With C = 2 and K = 3,
  // row 1, class 0, station 2 is entry 6 + 0 + 2 = 8.
  double *out = array.mutable_data();
  for (const vorn::studio::SweepRow &row : rows) {
    // Both branches move the pointer on by one block: std::copy and std::fill_n return the
    // position after the last value written.
    if (row.result)
      out = std::copy((*row.result.*table).values.begin(), (*row.result.*table).values.end(), out);
    else
      out = std::fill_n(out, C * K, kNaN);
  }
  return array;
}

// How each row was solved: the method's word (None when refused), passes,
// rounds and the last relative change.
void add_solves(py::dict &out, const std::vector<vorn::studio::SweepRow> &rows) {
  // A Python list, not a numpy array, because an entry is either a string or None.
  py::list methods;
  py::array_t<long> passes(rows.size()), rounds(rows.size());
  py::array_t<double> reached(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const vorn::studio::SweepRow &r = rows[i];
    methods.append(r.solved() ? py::cast(vorn::method_name(r.method)) : py::none());
    // Passes and rounds are copied for refused rows as they stand, since an integer array has no
    // NaN. The None in methods is what tells a reader that the row's counts describe no solution.
    passes.mutable_data()[i] = r.passes;
    rounds.mutable_data()[i] = r.outer_iterations;
    reached.mutable_data()[i] = r.solved() ? r.tolerance_reached : kNaN;
  }
  out["methods"] = methods;
  out["passes"] = passes;
  out["outer_iterations"] = rounds;
  out["tolerance_reached"] = reached;
}

// Rows as numpy arrays in their order (rows × classes, rows × stations),
// each refusal's message ("" for a solved row), each row's notes of what
// is approximate and how it was solved, and with kept Results the classes
// × stations tables of every row.
py::dict rows_arrays(const std::vector<vorn::studio::SweepRow> &rows, const Model &model, bool results) {
  // The two widths of the row figures: C for those per class, K for those per station.
  const std::size_t C = model.class_count(), K = model.station_count();
  py::array_t<double> values(rows.size());
  // Collected as C++ vectors, which pybind11/stl.h turns into Python lists when they are put into
  // the dict. An approximations entry is itself a list, as a row can have several notes.
  std::vector<std::string> refusals;
  std::vector<std::vector<std::string>> approximations;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    values.mutable_data()[i] = rows[i].value;
    refusals.push_back(rows[i].refusal);
    approximations.push_back(rows[i].approximations);
  }
  py::dict out;
  out["values"] = values;
  out["refusals"] = refusals;
  out["approximations"] = approximations;
  out["throughput"] = row_table(rows, C, &vorn::studio::SweepRow::throughput);
  out["response_time"] = row_table(rows, C, &vorn::studio::SweepRow::response_time);
  out["jobs"] = row_table(rows, C, &vorn::studio::SweepRow::jobs);
  out["utilization"] = row_table(rows, K, &vorn::studio::SweepRow::utilization);
  out["queue_length"] = row_table(rows, K, &vorn::studio::SweepRow::queue_length);
  add_solves(out, rows);
  // The caller passes the sweep's or grid's own flag. The "tables" key is there in both cases,
  // None without kept Results, so that Python code can test the value without testing for the key.
  if (results) {
    // A dict of its own, because its names repeat those above with another shape: "throughput" is
    // rows × classes outside and rows × classes × stations in here.
    py::dict tables;
    tables["utilization"] = result_tables(rows, model, &vorn::Result::utilization);
    tables["queue_length"] = result_tables(rows, model, &vorn::Result::queue_length);
    tables["residence_time"] = result_tables(rows, model, &vorn::Result::residence_time);
    tables["throughput"] = result_tables(rows, model, &vorn::Result::throughput);
    out["tables"] = tables;
  } else {
    out["tables"] = py::none();
  }
  return out;
}

// What varies, as names: the parameter's word, what its value is called,
// the names it takes (None where it takes none), the report's subject and
// the values.
py::dict axis_dict(const Model &model, const vorn::studio::WhatIf &w, const std::vector<double> &values) {
  // The parameter's row in the what-if table says which names the parameter takes. The WhatIf's
  // indexes are read only where its subject calls for them, and an index that has no meaning for
  // the parameter comes out as None.
  const vorn::studio::ParameterRow &row = vorn::studio::row_of(w.parameter);
  py::dict out;
  out["parameter"] = row.word;
  out["value"] = row.value;
  out["class"] =
      vorn::studio::names_class(row.subject) ? py::cast(model.classes()[w.cls].name) : py::none();
  out["station"] =
      vorn::studio::names_station(row.subject) ? py::cast(model.stations()[w.station].name) : py::none();
  // Only a what-if of two classes has a second class and a total. For other subjects both are
  // None, whatever numbers the WhatIf holds.
  out["second"] = row.subject == vorn::studio::Subject::TwoClasses
                      ? py::cast(model.classes()[w.second].name)
                      : py::none();
  out["total"] = row.subject == vorn::studio::Subject::TwoClasses ? py::cast(w.total) : py::none();
  out["subject"] = vorn::studio::what_if_subject(model, w);
  out["values"] = values;
  return out;
}

// Adds to rows_arrays' dict what a sweep has beyond its rows: one axis, the method and, for a
// bounded class, the bounds.
py::dict sweep_arrays(const vorn::studio::Sweep &sweep) {
  const std::vector<vorn::studio::SweepRow> &rows = sweep.rows;
  py::dict out = rows_arrays(rows, sweep.model, sweep.results);
  // The axis wants a plain list of values. A grid's axes hold theirs ready, but a sweep's are
  // gathered from its rows, so the list is as long as the rows and in their order.
  std::vector<double> values;
  for (const vorn::studio::SweepRow &r : rows) values.push_back(r.value);
  out["axis"] = axis_dict(sweep.model, sweep.what_if, values);
  out["method"] = vorn::method_name(sweep.method);
  // bounded_class is an optional class index. When it is set, each of the five arrays is as long
  // as the rows, with NaN where a row has no bounds; otherwise the key holds None.
  if (sweep.bounded_class) {
    py::dict bounds;
    bounds["class"] = sweep.model.classes()[*sweep.bounded_class].name;
    bounds["throughput_upper"] = row_bounds(rows, &vorn::studio::RowBounds::throughput_upper);
    bounds["throughput_lower"] = row_bounds(rows, &vorn::studio::RowBounds::throughput_lower);
    bounds["response_lower"] = row_bounds(rows, &vorn::studio::RowBounds::response_lower);
    bounds["response_upper"] = row_bounds(rows, &vorn::studio::RowBounds::response_upper);
    bounds["optimal_population"] = row_bounds(rows, &vorn::studio::RowBounds::optimal_population);
    out["bounds"] = bounds;
  } else {
    out["bounds"] = py::none();
  }
  return out;
}

// The rows are the grid's points, while each axis lists its own values once. Axes of 3 and 2
// values go with 6 rows.
py::dict grid_arrays(const vorn::studio::Grid &grid) {
  py::dict out = rows_arrays(grid.rows, grid.model, grid.results);
  out["x"] = axis_dict(grid.model, grid.x.what_if, grid.x.values);
  out["y"] = axis_dict(grid.model, grid.y.what_if, grid.y.values);
  out["method"] = vorn::method_name(grid.method);
  return out;
}

// The labels a sweep or grid from Python is reported with: the default
// units, and the method asked for.
vorn::studio::SweepLabels labels_of(vorn::Method method) {
  // Built afresh from the method whenever a report, chart or part text is made, so a Sweep or Grid
  // need not carry labels with it.
  vorn::studio::SweepLabels labels;
  labels.method = vorn::method_name(method);
  return labels;
}

// The match is exact and case-sensitive: "CSV" is refused. The SweepError quotes the name given,
// and the module's translator raises it as ModelError.
vorn::studio::Format format_named(const std::string &name) {
  if (name == "text") return vorn::studio::Format::kText;
  if (name == "csv") return vorn::studio::Format::kCsv;
  if (name == "json") return vorn::studio::Format::kJson;
  throw vorn::studio::SweepError("format= is \"text\", \"csv\" or \"json\", not " +
                         vorn::quoted_name(name));
}

// A whole sweep or grid as one part of one, the studio's lossless text
// of its rows, and back.
std::string sweep_text(const vorn::studio::Sweep &s) {
  // sweep_part takes the values of the whole sweep next to the rows of one part. Here the part is
  // the whole, so the rows' own values are that list; sweep_shard passes the full list for a share
  // of the rows.
  std::vector<double> values;
  for (const vorn::studio::SweepRow &r : s.rows) values.push_back(r.value);
  // Only the method is taken from the sweep. The other options written into the header are the
  // engine's defaults.
  vorn::Options options;
  options.method = s.method;
  // {1, 1} means part 1 of 1, so merging this single text gives the whole sweep back.
  // sweep_of_text relies on that.
  return vorn::studio::sweep_part(s, values, {{1, 1}, "json", labels_of(s.method), options});
}

// The counterpart of sweep_text. No list of values is passed, because the grid carries both axes
// with their values.
std::string grid_text(const vorn::studio::Grid &g) {
  vorn::Options options;
  options.method = g.method;
  return vorn::studio::grid_part(g, {{1, 1}, "json", labels_of(g.method), options});
}

// Names the texts "part 1", "part 2" and so on by their position, since they have no file names.
// The names must stay in the order and number of the texts they are passed with.
vorn::studio::MergedParts merged_texts(const std::vector<std::string> &texts) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < texts.size(); i++) names.push_back("part " + std::to_string(i + 1));
  return vorn::studio::merge_parts(texts, names);
}

// Reads what sweep_text wrote, through the same merge that joins shards. The part format serves
// sweeps and grids alike, so the kind is tested before the optional is opened.
vorn::studio::Sweep sweep_of_text(const std::string &text) {
  vorn::studio::MergedParts merged = merged_texts({text});
  if (!merged.sweep) throw vorn::studio::SweepError("a pickled grid, not a sweep");
  // The merged value is a local that nothing reads afterwards, so the rows are moved out, not
  // copied.
  return std::move(*merged.sweep);
}

// The counterpart of sweep_of_text: text that holds a sweep is refused here.
vorn::studio::Grid grid_of_text(const std::string &text) {
  vorn::studio::MergedParts merged = merged_texts({text});
  if (!merged.grid) throw vorn::studio::SweepError("a pickled sweep, not a grid");
  return std::move(*merged.grid);
}

// A Python index into the rows, negative ones counted from the end. With 5 rows, -1 becomes 4 and
// -5 becomes 0, while 5 and -6 raise IndexError. With no rows there is no valid index.
std::size_t row_index(std::size_t rows, long i) {
  // The count is made signed before it is used with i. In unsigned arithmetic a negative index
  // would turn into a huge one, and the test for i < 0 would mean nothing.
  const long n = static_cast<long>(rows);
  if (i < 0) i += n;
  if (i < 0 || i >= n) throw py::index_error("no row " + std::to_string(i));
  return static_cast<std::size_t>(i);
}

// Row i's kept Result with the model solved there; None when it kept none.
py::object row_result(const std::vector<vorn::studio::SweepRow> &rows, long i,
                      const std::function<Model(std::size_t)> &model_at) {
  // The index is checked first, then the result, and only then is model_at called, so a model is
  // rebuilt only for a row that has a Result to go with it.
  const std::size_t at = row_index(rows.size(), i);
  if (!rows[at].result) return py::none();
  // pybind11 copies the Result into the tuple, so what Python gets does not depend on the sweep or
  // grid staying alive.
  return py::make_tuple(*rows[at].result, model_at(at));
}

// Without panels the ChartOptions keep their own default; otherwise chart_panels reads the text. A
// response_limit of None goes on as an empty optional.
std::string sweep_chart(const vorn::studio::Sweep &s, const std::string &panels,
                        std::optional<double> response_limit, bool clip) {
  vorn::studio::ChartOptions options;
  if (!panels.empty()) options.panels = vorn::studio::chart_panels(panels);
  options.response_limit = response_limit;
  options.clip_response = clip;
  return vorn::studio::sweep_svg(s, labels_of(s.method), options);
}

// The figure and the targets are resolved against the grid's own model before anything is drawn.
std::string grid_chart(const vorn::studio::Grid &g, const std::string &figure,
                       const std::vector<std::string> &targets) {
  return vorn::studio::grid_svg(g, labels_of(g.method), vorn::studio::heat_map_of(g.model, figure, targets));
}

// Asks of Value only that it has a method, for the labels. Writer is called with the stream, the
// value, the labels, the format and an empty optional.
template <typename Value, typename Writer>
std::string report_text(const Value &v, const std::string &format, Writer write) {
  std::ostringstream out;
  // format_named runs as an argument, before the writer's body, so an unknown format is refused
  // before anything is written.
  write(out, v, labels_of(v.method), format_named(format), std::nullopt);
  return out.str();
}

// {"method", "tolerance", "max_passes", "memory_budget", "work_budget",
// "idle_classes_absent", "jobs", "keep_results"}, as the package checks them.
vorn::studio::SweepSettings settings_of(const py::dict &run) {
  // All eight keys must be in the dict: a missing one raises KeyError. A None for tolerance,
  // max_passes or either budget becomes an empty optional, and solve_options then leaves the
  // engine's default in place.
  vorn::studio::SweepSettings settings;
  settings.options = solve_options(
      run["method"].cast<std::string>(), run["tolerance"].cast<std::optional<double>>(),
      run["max_passes"].cast<std::optional<long>>(),
      run["memory_budget"].cast<std::optional<std::uint64_t>>(),
      run["idle_classes_absent"].cast<bool>(),
      run["work_budget"].cast<std::optional<std::uint64_t>>());
  settings.jobs = run["jobs"].cast<unsigned>();
  settings.keep_results = run["keep_results"].cast<bool>();
  return settings;
}

// Takes only jobs and keep_results from the settings; the solve options travel in the Study. The
// axes stay text here, and the flags give the names under which the question knows them, as a
// Python caller writes them.
vorn::studio::GridQuestion grid_question(const std::string &x, const std::string &y,
                                 const vorn::studio::SweepSettings &settings) {
  vorn::studio::GridQuestion question;
  question.x = x;
  question.y = y;
  question.x_flag = "x=";
  question.y_flag = "y=";
  question.jobs = settings.jobs;
  question.keep_results = settings.keep_results;
  return question;
}

void bind_sweep_values(py::module_ &m) {
  using py::arg;
  // The model property returns by value, so Python holds a copy and changing it leaves the sweep
  // as it was.
  py::class_<vorn::studio::Sweep>(m, "RawSweep", "The studio's sweep, which vorn.Sweep arranges by name.")
      .def_property_readonly("model", [](const vorn::studio::Sweep &s) { return s.model; })
      .def("arrays", &sweep_arrays, "The rows as numpy arrays and lists.")
      .def(
          "result",
          [](const vorn::studio::Sweep &s, long i) {
            // Rebuilds the row's model from the sweep's base model and the row's value. row_result
            // has already checked `at`, and it calls this before returning, so capturing s by
            // reference is enough.
            return row_result(s.rows, i, [&](std::size_t at) {
              return vorn::studio::at_value(s.model, s.what_if, s.rows[at].value);
            });
          },
          arg("i"),
          "Row i's kept RawResult and the model solved there; None for a refused row or\n"
          "one kept without.")
      .def("svg", &sweep_chart, arg("panels") = "", arg("response_limit") = py::none(),
           arg("clip") = true, "The studio's chart of the sweep.")
      .def(
          "report",
          [](const vorn::studio::Sweep &s, const std::string &format) {
            return report_text(s, format, [](auto &&...a) { vorn::studio::write_sweep(a...); });
          },
          arg("format"), "The report vorn sweep writes: text, csv or json.")
      .def(py::pickle(&sweep_text, &sweep_of_text));
  // The same members as RawSweep, but a row is a point, and the chart is a heat map of one figure.
  py::class_<vorn::studio::Grid>(m, "RawGrid", "The studio's grid, which vorn.Grid arranges by name.")
      .def_property_readonly("model", [](const vorn::studio::Grid &g) { return g.model; })
      .def("arrays", &grid_arrays, "The points, x-major, as numpy arrays and lists.")
      .def(
          "result",
          [](const vorn::studio::Grid &g, long i) {
            // A point needs its place on both axes, which g.points holds. It must run parallel to
            // g.rows, as one index is used for both.
            return row_result(g.rows, i, [&](std::size_t at) {
              return vorn::studio::at_point(g.model, g.x, g.y, g.points[at]);
            });
          },
          arg("i"),
          "Point i's kept RawResult and the model solved there; None for a refused point\n"
          "or one kept without.")
      .def("svg", &grid_chart, arg("figure") = "", arg("targets") = std::vector<std::string>{},
           "The studio's heat map of one figure, with the edges of the targets.")
      .def(
          "report",
          [](const vorn::studio::Grid &g, const std::string &format) {
            return report_text(g, format, [](auto &&...a) { vorn::studio::write_grid(a...); });
          },
          arg("format"), "The report of the grid vorn sweep --x --y writes: text, csv or json.")
      .def(py::pickle(&grid_text, &grid_of_text));
}

// An unpickled what-if may come from another model.
void check_what_if(const Model &model, const vorn::studio::WhatIf &what_if) {
  // Indexes count from 0, so one equal to the count is out: with 2 classes, cls = 2 is refused.
  // All three are tested even if the parameter uses only one, and a model without classes or
  // without stations is refused whatever the what-if.
  if (what_if.cls >= model.class_count() || what_if.second >= model.class_count() ||
      what_if.station >= model.station_count())
    throw vorn::studio::SweepError("the what-if is of another model");
}

// How a sweep's messages name the keywords of vorn.sweep.
vorn::studio::SweepWords python_words() {
  // Designated initializers must follow the order in which SweepWords declares its members.
  // "from_" has its underscore because `from` is a reserved word in Python.
  return {.parameter = "parameter=", .cls = "cls=", .station = "station=", .second = "second=",
          .demand = "demand=True", .servers = "servers=", .mix = "mix=", .total = "total=",
          .think = "think=", .from = "from_", .to = "to", .step = "step", .values = "values=",
          .source = " in the model", .help = "", .what_if = "whatIf: "};
}

void bind_sweep_runs(py::module_ &m) {
  using py::arg;
  // Python can hold, pass on and pickle a WhatIf but sees no fields. It comes from plan_sweep and
  // goes back in through run_sweep or sweep_shard.
  py::class_<vorn::studio::WhatIf>(m, "WhatIf")
      .def(py::pickle(
          [](const vorn::studio::WhatIf &w) {
            // The parameter travels as its word, not as the enum's number, so the pickle keeps its
            // meaning if the enumerators are reordered.
            return py::make_tuple(vorn::studio::row_of(w.parameter).word, w.cls, w.station, w.second,
                                  w.total);
          },
          [](const py::tuple &t) {
            const vorn::studio::ParameterRow *row = vorn::studio::row_named(t[0].cast<std::string>());
            // row_named gives a null pointer for a word that is not in the table, so this must
            // come before row->parameter is read.
            if (!row) throw vorn::studio::SweepError("the what-if is of a parameter this vorn lacks");
            // The positions repeat the tuple made above: cls, station, second, total. The indexes
            // cannot be checked here for want of a model; check_what_if does that when the what-if
            // is used.
            return vorn::studio::WhatIf{row->parameter, t[1].cast<std::size_t>(),
                                t[2].cast<std::size_t>(), t[3].cast<std::size_t>(),
                                t[4].cast<double>()};
          }));
  m.def(
      "plan_sweep",
      [](const Model &model, const std::string &parameter, const std::string &cls,
         const std::string &station, const std::string &second, bool demand,
         const std::string &servers, const py::object &mix, std::optional<double> total,
         const std::string &think, std::optional<double> from, std::optional<double> to,
         std::optional<double> step, std::optional<std::vector<double>> values,
         std::optional<std::string> path) {
        // Declared out here because the request below keeps a pointer to it, which must stay valid
        // until the plan is made.
        std::optional<vorn::studio::FileWhatIf> file_what_if;
        // The file is read whenever a path is given, even if a parameter is named too, so an
        // unreadable file raises in both cases.
        if (path) file_what_if = vorn::studio::read_document(*path).spec.what_if;
        std::vector<std::string> mix_classes;
        // `mix` may be a text, which the studio's mix_classes splits, a list of names, or None for
        // no mix. Anything else fails the cast.
        if (py::isinstance<py::str>(mix))
          mix_classes = vorn::studio::mix_classes(mix.cast<std::string>());
        else if (!mix.is_none())
          mix_classes = mix.cast<std::vector<std::string>>();
        vorn::studio::SweepRequest request;
        request.parameter = parameter;
        request.cls = cls;
        request.station = station;
        request.second = second;
        request.demand = demand;
        request.servers = servers;
        request.mix = mix_classes;
        request.total = total;
        request.think = think;
        // Each of the three may be empty; plan_sweep is left to judge the combination.
        request.range = {from, to, step};
        request.values = values;
        request.file_what_if = file_what_if ? &*file_what_if : nullptr;
        // The studio's function of the same name, given Python's words for its messages. Nothing
        // is solved here: the pair returned is what run_sweep and sweep_shard take as `what_if`
        // and `values`.
        const vorn::studio::SweepPlan plan = vorn::studio::plan_sweep(model, request, python_words());
        return py::make_tuple(plan.what_if, plan.values);
      },
      arg("model"), py::kw_only(), arg("parameter") = "", arg("cls") = "", arg("station") = "",
      arg("second") = "", arg("demand") = false, arg("servers") = "", arg("mix") = py::none(),
      arg("total") = py::none(), arg("think") = "", arg("from_") = py::none(),
      arg("to") = py::none(), arg("step") = py::none(), arg("values") = py::none(),
      arg("path") = py::none(),
      "The sweep asked for, checked against the model: (what varies, its values).  With\n"
      "nothing named to sweep, the what-if of the model file at `path`.");
  m.def(
      "parameters",
      [] {
        // The keys are those of axis_dict, but here they hold booleans, made by the same tests on
        // the subject. A caller thus knows in advance which names axis_dict will fill.
        py::list rows;
        for (const vorn::studio::ParameterRow &row : vorn::studio::parameter_rows()) {
          py::dict r;
          r["word"] = row.word;
          r["class"] = vorn::studio::names_class(row.subject);
          r["station"] = vorn::studio::names_station(row.subject);
          r["second"] = row.subject == vorn::studio::Subject::TwoClasses;
          rows.append(r);
        }
        return rows;
      },
      "The what-if table's parameters: each row's word and the names it takes.");
  m.def(
      "run_sweep",
      [](const Model &model, const vorn::studio::WhatIf &what_if, const std::vector<double> &values,
         const py::dict &run) {
        // Comes first because the what-if's indexes are used on the model during the run.
        check_what_if(model, what_if);
        // Not const, because released() installs the interruption check in these very options, and
        // run_sweep must read the same object to see it.
        vorn::studio::SweepSettings settings = settings_of(run);
        const Model copy = model;  // see solve_released
        return released(settings.options,
                        [&] { return vorn::studio::run_sweep(copy, what_if, values, settings); });
      },
      arg("model"), arg("what_if"), arg("values"), arg("run"),
      "The sweep's RawSweep; `run` as settings_of reads it.");
  m.def(
      "sweep_shard",
      [](const Model &model, const vorn::studio::WhatIf &what_if, const std::vector<double> &values,
         std::size_t part, std::size_t parts, const py::dict &run) {
        check_what_if(model, what_if);
        vorn::studio::SweepSettings settings = settings_of(run);
        // Parts count from 1, as in the {1, 1} of a whole sweep.
        const vorn::studio::Shard shard{part, parts};
        std::vector<double> shard_values;
        // shard_points is given only the number of values and the shard, so separate processes
        // with the same list and `parts` can each work out their share. It returns positions,
        // which pick the values here.
        for (std::size_t i : vorn::studio::shard_points(values.size(), shard))
          shard_values.push_back(values[i]);
        const Model copy = model;  // see solve_released
        const vorn::studio::Sweep sweep = released(settings.options, [&] {
          return vorn::studio::run_sweep(copy, what_if, shard_values, settings);
        });
        const vorn::studio::PartHeader header{shard, "json", labels_of(settings.options.method),
                                      settings.options};
        // The sweep holds this shard's rows only, but the text gets the full list of values, as
        // sweep_part expects.
        return vorn::studio::sweep_part(sweep, values, header);
      },
      arg("model"), arg("what_if"), arg("values"), arg("part"), arg("parts"), arg("run"),
      "Part `part` of `parts` of the sweep (every parts-th value), as the studio's part text.");
  m.def(
      "grid_points",
      [](const Model &model, const std::string &x, const std::string &y) {
        // Default options and settings will do, since only the axes are built and nothing is
        // solved. An axis of 4 values and one of 3 make 12 points.
        const auto [across, up] = axes_of(python_study(model, {}), grid_question(x, y, {}));
        return across.values.size() * up.values.size();
      },
      arg("model"), arg("x"), arg("y"), "The grid's axes checked: its number of points.");
  m.def(
      "run_grid",
      [](const Model &model, const std::string &x, const std::string &y, const py::dict &run) {
        const vorn::studio::SweepSettings settings = settings_of(run);
        // The study receives a copy of the options, and ask_grid reads that copy. It is therefore
        // study.options, not settings.options, that released() must be given, and the study cannot
        // be const.
        vorn::studio::Study study = python_study(model, settings.options);
        vorn::studio::GridQuestion question = grid_question(x, y, settings);
        return released(study.options, [&] { return vorn::studio::ask_grid(study, question).grid; });
      },
      arg("model"), arg("x"), arg("y"), arg("run"),
      "The grid of axes `x` and `y` (WHAT=VALUES each) as a RawGrid.");
  m.def(
      "grid_shard",
      [](const Model &model, const std::string &x, const std::string &y, std::size_t part,
         std::size_t parts, const py::dict &run) {
        const vorn::studio::SweepSettings settings = settings_of(run);
        vorn::studio::Study study = python_study(model, settings.options);
        // The part's text carries labels, which python_study leaves at their defaults. run_grid
        // needs no such step, because a RawGrid makes its labels when it is reported.
        study.labels = labels_of(settings.options.method);
        vorn::studio::GridQuestion question = grid_question(x, y, settings);
        return released(study.options, [&] {
          return vorn::studio::ask_grid_part(study, question, {part, parts}, "json");
        });
      },
      arg("model"), arg("x"), arg("y"), arg("part"), arg("parts"), arg("run"),
      "Part `part` of `parts` of the grid, as the studio's part text.");
  m.def(
      "merge_parts",
      [](const std::vector<std::string> &texts) -> py::object {
        // The return type is written out because the branches make Python objects of different
        // types. What the texts held decides between RawSweep and RawGrid, and the merged value is
        // moved into Python, not copied.
        vorn::studio::MergedParts merged = merged_texts(texts);
        if (merged.sweep) return py::cast(std::move(*merged.sweep));
        return py::cast(std::move(*merged.grid));
      },
      arg("texts"), "The parts of one sweep or grid joined: its RawSweep or RawGrid.");
}

}  // namespace

// The value types are registered before the functions that return them, so that pybind11 can put
// their Python names into the signatures it generates.
void bind_sweep(py::module_ &m) {
  bind_sweep_values(m);
  bind_sweep_runs(m);
}

}  // namespace vorn_python
