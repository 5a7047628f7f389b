// grid_report.cpp - the text, CSV and JSON forms of a grid, on the sweep
// report's fields and row writers.
#include "reports/grid_report.h"

#include "reports/report_json.h"

namespace vorn::inline v2::studio {
namespace {

using ojson = nlohmann::ordered_json;

// The axes' columns name what they set, as two of one parameter would
// otherwise read alike (servers,servers).
std::vector<ReportField> fields_of(const Grid &g, const Units &u) {
  std::vector<ReportField> fields;
  // The accessor ignores the row and looks the coordinate up by index, so g.points and g.rows must
  // stay parallel. It holds g by reference, so the fields must not outlive the grid.
  add_parameter_fields(fields, g.model, g.x.what_if,
                       [&g](const SweepRow &, std::size_t i) { return g.x_at(g.points[i]); }, u);
  fields.front().csv = named_csv(g.model, g.x.what_if);
  // Taken before the second append, this is the index of the y axis's first field; an index stays
  // valid if the vector reallocates, where a reference might not.
  const std::size_t y = fields.size();
  add_parameter_fields(fields, g.model, g.y.what_if,
                       [&g](const SweepRow &, std::size_t i) { return g.y_at(g.points[i]); }, u);
  fields[y].csv = named_csv(g.model, g.y.what_if);
  add_figure_fields(fields, g.model, u);
  return fields;
}

ojson axis_json(const Model &model, const GridAxis &axis) {
  ojson j = ojson::object();
  add_what_if_json(j, model, axis.what_if);
  return j;
}

}  // namespace

// Also part of the heat map's title, so a change of wording here shows there too.
std::string grid_subject(const Grid &g) {
  return what_if_subject(g.model, g.x.what_if) + " and the " +
         what_if_subject(g.model, g.y.what_if);
}

ojson grid_json(const Grid &g, const SweepLabels &labels) {
  ojson points = ojson::array();
  // Rows run with y fastest, as the heat map's row_at indexes them: with 3 y values, row 4 is x
  // index 1, y index 1.
  for (std::size_t i = 0; i < g.rows.size(); i++) {
    // ordered_json keeps insertion order, so x and y come ahead of the figures added next.
    ojson j{{"x", g.x_at(g.points[i])}, {"y", g.y_at(g.points[i])}};
    add_row_figures_json(j, g.model, g.rows[i]);
    points.push_back(std::move(j));
  }
  return ojson{{"model", g.model.name()},
               {"method", labels.method},
               {"units", {{"work", labels.work_unit}, {"time", labels.time_unit}}},
               {"x", axis_json(g.model, g.x)},
               {"y", axis_json(g.model, g.y)},
               {"points", std::move(points)}};
}

void write_grid(std::ostream &out, const Grid &g, const SweepLabels &labels, Format format,
                std::optional<int> digits) {
  // Only the text form takes digits; CSV and JSON ignore it.
  switch (format) {
    case Format::kText:
      return write_rows_text(out, "Grid of the " + grid_subject(g), g.model.name(),
                             fields_of(g, units_of(labels)), g.rows, labels, digits);
    case Format::kCsv:
      return write_rows_csv(out, fields_of(g, units_of(labels)), g.rows);
    case Format::kJson:
      return write_json(out, grid_json(g, labels));
  }
}

}  // namespace vorn::v2::studio
