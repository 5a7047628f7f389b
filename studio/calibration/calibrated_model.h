// calibrated_model.h - the model a calibration gives, as a model document
// that any face writes (JSON, .jmva) and solves: a queue per station (a
// multi-server one for several servers), a class per class measured, its
// demands as estimated, and the background term as an open class of rate
// 1 whose demand at each station is its busy servers.
#ifndef VORN_CALIBRATED_MODEL_H
#define VORN_CALIBRATED_MODEL_H

#include <string>

#include "calibration/estimation.h"
#include "document/model_document.h"

namespace vorn::inline v2::studio {

inline constexpr const char *kBackgroundClass = "background";

// A closed class's population is its mean, rounded to a whole number of at
// least 1, so that the exact method can solve the model; its think time
// and every demand are as estimated.  The background class is left out
// where every station's term is 0.  Throws CalibrationError when a class
// is named as the background class and there is a background term.
ModelFile calibrated_model(const Calibration &calibration, const std::string &name);

// Whether the model holds the background class.
bool has_background_class(const Calibration &calibration);

}  // namespace vorn::v2::studio

#endif  // VORN_CALIBRATED_MODEL_H
