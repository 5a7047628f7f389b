// json_questions.h - the questions a program in any language asks, as JSON
// text in and JSON text out: solve, sweep, grid, size, headroom and
// compare, each answered with the report the command writes with
// --format json.  The C interface (vorn_json.h) and the explorer page's
// module are built on these; the request's keys are in docs/json-api.md.
#ifndef VORN_JSON_QUESTIONS_H
#define VORN_JSON_QUESTIONS_H

#include <functional>
#include <string>
#include <vector>

#include "whatif/executor.h"

namespace vorn::inline v2::studio {

// How a question runs beside its request.
struct JsonCall {
  // Asked as Options::interrupted is: between the points and
  // configurations of a question and inside each solve, from any thread.
  // May be empty.
  std::function<bool()> interrupted;
  // Where sweeps and grids run their helpers; none: threads of their own.
  Executor *executor = nullptr;
};

// "solve", "sweep", "grid", "size", "headroom", "compare".
const std::vector<std::string> &json_questions();

// The answer to `question` asked with `request` (a JSON object, the model
// under "model"), as one line of JSON: {"answer": REPORT}, or
// {"error": {"kind": KIND, "message": LINE}} where KIND is the error's
// kind word (error_kind_word(): "model", "request", "refused", "budget",
// "not_converged", "interrupted", "deadline", ...), "memory" when memory
// ran out and "internal" for a failure of the system.  Never throws.
std::string answer_json(const std::string &question, const std::string &request,
                        const JsonCall &call = {});

}  // namespace vorn::v2::studio

#endif  // VORN_JSON_QUESTIONS_H
