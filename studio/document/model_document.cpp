// model_document.cpp - what the model document answers of itself.
#include "document/model_document.h"

namespace vorn::inline v2::studio {

// Puts a document's method into words, the canon flag overriding the engine's name, and decides
// which methods take a tolerance; tolerance_methods filters through takes_tolerance, so the list
// in messages follows the same rule.
const char *method_word(const ModelFile &file) {
  return file.canon ? "CANON" : method_name(file.method);
}

bool iterates(Method method) {
  return method == Method::Schweitzer || method == Method::Linearizer ||
         method == Method::ShadowServer;
}

bool takes_tolerance(Method method) {
  return iterates(method) || method == Method::Auto || method == Method::Markov;
}

std::string tolerance_methods() {
  std::vector<std::string> taking;
  for (Method m : all_methods())
    if (takes_tolerance(m)) taking.push_back(method_name(m));
  std::string list;
  // Two names come out as "A and B", three as "A, B and C".
  for (std::size_t i = 0; i < taking.size(); i++)
    list += (i == 0 ? "" : i + 1 == taking.size() ? " and " : ", ") + taking[i];
  return list;
}

SweepLabels labels_of(const ModelFile &file) {
  return {file.work_unit, file.time_unit, method_word(file)};
}

}  // namespace vorn::v2::studio
