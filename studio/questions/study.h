// study.h - a model as every question takes it: the engine's model, how
// it is solved, how its reports label it, and the what-if it carries.  A
// face makes one from a model document, or from a model of its own.
#ifndef VORN_STUDY_H
#define VORN_STUDY_H

#include <optional>
#include <string>

#include "document/model_document.h"
#include "vorn_engine.h"

namespace vorn {

struct Study {
  Model model;
  Options options;
  SweepLabels labels;
  std::optional<FileWhatIf> what_if;
  std::string source;  // after a name the model lacks in messages: " in m.json"
};

// Throws vorn::Error for a document the engine refuses.
Study study_of(const ModelFile &spec, const std::string &source);

}  // namespace vorn

#endif  // VORN_STUDY_H
