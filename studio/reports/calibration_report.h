// calibration_report.h - a calibration and its validation as text, CSV
// (one figure per row) or JSON (one document): the classes as the model
// holds them, each demand with its standard error and interval, the
// warnings, the errors of the model against the measurements and the
// intervals past the threshold, and every interval's figures.
#ifndef VORN_CALIBRATION_REPORT_H
#define VORN_CALIBRATION_REPORT_H

#include <optional>
#include <ostream>

#include "calibration/estimation.h"
#include "calibration/measurements.h"
#include "calibration/validation.h"
#include "text/table.h"

namespace vorn::inline v2::studio {

struct CalibrationReport {
  const Measurements &data;
  const Calibration &calibration;
  const Validation *validation;  // none when it was not asked for
};

// The text report lists every interval up to this many, and beyond them
// only those past the threshold, this many at most (CSV and JSON: every
// interval).
inline constexpr std::size_t kTextIntervals = 100;

void write_calibration(std::ostream &out, const CalibrationReport &report, Format format);

}  // namespace vorn::v2::studio

#endif  // VORN_CALIBRATION_REPORT_H
