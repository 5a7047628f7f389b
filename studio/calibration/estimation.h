// estimation.h - service demands from measurements: one class by the
// service demand law over all intervals (D = sum of busy servers / sum of
// throughputs), several (or a background term) by non-negative least
// squares per station, U_k(t) = U0_k + sum_c D_kc X_c(t); their standard
// errors and intervals from resampled blocks of consecutive intervals;
// think times by the response-time law; refusals and warnings where the
// data cannot say what is asked of it.
#ifndef VORN_ESTIMATION_H
#define VORN_ESTIMATION_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calibration/measurements.h"
#include "whatif/executor.h"

namespace vorn::inline v2::studio {

struct EstimationOptions {
  bool background = false;     // a term per station that no class explains
  std::size_t resamples = 200;  // of blocks of intervals; 0 gives no intervals
  std::uint64_t seed = 1;       // of the resampling, so that a report repeats
  double confidence = 0.95;     // of the intervals
  unsigned jobs = 0;            // threads (0: the executor's, or available_threads())
  Executor *executor = nullptr;  // where they run; none: threads of their own
};

// An estimate with its standard error and its interval, both from the
// resamples (NaN without them).
struct Estimate {
  double value = 0;
  double standard_error = 0;
  double lower = 0, upper = 0;
};

struct StationFit {
  std::string name;
  int servers = 1;
  std::vector<Estimate> demands;       // per class, in busy-server time per job
  std::optional<Estimate> background;  // busy servers no class explains
};

// A class as the model will hold it: open at its mean arrival rate (its
// measured rate, else its throughput), or closed at its mean population
// with the think time the response-time law gives.
struct CalibratedClass {
  std::string name;
  bool closed = false;
  double throughput = 0;  // mean measured
  double arrival_rate = 0;
  double population = 0;
  double think_time = 0;
};

enum class EstimationMethod { DemandLaw, LeastSquares };

struct Calibration {
  std::string source;
  std::size_t intervals = 0;
  EstimationMethod method = EstimationMethod::DemandLaw;
  std::size_t block = 1;  // intervals per resampled block
  std::size_t resamples = 0;
  std::uint64_t seed = 1;
  double confidence = 0.95;
  std::vector<CalibratedClass> classes;
  std::vector<StationFit> stations;
  std::vector<std::string> warnings;  // plain lines
};

// "the service demand law", "non-negative least squares".
const char *method_words(EstimationMethod method);

// Throws CalibrationError where the data cannot separate what is asked:
// fewer intervals than unknowns per station, classes whose throughputs
// move together, a class never measured at work, a closed class without
// its response time.
Calibration estimate_demands(const Measurements &data, const EstimationOptions &options);

// What decides between a warning and a refusal: a class's variance
// inflation (1 / (1 - R^2) of its throughput on the others').
inline constexpr double kRefusedInflation = 1000;  // R^2 of 0.999
inline constexpr double kWarnedInflation = 10;     // R^2 of 0.9
// Intervals per unknown below which the intervals are said to be rough.
inline constexpr std::size_t kFewIntervalsPerUnknown = 5;
// Blocks a resample draws at most, so that a resample costs the same for
// any number of intervals.
inline constexpr std::size_t kMostBlocks = 1000;

}  // namespace vorn::v2::studio

#endif  // VORN_ESTIMATION_H
