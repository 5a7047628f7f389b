// validation.cpp - one solve per interval, on threads, each interval's
// predictions in its own place; the errors summed up in interval order.
#include "calibration/validation.h"

#include <algorithm>
#include <cmath>

#include "calibration/parallel.h"
#include "document/engine_model.h"
#include "text/table.h"

namespace vorn::inline v2::studio {

// Replays each measured interval through the calibrated model and compares predicted with measured
// utilizations and response times. Workers fill one prediction per interval; a single-threaded
// pass then turns them into relative errors and running summaries, which are averaged last. NaN
// marks whatever can't be compared, such as an unmeasured response, a measured 0 or a refused
// solve, and is left out of the summaries. Stations and classes are matched by index, so model and
// data must list them in the same order. A prediction of 0.6 against a measured 0.5 is an error of
// 0.2.
double relative_error(double predicted, double measured) {
  if (!(measured > 0) || std::isnan(predicted)) return std::nan("");
  return std::abs(predicted - measured) / measured;
}

double measured_utilization(const Measurements &data, std::size_t k, std::size_t t) {
  const MeasuredStation &s = data.stations[k];
  // Busy servers are divided back to a per-server share, the scale of U(S): 3 busy of 4 gives
  // 0.75.
  return s.busy[t] / s.servers;
}

double measured_response(const Measurements &data, std::size_t c, std::size_t t) {
  const MeasuredClass &cls = data.classes[c];
  return cls.response ? (*cls.response)[t] : std::nan("");
}

namespace {

// The model at interval t's load.
Model model_at(const Model &calibrated, const Measurements &data, std::size_t t) {
  // A copy per interval, because the calibrated model is shared by all worker threads and must
  // stay unchanged.
  Model m = calibrated;
  for (std::size_t c = 0; c < data.classes.size(); c++) {
    const MeasuredClass &cls = data.classes[c];
    if (cls.closed()) m.set_population(c, (*cls.population)[t]);
    else m.set_arrival_rate(c, cls.arrival_rate ? (*cls.arrival_rate)[t] : cls.throughput[t]);
  }
  return m;
}

IntervalPrediction predict(const Model &calibrated, const Options &options,
                           const Measurements &data, std::size_t t) {
  IntervalPrediction p;
  const double nan = std::nan("");
  try {
    const Result r = solve(model_at(calibrated, data, t), options);
    p.method = r.method;
    p.approximations = r.approximations;
    for (std::size_t k = 0; k < data.stations.size(); k++)
      p.utilization.push_back(r.stations[k].utilization);
    for (std::size_t c = 0; c < data.classes.size(); c++)
      p.response.push_back(r.classes[c].response_time);
  } catch (const Error &e) {
    // Only errors that refuse this load become part of the result; others leave the worker and are
    // rethrown by for_ranges.
    if (!refuses_the_point(e)) throw;
    p.refusal = e.what();
    // Full-length NaN vectors replace any partial ones, so the summing loop can index them as
    // usual.
    p.utilization.assign(data.stations.size(), nan);
    p.response.assign(data.classes.size(), nan);
  }
  return p;
}

// Adds one relative error; returns whether it is past the threshold.
bool count(ErrorSummary &summary, double error, std::size_t t, double threshold) {
  if (std::isnan(error)) return false;
  summary.mean += error;  // a sum until finish()
  // The first error counted becomes the largest even when it is 0; after that a tie keeps the
  // earlier interval.
  if (summary.counted++ == 0 || error > summary.largest) {
    summary.largest = error;
    summary.largest_at = t;
  }
  return error > threshold;
}

void add_once(std::vector<std::string> &list, const std::string &line) {
  if (std::find(list.begin(), list.end(), line) == list.end()) list.push_back(line);
}

void finish(ErrorSummary &summary) {
  // With nothing counted the mean is left alone, avoiding 0 / 0.
  if (summary.counted) summary.mean /= static_cast<double>(summary.counted);
}

}  // namespace

Validation validate_model(const ModelFile &model, const Measurements &data,
                          const ValidationOptions &options) {
  // Written as a negation so that a NaN threshold is refused too.
  if (!(options.threshold > 0) || !std::isfinite(options.threshold))
    throw CalibrationError("the threshold of a relative error is above 0, not " +
                           exact_number(options.threshold));
  Validation v;
  v.threshold = options.threshold;
  const Model calibrated = to_model(model);
  const Options solve_options = options_of(model);
  // Sized before the threads start, so each writes to its own element and the vector never
  // reallocates.
  v.intervals.resize(data.intervals());
  for_ranges(
      data.intervals(), options.jobs,
      [&](std::size_t first, std::size_t last) {
        for (std::size_t t = first; t < last; t++)
          v.intervals[t] = predict(calibrated, solve_options, data, t);
      },
      options.executor);
  v.utilization.resize(data.stations.size());
  v.response.resize(data.classes.size());
  for (std::size_t t = 0; t < data.intervals(); t++) {
    const IntervalPrediction &p = v.intervals[t];
    bool past = !p.refusal.empty();
    v.refused += past;
    for (std::size_t k = 0; k < data.stations.size(); k++) {
      const double e = relative_error(p.utilization[k], measured_utilization(data, k, t));
      // The |= operator always evaluates its right side, so the error is counted even when the
      // interval is already past.
      past |= count(v.utilization[k], e, t, v.threshold);
      count(v.overall, e, t, v.threshold);
    }
    for (std::size_t c = 0; c < data.classes.size(); c++) {
      const double e = relative_error(p.response[c], measured_response(data, c, t));
      past |= count(v.response[c], e, t, v.threshold);
      count(v.overall, e, t, v.threshold);
    }
    // Added once per interval, in ascending order, whether it was refused or any single error
    // exceeded the threshold.
    if (past) v.past.push_back(t);
    if (p.refusal.empty()) add_once(v.methods, method_name(p.method));
    for (const std::string &note : p.approximations) add_once(v.approximations, note);
  }
  // Must follow the whole loop: until here each mean holds a sum.
  for (ErrorSummary &s : v.utilization) finish(s);
  for (ErrorSummary &s : v.response) finish(s);
  finish(v.overall);
  return v;
}

}  // namespace vorn::v2::studio
