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
  vorn::studio::Measurements m;
  try {
    m = vorn::studio::parse_measurements(text, "fuzz.csv");
  } catch (const vorn::studio::CalibrationError &) {
    return 0;
  }
  for (const vorn::studio::MeasuredStation &s : m.stations) {
    if (s.busy.size() != m.intervals() || s.servers < 1) std::abort();
    for (double b : s.busy)
      if (!(b >= 0 && b <= s.servers)) std::abort();
  }
  for (const vorn::studio::MeasuredClass &c : m.classes)
    if (c.throughput.size() != m.intervals()) std::abort();
  vorn::studio::EstimationOptions options;
  options.resamples = 3;
  options.jobs = 1;
  for (bool background : {false, true}) {
    options.background = background;
    try {
      const vorn::studio::Calibration cal = vorn::studio::estimate_demands(m, options);
      for (const vorn::studio::StationFit &s : cal.stations)
        for (const vorn::studio::Estimate &e : s.demands)
          if (!(e.value >= 0) || !std::isfinite(e.value)) std::abort();
    } catch (const vorn::studio::CalibrationError &) {
    }
  }
  return 0;
}
