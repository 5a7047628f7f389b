// consumer_studio.cpp - a C++ program that reads a model file and solves it
// through the installed studio and engine, includes the studio's headers
// as <vorn/studio/ROOM/...>, and takes the report's JSON as text.
#include <cstdio>
#include <sstream>
#include <string>

#include <vorn/studio/document/engine_model.h>
#include <vorn/studio/document/json_format.h>
#include <vorn/studio/questions/solve_question.h>
#include <vorn/studio/reports/solution_report.h>
#include <vorn/vorn_text.h>

int main() {
  const vorn::studio::ModelFile file = vorn::studio::parse_model(R"({"model": "install check",
    "nodes": [{"name": "CPU", "sched": "FCFS"}],
    "streams": [{"name": "users", "class": "TERM", "population": 2, "think": 1.0}],
    "demands": [{"node": "CPU", "stream": "users", "demand": 1.0}], "method": "EXACT"})",
                                                 "install.json");
  const vorn::studio::Solution solution = vorn::studio::ask_solve(file);
  std::ostringstream json;
  vorn::studio::write_solution(json, solution, vorn::studio::Format::kJson);
  if (json.str().find("\"throughput\": 0.8") == std::string::npos) return 3;
  try {
    vorn::studio::parse_model("{", "broken.json");
    return 4;
  } catch (const vorn::Error &e) {
    if (e.kind() != vorn::ErrorKind::Model) return 5;
  }
  const vorn::Result &r = solution.result;
  std::printf("throughput %s response %s queue %s\n",
              vorn::fixed_decimals(r.classes[0].throughput, 4).c_str(),
              vorn::fixed_decimals(r.classes[0].response_time, 4).c_str(),
              vorn::fixed_decimals(r.queue_length(0, 0), 4).c_str());
  return 0;
}
