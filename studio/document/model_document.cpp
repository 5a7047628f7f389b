// model_document.cpp - what the model document answers of itself.
#include "document/model_document.h"

namespace vorn {

const char *method_word(const ModelFile &file) {
  return file.canon ? "CANON" : method_name(file.method);
}

SweepLabels labels_of(const ModelFile &file) {
  return {file.work_unit, file.time_unit, method_word(file)};
}

}  // namespace vorn
