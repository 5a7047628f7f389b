// bench_calibration.cpp - calibration of a large monitoring export:
// 100,000 intervals of 20 classes at 50 stations, the demands and a
// background term estimated by non-negative least squares with 200
// resamples (on 1, 2 and every core); the CSV of it read; and the
// validation's solve per interval of an open model.
#include <benchmark/benchmark.h>

#include <random>
#include <sstream>

#include "calibration/calibrated_model.h"
#include "calibration/estimation.h"
#include "calibration/measurements.h"
#include "calibration/validation.h"
#include "text/table.h"

namespace {

std::string numbered(char letter, std::size_t i) {
  std::string name(1, letter);
  name += std::to_string(i);
  return name;
}

// Throughputs uniform in [1, 10] per class, busy servers the demand law's
// sum plus a background and noise, demands from 0 to 0.002 (so that 20
// classes keep every station below its servers).
vorn::studio::Measurements export_of(std::size_t intervals, std::size_t classes, std::size_t stations) {
  std::mt19937_64 generator(42);
  std::uniform_real_distribution<double> rate(1, 10), demand(0, 0.002);
  std::normal_distribution<double> noise(0, 0.002);
  vorn::studio::Measurements m;
  m.source = "bench.csv";
  std::vector<std::vector<double>> d(stations, std::vector<double>(classes));
  for (auto &row : d)
    for (double &v : row) v = demand(generator);
  for (std::size_t c = 0; c < classes; c++) m.classes.push_back({numbered('c', c), {}, {}, {}, {}});
  for (std::size_t k = 0; k < stations; k++) m.stations.push_back({numbered('s', k), 1, {}});
  for (std::size_t t = 0; t < intervals; t++) {
    m.labels.push_back(std::to_string(t));
    for (auto &c : m.classes) c.throughput.push_back(rate(generator));
    for (std::size_t k = 0; k < stations; k++) {
      double busy = 0.05 + noise(generator);
      for (std::size_t c = 0; c < classes; c++) busy += d[k][c] * m.classes[c].throughput[t];
      m.stations[k].busy.push_back(std::clamp(busy, 0.0, 1.0));
    }
  }
  return m;
}

std::string csv_of(const vorn::studio::Measurements &m) {
  std::ostringstream out;
  out << "interval";
  for (const auto &c : m.classes) out << ",X(" << c.name << ")";
  for (const auto &s : m.stations) out << ",U(" << s.name << ")";
  out << '\n';
  for (std::size_t t = 0; t < m.intervals(); t++) {
    out << m.labels[t];
    for (const auto &c : m.classes) out << ',' << vorn::exact_number(c.throughput[t]);
    for (const auto &s : m.stations) out << ',' << vorn::exact_number(s.busy[t]);
    out << '\n';
  }
  return out.str();
}

// Args: intervals, classes, stations, threads (0: every core).
void BM_Calibrate_Estimate(benchmark::State &state) {
  const vorn::studio::Measurements m = export_of(state.range(0), state.range(1), state.range(2));
  vorn::studio::EstimationOptions options;
  options.background = true;
  options.jobs = static_cast<unsigned>(state.range(3));
  for (auto _ : state) benchmark::DoNotOptimize(vorn::studio::estimate_demands(m, options));
}
BENCHMARK(BM_Calibrate_Estimate)
    ->Args({100000, 20, 50, 1})
    ->Args({100000, 20, 50, 2})
    ->Args({100000, 20, 50, 0})
    ->Unit(benchmark::kMillisecond);

void BM_Calibrate_ReadCsv(benchmark::State &state) {
  const std::string text = csv_of(export_of(state.range(0), state.range(1), state.range(2)));
  for (auto _ : state) benchmark::DoNotOptimize(vorn::studio::parse_measurements(text, "bench.csv"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Calibrate_ReadCsv)->Args({100000, 20, 50})->Unit(benchmark::kMillisecond);

// Args: intervals, classes, stations, threads.
void BM_Calibrate_Validate(benchmark::State &state) {
  const vorn::studio::Measurements m = export_of(state.range(0), state.range(1), state.range(2));
  vorn::studio::EstimationOptions options;
  options.background = true;
  options.resamples = 0;
  const vorn::studio::ModelFile model = vorn::studio::calibrated_model(vorn::studio::estimate_demands(m, options), "bench");
  for (auto _ : state)
    benchmark::DoNotOptimize(
        vorn::studio::validate_model(model, m, {0.1, static_cast<unsigned>(state.range(3))}));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Calibrate_Validate)->Args({10000, 20, 50, 1})->Unit(benchmark::kMillisecond);

}  // namespace
