// calibration_data.h - synthetic monitoring data from known demands, for
// the calibration tests: each class's throughput drawn at random per
// interval, each station's busy servers the demand law's sum of them plus
// a background term and Gaussian noise, all from one seeded generator.
#ifndef VORN_CALIBRATION_DATA_H
#define VORN_CALIBRATION_DATA_H

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/measurements.h"
#include "text/table.h"

namespace calibration_test {

struct Truth {
  std::vector<std::string> classes, stations;
  std::vector<std::vector<double>> demands;  // [station][class]
  std::vector<double> background;            // busy servers, per station
  std::vector<int> servers;                  // per station
  std::vector<std::pair<double, double>> throughput = {};  // range per class
};

// `noise`: the standard deviation of each busy-server figure.
inline vorn::studio::Measurements synthetic(const Truth &truth, std::size_t intervals, double noise,
                                    std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::normal_distribution<double> error(0, noise);
  vorn::studio::Measurements m;
  m.source = "synthetic.csv";
  for (std::size_t c = 0; c < truth.classes.size(); c++) m.classes.push_back({truth.classes[c], {}, {}, {}, {}});
  for (std::size_t k = 0; k < truth.stations.size(); k++)
    m.stations.push_back({truth.stations[k], truth.servers.empty() ? 1 : truth.servers[k], {}});
  for (std::size_t t = 0; t < intervals; t++) {
    m.labels.push_back(std::to_string(t + 2));
    for (std::size_t c = 0; c < truth.classes.size(); c++) {
      const auto [lo, hi] = truth.throughput.empty() ? std::pair{1.0, 10.0} : truth.throughput[c];
      m.classes[c].throughput.push_back(std::uniform_real_distribution<double>(lo, hi)(generator));
    }
    for (std::size_t k = 0; k < truth.stations.size(); k++) {
      double busy = truth.background.empty() ? 0 : truth.background[k];
      for (std::size_t c = 0; c < truth.classes.size(); c++)
        busy += truth.demands[k][c] * m.classes[c].throughput[t];
      busy += error(generator);
      m.stations[k].busy.push_back(std::clamp(busy, 0.0, double(m.stations[k].servers)));
    }
  }
  return m;
}

// The measurements as the CSV a monitoring export would be, busy(S) for
// every station.
inline std::string csv_of(const vorn::studio::Measurements &m) {
  std::ostringstream out;
  out << "interval";
  for (const auto &c : m.classes) out << ",X(" << c.name << ")";
  for (const auto &s : m.stations) out << ",busy(" << s.name << "),servers(" << s.name << ")";
  out << "\n";
  for (std::size_t t = 0; t < m.intervals(); t++) {
    out << m.labels[t];
    for (const auto &c : m.classes) out << "," << vorn::exact_number(c.throughput[t]);
    for (const auto &s : m.stations) out << "," << vorn::exact_number(s.busy[t]) << "," << s.servers;
    out << "\n";
  }
  return out.str();
}

}  // namespace calibration_test

#endif  // VORN_CALIBRATION_DATA_H
