// result_lookup.cpp - a Result's figures by name, and the refusal of a
// table index out of range, so that a caller never reads past a table.
#include <string>

#include "vorn_engine.h"
#include "vorn_text.h"

namespace vorn::inline v2 {

namespace {

// Turns class and station names into row positions by a linear scan, then uses those positions to
// return a row or one table cell. Each name lookup ends in the same template, which throws a
// Request error instead of returning a marker value, so callers index with its answer unchecked.
// Tables are addressed class first, station second.
template <typename Named>
std::size_t index_named(const std::vector<Named> &rows, const std::string &name,
                        const char *what) {
  // The match is exact, and if two rows share a name the first one wins.
  for (std::size_t i = 0; i < rows.size(); i++)
    if (rows[i].name == name) return i;
  throw Error(ErrorKind::Request, std::string("the result has no ") + what + " " + quoted_name(name));
}

}  // namespace

void Table::refuse_index(std::size_t c, std::size_t k) const {
  throw Error(ErrorKind::Request, "class " + std::to_string(c) + ", station " + std::to_string(k) +
                                      " is out of range of a table of " + std::to_string(classes) +
                                      " classes at " + std::to_string(stations) + " stations");
}

std::size_t Result::class_index(const std::string &name) const {
  return index_named(classes, name, "class");
}

std::size_t Result::station_index(const std::string &name) const {
  return index_named(stations, name, "station");
}

const ClassResult &Result::class_named(const std::string &name) const {
  return classes[class_index(name)];
}

const StationResult &Result::station_named(const std::string &name) const {
  return stations[station_index(name)];
}

// C++ leaves the order of the two lookups open, so when both names are unknown either one may be
// the name reported.
double Result::at(const Table &table, const std::string &cls, const std::string &station) const {
  return table(class_index(cls), station_index(station));
}

}  // namespace vorn::v2
