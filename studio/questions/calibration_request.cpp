// calibration_request.cpp - calibration from the data's text to the answer.
#include "questions/calibration_request.h"

namespace vorn::inline v2::studio {

std::string model_name_of(const std::string &path) {
  if (path.empty() || path == "-") return "calibrated";
  // Without a slash, find_last_of returns npos and npos + 1 wraps to 0, so the whole path is kept.
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  // Drops the last extension only: "a.b.csv" gives "a.b". A leading dot is kept, so ".csv" stays
  // ".csv".
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? "calibrated" : name;
}

CalibrationAnswer calibrate(const std::string &text, const std::string &source,
                            const CalibrationRequest &request, RowNumbers rows) {
  CalibrationAnswer answer;
  answer.data = parse_measurements(text, source, request.selection, rows);
  answer.calibration = estimate_demands(answer.data, request.estimation);
  answer.model = calibrated_model(
      answer.calibration, request.model_name.empty() ? model_name_of(source) : request.model_name);
  // Checks against the same measurements the demands were estimated from; when not asked,
  // answer.validation stays empty and report() passes a null pointer.
  if (request.validation)
    answer.validation = validate_model(answer.model, answer.data, *request.validation);
  return answer;
}

}  // namespace vorn::v2::studio
