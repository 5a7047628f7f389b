// grid_target.cpp - figures and targets read and tested on rows.
#include "grid_target.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace vorn {
namespace {

// Parses figures such as R(users) and targets such as R(users)<=2, then reads and tests them on
// solved rows. grid_target leaves the part before the sign to grid_figure, which resolves the name
// to an index into the model's classes or stations. figure_value and meets use that index
// directly, so the rows must come from a model with the same classes and stations in the same
// order.
[[noreturn]] void refuse(const std::string &problem) { throw SweepError(problem); }

std::string trimmed(const std::string &text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The index is written only on a match, and the first of equal names wins.
bool named(const std::vector<std::string> &names, const std::string &name, std::size_t &index) {
  for (std::size_t i = 0; i < names.size(); i++)
    if (names[i] == name) return index = i, true;
  return false;
}

}  // namespace

GridFigure grid_figure(const Model &model, const std::string &given) {
  const std::string text = trimmed(given);
  const std::string form = " (X(STREAM), R(STREAM), U(NODE) or Q(NODE))";
  // Four characters is the shortest form, as in X(a), so the name can't be empty.
  if (text.size() < 4 || text[1] != '(' || text.back() != ')')
    refuse("figure \"" + given + "\" is not one of" + form);
  GridFigure f;
  f.text = text;
  // R(users) has 8 characters, so 5 are taken from position 2. Spaces inside the brackets stay
  // part of the name.
  const std::string name = text.substr(2, text.size() - 3);
  std::vector<std::string> classes, stations;
  for (const Class &c : model.classes()) classes.push_back(c.name);
  for (const Station &s : model.stations()) stations.push_back(s.name);
  switch (text[0]) {
    case 'X':
    case 'R':
      f.kind = text[0] == 'X' ? GridFigure::Kind::Throughput : GridFigure::Kind::Response;
      if (!named(classes, name, f.index)) refuse("figure " + text + ": no stream \"" + name + "\"");
      return f;
    case 'U':
    case 'Q':
      f.kind = text[0] == 'U' ? GridFigure::Kind::Utilization : GridFigure::Kind::QueueLength;
      if (!named(stations, name, f.index)) refuse("figure " + text + ": no node \"" + name + "\"");
      return f;
    default:
      refuse("figure \"" + given + "\" is not one of" + form);
  }
}

GridTarget grid_target(const Model &model, const std::string &given) {
  const std::size_t sign = given.find_first_of("<>");
  if (sign == std::string::npos || sign + 1 >= given.size() || given[sign + 1] != '=')
    refuse("target \"" + given + "\" is FIGURE<=VALUE or FIGURE>=VALUE (R(users)<=2)");
  GridTarget t;
  t.figure = grid_figure(model, given.substr(0, sign));
  t.at_most = given[sign] == '<';
  const std::string value = trimmed(given.substr(sign + 2));
  char *end = nullptr;
  errno = 0;
  t.bound = std::strtod(value.c_str(), &end);
  // strtod also accepts "inf" and "nan", which is why the bound is tested for being finite as
  // well.
  if (value.empty() || end != value.c_str() + value.size() || errno == ERANGE ||
      !std::isfinite(t.bound))
    refuse("target \"" + given + "\": \"" + value + "\" is not a finite number");
  // The outer spaces go but the number keeps its spelling: "R(users) <= 2.0" becomes
  // "R(users)<=2.0".
  t.text = t.figure.text + (t.at_most ? "<=" : ">=") + value;
  return t;
}

double figure_value(const SweepRow &row, const GridFigure &f) {
  switch (f.kind) {
    case GridFigure::Kind::Throughput:
      return row.throughput[f.index];
    case GridFigure::Kind::Response:
      return row.response_time[f.index];
    case GridFigure::Kind::Utilization:
      return row.utilization[f.index];
    case GridFigure::Kind::QueueLength:
      return row.queue_length[f.index];
  }
  // Each kind returns above, so only a value outside the enum gets here.
  return NAN;
}

bool meets(const SweepRow &row, const GridTarget &t) {
  const double v = figure_value(row, t.figure);
  // Both comparisons are false for NaN, so a NaN figure meets neither sort of target; a figure
  // equal to the bound meets both.
  return t.at_most ? v <= t.bound : v >= t.bound;
}

}  // namespace vorn
