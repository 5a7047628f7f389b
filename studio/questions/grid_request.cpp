// grid_request.cpp - an axis word read by the what-if table's grammar.
#include "questions/grid_request.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "text/names.h"
#include "vorn_text.h"

namespace vorn::inline v2::studio {
namespace {

[[noreturn]] void refuse(const std::string &problem) { throw SweepError(problem); }

// The whole text as a number, or a message naming `flag`.
double number(const std::string &text, const std::string &flag, const std::string &part) {
  char *end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE ||
      std::isspace(static_cast<unsigned char>(text[0])))
    refuse(flag + ": " + part + " \"" + text + "\" is not a number");
  return value;
}

std::vector<std::string> split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// FROM..TO[:STEP] into the range, V1,V2,... into the values.
void read_values(SweepRequest &r, const std::string &text, const std::string &flag) {
  const std::size_t dots = text.find("..");
  if (dots == std::string::npos) {
    std::vector<double> values;
    for (const std::string &v : split(text, ',')) values.push_back(number(v, flag, "value"));
    r.values = values;
    return;
  }
  const std::string from = text.substr(0, dots), rest = text.substr(dots + 2);
  const std::size_t colon = rest.find(':');
  r.range.from = number(from, flag, "from");
  r.range.to = number(rest.substr(0, colon), flag, "to");
  if (colon != std::string::npos) r.range.step = number(rest.substr(colon + 1), flag, "step");
}

// The names after a row's word, as its subject takes them.
const char *names_form(Subject subject) {
  switch (subject) {
    case Subject::Class:
      return "CLASS";
    case Subject::Station:
    case Subject::EveryClassAtStation:
      return "STATION";
    case Subject::ClassAtStation:
      return "STATION:CLASS";
    case Subject::TwoClasses:
      return "C1,C2:TOTAL";
    case Subject::EveryClass:
      break;
  }
  return "";
}

// "servers:STATION", "think:CLASS", ...; a class's load is its name alone.
std::string axis_form(const ParameterRow &row) {
  if (!*row.axis_word) return "CLASS";
  const std::string names = names_form(row.subject);
  return names.empty() ? row.axis_word : row.axis_word + (":" + names);
}

// Every form an axis takes, "CLASS, servers:STATION, ... or think:CLASS".
std::string axis_forms() {
  std::vector<std::string> forms{"CLASS"};
  for (const ParameterRow &row : parameter_rows())
    if (*row.axis_word) forms.push_back(axis_form(row));
  std::string text;
  for (std::size_t i = 0; i < forms.size(); i++)
    text += (i == 0 ? "" : i + 1 == forms.size() ? " or " : ", ") + forms[i];
  return text;
}

const ParameterRow *row_of_axis(const std::string &word) {
  for (const ParameterRow &row : parameter_rows())
    if (*row.axis_word && word == row.axis_word) return &row;
  return nullptr;
}

// What an axis names, and how its messages name each part.
struct AxisNames {
  const ParameterRow *row = nullptr;  // none: a class's load
  std::string cls, station;
  std::string pair;  // two classes, "S1,S2"
  std::optional<double> total;
};

// A part of the axis as the name it stands for; a quoted name that does
// not read is named with the axis.
std::string name_in(const std::string &part, const std::string &what, const std::string &flag) {
  try {
    return name_of_part(part);
  } catch (const NameError &e) {
    refuse(flag + ": " + quoted_name(what) + ": " + e.what());
  }
}

// Exactly as many names as the row's form has, none empty.
std::vector<std::string> names(const std::vector<std::string> &parts, const std::string &rest,
                               const ParameterRow &row, const std::string &flag) {
  const std::size_t count = row.subject == Subject::ClassAtStation ||
                                    row.subject == Subject::TwoClasses
                                ? 2
                            : row.subject == Subject::EveryClass ? 0
                                                                 : 1;
  bool empty = false;
  for (const std::string &p : parts) empty = empty || p.empty();
  if (parts.size() != count || empty)
    refuse(flag + " takes " + axis_form(row) + "=VALUES, not \"" + rest + "\"");
  return parts;
}

// WHAT: a row's axis word and its names, each bare or quoted, or a class's
// name alone (quoted when it could be taken for a word or holds ':').
AxisNames read_what(const std::string &what, const std::string &flag) {
  const std::vector<std::string> parts = split_names(what, ':');
  const std::string &word = parts.front();
  AxisNames a;
  a.row = word.empty() || word.front() == '"' ? nullptr : row_of_axis(word);
  if (!a.row) {
    if (parts.size() > 1 || what.empty())
      refuse(flag + ": unknown axis \"" + what + "\" (" + axis_forms() + ")");
    a.cls = name_in(what, what, flag);
    return a;
  }
  const std::size_t colon = what.find(':');
  const std::string rest = colon == std::string::npos ? "" : what.substr(colon + 1);
  const std::vector<std::string> n =
      names(std::vector<std::string>(parts.begin() + 1, parts.end()), rest, *a.row, flag);
  switch (a.row->subject) {
    case Subject::Class:
      a.cls = name_in(n[0], what, flag);
      break;
    case Subject::Station:
    case Subject::EveryClassAtStation:
      a.station = name_in(n[0], what, flag);
      break;
    case Subject::ClassAtStation:
      a.station = name_in(n[0], what, flag);
      a.cls = name_in(n[1], what, flag);
      break;
    case Subject::TwoClasses:
      a.pair = n[0];
      a.total = number(n[1], flag, "total");
      break;
    case Subject::EveryClass:
      break;
  }
  return a;
}

void require(bool found, const std::string &part, const char *noun, const std::string &name,
             const std::string &source) {
  if (!found) refuse(part + ": no " + noun + " " + quoted_name(name) + source);
}

// The names checked, each mistake naming the part of the axis it is in.
WhatIf checked_what_if(const Model &model, const AxisNames &a, const std::string &flag,
                       const std::string &source) {
  if (!a.row) {
    require(has_class(model, a.cls), flag + " CLASS", "class", a.cls, source);
    const ClassKind kind = model.classes()[model.class_index(a.cls)].kind;
    return what_if_of(model, load_of(kind), a.cls, "");
  }
  const ParameterRow &row = *a.row;
  const std::string part = flag + " " + row.axis_word;
  std::string cls = a.cls, second;
  if (row.subject == Subject::TwoClasses) {
    const std::vector<std::string> pair = split_names(a.pair, ',');
    if (pair.size() != 2) refuse(part + " takes two classes: C1,C2");
    const std::string what = "mix:" + a.pair;
    cls = name_in(pair[0], what, flag);
    second = name_in(pair[1], what, flag);
  }
  if (row.subject == Subject::ClassAtStation) {
    require(has_class(model, a.cls), flag + " CLASS", "class", a.cls, source);
    require(has_station(model, a.station), part + ":STATION", "station", a.station, source);
  } else {
    if (names_class(row.subject)) require(has_class(model, cls), part, "class", cls, source);
    if (row.subject == Subject::TwoClasses)
      require(has_class(model, second), part, "class", second, source);
    if (names_station(row.subject))
      require(has_station(model, a.station), part, "station", a.station, source);
  }
  return what_if_of(model, row.parameter, cls, a.station, second, a.total);
}

}  // namespace

std::string grid_axis_forms() {
  return axis_forms() + " (a name holding ':', ',' or '=' in double quotes: servers:\"Disk:1\")";
}

GridAxis plan_axis(const Model &model, const std::string &text, const std::string &flag,
                   const std::string &source) {
  const std::size_t equals = last_outside_names(text, '=');
  if (equals == std::string::npos) {
    // A quote left open hides the '='.
    for (const std::string &part : split_names(text, ':')) name_in(part, text, flag);
  }
  if (equals == std::string::npos || equals + 1 == text.size())
    refuse(flag + " takes WHAT=VALUES (users=1..200, servers:CPU=1..8:1, users=1,5,10), not \"" +
           text + "\"");
  const AxisNames names = read_what(text.substr(0, equals), flag);
  SweepRequest values;
  read_values(values, text.substr(equals + 1), flag);
  const WhatIf what_if = checked_what_if(model, names, flag, source);
  const std::string at = flag + " ";
  SweepWords words;
  words.from = at + "from";
  words.to = at + "to";
  words.step = at + "step";
  words.values = flag + " values";
  words.help = " (see vorn sweep --help)";
  return {what_if, plan_values(what_if, values.range, values.values, words)};
}

}  // namespace vorn::v2::studio
