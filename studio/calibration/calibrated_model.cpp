// calibrated_model.cpp - a calibration as a model document.
#include "calibration/calibrated_model.h"

#include <algorithm>
#include <cmath>

namespace vorn::inline v2::studio {

// Turns the figures of a calibration into a model document: the stations, then the classes, then
// one demand for each pair of station and class. A single station whose background term is above 0
// is enough for calibrated_model to append one more open class, which carries the term at every
// station; otherwise the document ends with the measured classes.
bool has_background_class(const Calibration &calibration) {
  return std::any_of(calibration.stations.begin(), calibration.stations.end(),
                     [](const StationFit &s) { return s.background && s.background->value > 0; });
}

namespace {

StationSpec station_of(const StationFit &fit) { return fcfs_station(fit.name, fit.servers); }

ClassSpec class_of(const CalibratedClass &c) {
  ClassSpec s;
  s.name = c.name;
  if (!c.closed) {
    s.kind = ClassKind::Open;
    s.arrival_rate = c.arrival_rate;
    return s;
  }
  s.kind = ClassKind::Closed;
  // std::round takes halves away from 0, so a mean of 2.5 becomes 3; a mean of 0.3 rounds to 0 and
  // is raised to 1.
  s.population = std::max(1.0, std::round(c.population));
  s.think_time = c.think_time;
  s.batch = c.think_time == 0;
  return s;
}

}  // namespace

ModelFile calibrated_model(const Calibration &calibration, const std::string &name) {
  ModelFile file;
  file.name = name;
  for (const StationFit &s : calibration.stations) file.stations.push_back(station_of(s));
  for (const CalibratedClass &c : calibration.classes) file.classes.push_back(class_of(c));
  for (const StationFit &s : calibration.stations)
    for (std::size_t c = 0; c < calibration.classes.size(); c++)
      file.demands.push_back({s.name, calibration.classes[c].name, s.demands[c].value, {}, {}});
  if (!has_background_class(calibration)) return file;
  for (const CalibratedClass &c : calibration.classes)
    if (c.name == kBackgroundClass)
      throw CalibrationError(calibration.source + ": a class is named " + kBackgroundClass +
                             ", as the model names the background term's class; rename it");
  ClassSpec background;
  background.name = kBackgroundClass;
  background.kind = ClassKind::Open;
  background.arrival_rate = 1;
  file.classes.push_back(background);
  // Dereferences the term of every station, so all of them must hold one, even if it is 0;
  // estimate_demands sets it at every station or at none.
  for (const StationFit &s : calibration.stations)
    file.demands.push_back({s.name, kBackgroundClass, s.background->value, {}, {}});
  return file;
}

}  // namespace vorn::v2::studio
