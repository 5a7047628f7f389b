// consumer_studio.cpp - a C++ program that reads a model file and solves it
// through the installed studio and engine, and writes the figures through
// the installed text rules.
#include <cstdio>

#include <document/engine_model.h>
#include <document/json_format.h>
#include <vorn_text.h>

int main() {
  const vorn::ModelFile file = vorn::parse_model(R"({"model": "install check",
    "nodes": [{"name": "CPU", "sched": "FCFS"}],
    "streams": [{"name": "users", "class": "TERM", "population": 2, "think": 1.0}],
    "demands": [{"node": "CPU", "stream": "users", "demand": 1.0}], "method": "EXACT"})",
                                                 "install.json");
  const vorn::Result r = vorn::solve(vorn::to_model(file), vorn::options_of(file));
  std::printf("throughput %s response %s queue %s\n",
              vorn::fixed_decimals(r.classes[0].throughput, 4).c_str(),
              vorn::fixed_decimals(r.classes[0].response_time, 4).c_str(),
              vorn::fixed_decimals(r.queue_length(0, 0), 4).c_str());
  return 0;
}
