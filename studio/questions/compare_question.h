// compare_question.h - a study solved by several methods, side by side:
// the methods asked, or every one that applies to its model; the model
// as it is, without its what-if.
#ifndef VORN_COMPARE_QUESTION_H
#define VORN_COMPARE_QUESTION_H

#include <optional>
#include <string>
#include <vector>

#include "questions/study.h"
#include "reports/compare_report.h"

namespace vorn::inline v2::studio {

struct CompareRequest {
  // Method names, any case (method_words()); empty: methods_that_apply().
  std::vector<std::string> methods;
  std::string methods_word = "--methods";  // how messages name `methods`
  // For the methods that take one, in place of the study's.
  std::optional<double> tolerance;
  std::string tolerance_word = "--tolerance";
};

// Each method solved in turn on the study's options (its tolerance where
// the method takes one), timed; a method that does not apply to the model
// and one the engine refuses are runs with that line instead of figures.
// The reference is the first run of an exact method (EXACT, RECAL, CANON or
// MARKOV) that solved; asked for every method, MARKOV runs last, and only
// where no other exact method solved the model (closed classes at a
// priority station, a multi-server station whose classes differ in
// service time).  Throws
// SweepError, one line, for an unknown method or one named twice, and for
// a tolerance out of range or that no method compared takes;
// vorn::Interrupted when the study's options say so.
MethodComparison ask_compare(const Study &study, const CompareRequest &request);

}  // namespace vorn::v2::studio

#endif  // VORN_COMPARE_QUESTION_H
