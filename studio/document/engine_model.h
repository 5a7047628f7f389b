// engine_model.h - a model file as the engine's model and options, and an
// engine model as a model file.  The one place where a file's content meets
// the engine.
#ifndef VORN_ENGINE_MODEL_H
#define VORN_ENGINE_MODEL_H

#include <optional>
#include <string>
#include <vector>

#include "document/model_document.h"
#include "vorn_engine.h"

namespace vorn::inline v2::studio {

// Stations and classes in file order, so the engine's station and class
// indexes are the file's node and stream indexes.  A demand given alone
// is one visit.  Throws vorn::Error for what the engine refuses.
Model to_model(const ModelFile &file);

// The file's method, its tolerance when it gives one, and JMT's rules for
// a .jmva file.
Options options_of(const ModelFile &file);

// The classes JMT's rules leave out of a .jmva file's solution (closed,
// with neither demand nor think time), and the warning line that says so
// (empty when there are none).
std::vector<std::string> idle_classes(const ModelFile &file);
std::string idle_classes_warning(const ModelFile &file);

// The name of the method that produced a result: the file's own word when
// it names one (so CANON stays CANON), else the engine's.
const char *solved_by(const ModelFile &file, const Result &result);

// The document's what-if as the sweep's, on the model made of the
// document: a mix names one class, the other being the model's other
// closed class and the total their populations.  Throws SweepError for
// one a sweep cannot follow (a mix without exactly two closed classes).
WhatIf what_if_of_file(const Model &model, const FileWhatIf &what_if);

// The sweep's what-if at `values` as the document holds it, so that
// what_if_of_file() gives it back.  Throws SweepError for one a file cannot
// hold (a servers or think-time what-if; a mix other than of the model's two
// closed classes at the total of their populations).
FileWhatIf file_what_if_of(const Model &model, const WhatIf &what_if, std::vector<double> values);

// The model as a model file: every station and class, every demand set
// (as visits and service times when any pair has visits other than one,
// else as demands), closed classes with a think time as TERM and the
// others as BATCH, with the method and tolerance given.
ModelFile to_model_file(const Model &model, Method method = Method::Auto,
                        std::optional<double> tolerance = std::nullopt);

}  // namespace vorn::v2::studio

#endif  // VORN_ENGINE_MODEL_H
