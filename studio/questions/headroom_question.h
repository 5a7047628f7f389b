// headroom_question.h - the largest load a face asks of a study: targets,
// the class whose load grows (or every class), the resolution.
#ifndef VORN_HEADROOM_QUESTION_H
#define VORN_HEADROOM_QUESTION_H

#include <string>
#include <vector>

#include "capacity/headroom.h"
#include "questions/study.h"

namespace vorn::inline v2::studio {

struct HeadroomRequest {
  std::vector<std::string> targets;
  std::string cls;  // empty or "all": every class together
  double resolution = 1e-6;
  std::string class_word = "class";  // how messages name `cls`: "--class", "cls="
};

struct HeadroomReply {
  HeadroomQuestion question;
  HeadroomAnswer answer;
};

// The request read against the study; throws SizingError, one line.
HeadroomQuestion question_of(const Study &study, const HeadroomRequest &request);

HeadroomReply ask_headroom(const Study &study, const HeadroomRequest &request);

}  // namespace vorn::v2::studio

#endif  // VORN_HEADROOM_QUESTION_H
