// fuzz_measurements.cpp - libFuzzer target for the reader of monitoring
// data and the estimates on what it takes.  A refusal (CalibrationError)
// is the code doing its job; anything else thrown escapes and is reported
// as a finding, as are crashes and sanitizer reports.  What the reader
// takes holds only finite figures, busy servers within the servers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "calibration/estimation.h"
#include "calibration/measurements.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  vorn::Measurements m;
  try {
    m = vorn::parse_measurements(text, "fuzz.csv");
  } catch (const vorn::CalibrationError &) {
    return 0;
  }
  for (const vorn::MeasuredStation &s : m.stations) {
    if (s.busy.size() != m.intervals() || s.servers < 1) std::abort();
    for (double b : s.busy)
      if (!(b >= 0 && b <= s.servers)) std::abort();
  }
  for (const vorn::MeasuredClass &c : m.classes)
    if (c.throughput.size() != m.intervals()) std::abort();
  vorn::EstimationOptions options;
  options.resamples = 3;
  options.jobs = 1;
  for (bool background : {false, true}) {
    options.background = background;
    try {
      const vorn::Calibration cal = vorn::estimate_demands(m, options);
      for (const vorn::StationFit &s : cal.stations)
        for (const vorn::Estimate &e : s.demands)
          if (!(e.value >= 0) || !std::isfinite(e.value)) std::abort();
    } catch (const vorn::CalibrationError &) {
    }
  }
  return 0;
}
