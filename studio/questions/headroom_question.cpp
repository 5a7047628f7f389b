// headroom_question.cpp - a headroom question from its request to its answer.
#include "questions/headroom_question.h"

#include "vorn_text.h"

namespace vorn::inline v2::studio {

// Targets are read before the class, so a request wrong in both is refused for its targets. For an
// empty cls or "all", q.cls keeps its default.
HeadroomQuestion question_of(const Study &study, const HeadroomRequest &r) {
  HeadroomQuestion q;
  q.targets = parse_targets(study.model, r.targets);
  if (!r.cls.empty() && r.cls != "all") {
    try {
      q.cls = study.model.class_index(r.cls);
    } catch (const Error &) {
      // Rethrown so the message names the class by the caller's own word for it.
      throw SizingError(r.class_word + ": no class " + quoted_name(r.cls) + study.source);
    }
  }
  q.options = study.options;
  q.resolution = r.resolution;
  return q;
}

HeadroomReply ask_headroom(const Study &study, const HeadroomRequest &r) {
  HeadroomReply reply{question_of(study, r), {}};
  reply.answer = headroom(study.model, reply.question);
  return reply;
}

}  // namespace vorn::v2::studio
