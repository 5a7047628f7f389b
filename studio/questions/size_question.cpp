// size_question.cpp - a sizing question from its request to its answer.
#include "questions/size_question.h"

namespace vorn::inline v2::studio {

SizingQuestion question_of(const Study &study, const SizeRequest &r) {
  const Model &model = study.model;
  SizingQuestion q;
  q.targets = parse_targets(model, r.targets);
  // Dimensions are appended in a fixed order: servers texts, servers ranges, speed texts, speed
  // lists.
  for (const std::string &text : r.servers_texts) q.dimensions.push_back(parse_servers(model, text));
  for (const ServersRange &range : r.servers) q.dimensions.push_back(servers_dimension(model, range));
  for (const std::string &text : r.speed_texts) q.dimensions.push_back(parse_speeds(model, text));
  for (const SpeedList &speeds : r.speeds) q.dimensions.push_back(speed_dimension(model, speeds));
  // A growth range given as a value wins; growth_text and growth_step are then not read.
  q.growth = r.growth ? growth_of(model, *r.growth)
                      : parse_growth(model, r.growth_text, r.growth_step);
  q.options = study.options;
  q.jobs = r.jobs;
  q.progress = r.progress;
  q.executor = r.executor;
  return q;
}

SizeAnswer ask_size(const Study &study, const SizeRequest &r) {
  // The question is stored first and sized in place, so the reply carries the question that was
  // answered. The batch is not part of it and goes to size() separately.
  SizeAnswer a{question_of(study, r), {}};
  a.answer = size(study.model, a.question, r.batch);
  return a;
}

}  // namespace vorn::v2::studio
