// size_question.h - the least-cost configuration a face asks of a study:
// targets, the servers and speeds a station may take (as the command
// line's texts or as values), the workload to hold.
#ifndef VORN_SIZE_QUESTION_H
#define VORN_SIZE_QUESTION_H

#include <optional>
#include <string>
#include <vector>

#include "capacity/sizing.h"
#include "capacity/workload.h"
#include "questions/study.h"

namespace vorn::inline v2::studio {

struct SizeRequest {
  std::vector<std::string> targets;
  // A station's servers: STATION=FROM..TO[:COST] texts, then ranges.
  std::vector<std::string> servers_texts;
  std::vector<ServersRange> servers;
  // Its speeds: STATION=S1,S2,...[:C1,C2,...] texts, then lists.
  std::vector<std::string> speed_texts;
  std::vector<SpeedList> speeds;
  // The workload: a growth text FROM..TO[:STEP] or CLASS=FROM..TO (with
  // `growth_step`), or a range; neither: the model as it is.
  std::string growth_text;
  std::optional<double> growth_step;
  std::optional<GrowthRange> growth;
  MeetsBatch batch;  // may be empty
  unsigned jobs = 0;  // the question's threads, as SizingQuestion's
  Progress progress;  // may be empty
  Executor *executor = nullptr;  // the question's, as SizingQuestion's
};

struct SizeAnswer {
  SizingQuestion question;
  SizingAnswer answer;
};

// The request read against the study; throws SizingError, one line.
SizingQuestion question_of(const Study &study, const SizeRequest &request);

SizeAnswer ask_size(const Study &study, const SizeRequest &request);

}  // namespace vorn::v2::studio

#endif  // VORN_SIZE_QUESTION_H
