// study.cpp - a study made of a model document.
#include "questions/study.h"

#include "document/engine_model.h"

namespace vorn {

Study study_of(const ModelFile &spec, const std::string &source) {
  return {to_model(spec), options_of(spec), labels_of(spec), spec.what_if, source};
}

}  // namespace vorn
