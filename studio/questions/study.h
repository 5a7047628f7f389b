// study.h - a model as every question takes it: the engine's model, how
// it is solved, how its reports label it, and the what-if it carries.  A
// face makes one from a model document, or from a model of its own, and
// may choose the method and tolerance over the document's.
#ifndef VORN_STUDY_H
#define VORN_STUDY_H

#include <optional>
#include <string>
#include <vector>

#include "document/model_document.h"
#include "vorn_engine.h"

namespace vorn::inline v2::studio {

struct Study {
  Model model;
  Options options;
  SweepLabels labels;
  std::optional<FileWhatIf> what_if;
  std::string source;  // after a name the model lacks in messages: " in m.json"
};

// Throws vorn::Error for a document the engine refuses.
Study study_of(const ModelFile &spec, const std::string &source);

// A method and tolerance a face asks for in place of the study's own,
// named in refusals by the face's words.
struct MethodRequest {
  std::string method;               // any case; empty: the study's own
  std::optional<double> tolerance;  // none: the study's own where its method takes one
  std::string method_word = "--method", tolerance_word = "--tolerance";
};

// The method words a face takes: the engine's, then CANON (the exact
// solution of an open model, the name vorn 1's files give it).
const std::vector<std::string> &method_words();
// Those words as messages and help texts list them: "AUTO, EXACT, ... or CANON".
std::string method_word_list();

// The method word of a name given in any case ("linearizer" is
// LINEARIZER); throws SweepError naming `flag` for a name that is none.
std::string checked_method_word(const std::string &name, const std::string &flag);

// Why the method (a word of method_words(), upper case) does not apply to
// the model, as a clause: SCA, CL and PRIO-ARRIVAL where no closed class
// visits a priority station, which they are for; EXACT, RECAL, APPROX and
// LINEARIZER where one does; RECAL, APPROX and LINEARIZER without closed
// classes, which they are for; CANON with any.  MARKOV takes any model.  Empty where it applies.  What the
// engine refuses by the figures (a lattice over its budget, a population
// that is not whole) it refuses when it solves.
std::string method_refusal(const Model &model, const std::string &method);

// The methods that apply to the model, in method_words()'s order, AUTO
// and CANON left out (AUTO is one of the others, CANON is EXACT's
// solution under vorn 1's name).
std::vector<std::string> methods_that_apply(const Model &model);

// Sets the study's method (its options and its reports' label) and its
// tolerance.  Throws SweepError, one line: an unknown method, one that
// does not apply to the study's model, a tolerance that is not between 0
// and 1, or one for a method that has none (EXACT, CL, CANON).  A method
// without a tolerance drops the study's.
void choose_method(Study &study, const MethodRequest &request);

// The same of a document, whose reports and written files then carry the
// method chosen; `source` as a study's.
void choose_method(ModelFile &spec, const MethodRequest &request, const std::string &source);

}  // namespace vorn::v2::studio

#endif  // VORN_STUDY_H
