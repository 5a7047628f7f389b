// engine_model.h - a checked model file as the engine's model, and the
// file's method and tolerance as the engine's options.  The one place
// where the file's codes (ISRV, TERM, APPROX, ...) meet the engine's kinds.
#ifndef VORN_ENGINE_MODEL_H
#define VORN_ENGINE_MODEL_H

#include "model_file.h"
#include "vorn_engine.h"

namespace vorn {

// Nodes and streams in file order, so the engine's station and class
// indexes are the file's node and stream indexes.  ISRV nodes are delays;
// FCFS, PSHR and LCFS nodes queues, multi-server with "servers" above 1,
// load-dependent with "rates".  TERM and BATCH streams are closed (a
// BATCH stream thinks for no time), TRANS streams open.  A demand given
// alone is one visit.  Throws vorn::Error for what the engine refuses.
Model to_engine_model(const ModelSpec &spec);

// The engine method for the file's method: APPROX is Bard-Schweitzer,
// CANON (open models only) the exact open solution.
Method engine_method(int method);

// The method, and the tolerance when the file gives one.
Options engine_options(const ModelSpec &spec);

// The file's name for the method that produced a result: the file's own
// method when it names one (so CANON stays CANON), else the engine's.
const char *solved_by(const ModelSpec &spec, const Result &result);

}  // namespace vorn

#endif  // VORN_ENGINE_MODEL_H
