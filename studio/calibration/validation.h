// validation.h - the calibrated model solved at each interval's measured
// load (its closed classes' populations, its open classes' arrival rates
// or throughputs), its utilizations and response times set against the
// measured ones, the relative errors summed up per station and class, and
// the intervals where a figure is past a threshold named.
#ifndef VORN_VALIDATION_H
#define VORN_VALIDATION_H

#include <cstddef>
#include <string>
#include <vector>

#include "calibration/measurements.h"
#include "document/model_document.h"
#include "whatif/executor.h"

namespace vorn::inline v2::studio {

struct ValidationOptions {
  double threshold = 0.1;  // a relative error past which an interval is named
  unsigned jobs = 0;       // threads (0: the executor's, or available_threads())
  Executor *executor = nullptr;  // where they run; none: threads of their own
};

// One interval's predictions: utilization per server at each station,
// response time (think time excluded) of each class; NaN where the solver
// refused the interval, with its message.
struct IntervalPrediction {
  std::vector<double> utilization;
  std::vector<double> response;
  std::string refusal;
  Method method = Method::Auto;  // the one that solved it
  std::vector<std::string> approximations;  // what is approximate beyond it
};

// Relative errors of one figure over the intervals where it was measured
// above 0 and the model solved.
struct ErrorSummary {
  std::size_t counted = 0;
  double mean = 0;
  double largest = 0;
  std::size_t largest_at = 0;  // the interval
};

struct Validation {
  double threshold = 0.1;
  std::vector<IntervalPrediction> intervals;
  std::vector<ErrorSummary> utilization;  // per station
  std::vector<ErrorSummary> response;     // per class (counted 0 where not measured)
  ErrorSummary overall;
  std::vector<std::size_t> past;  // intervals with a figure past the threshold, or refused
  std::size_t refused = 0;
  std::vector<std::string> methods;  // the methods that solved the intervals, by name, each once
  std::vector<std::string> approximations;  // the intervals' notes of what is approximate, each once
};

// |predicted - measured| / measured; NaN where measured is 0 or either is
// not a number.
double relative_error(double predicted, double measured);

// The measured figures validation compares with: utilization per server
// at station k in interval t, response time of class c (NaN unmeasured).
double measured_utilization(const Measurements &data, std::size_t k, std::size_t t);
double measured_response(const Measurements &data, std::size_t c, std::size_t t);

// `model` is the calibrated model of `data` (its stations and classes in
// the same order, a background class after them).  Throws
// CalibrationError for a threshold that is not above 0.
Validation validate_model(const ModelFile &model, const Measurements &data,
                          const ValidationOptions &options);

}  // namespace vorn::v2::studio

#endif  // VORN_VALIDATION_H
