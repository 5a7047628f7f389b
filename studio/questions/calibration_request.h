// calibration_request.h - what a face asks of calibration, from the data's
// text to the answer: the measurements read, the demands estimated, the
// model made and, when asked, checked against every interval.
#ifndef VORN_CALIBRATION_REQUEST_H
#define VORN_CALIBRATION_REQUEST_H

#include <optional>
#include <string>

#include "calibration/calibrated_model.h"
#include "calibration/estimation.h"
#include "calibration/measurements.h"
#include "calibration/validation.h"
#include "document/model_document.h"
#include "reports/calibration_report.h"

namespace vorn::inline v2::studio {

struct CalibrationRequest {
  Selection selection;
  EstimationOptions estimation;
  std::optional<ValidationOptions> validation = ValidationOptions{};  // none: not checked
  std::string model_name;  // empty: the data's file name without its folder and extension
};

struct CalibrationAnswer {
  Measurements data;
  Calibration calibration;
  ModelFile model;
  std::optional<Validation> validation;
  CalibrationReport report() const { return {data, calibration, validation ? &*validation : nullptr}; }
};

// Throws CalibrationError for every mistake in the data or the request,
// before anything is written.
CalibrationAnswer calibrate(const std::string &text, const std::string &source,
                            const CalibrationRequest &request, RowNumbers rows = {});

// "data/monitoring.csv" gives "monitoring"; standard input "calibrated".
std::string model_name_of(const std::string &path);

}  // namespace vorn::v2::studio

#endif  // VORN_CALIBRATION_REQUEST_H
