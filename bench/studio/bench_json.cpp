// bench_json.cpp - the JSON interface's cost over the studio's own calls:
// one model file solved through answer_json (the request read, the
// document parsed, solved, its report written as text) against the same
// through ask_solve and write_solution; and eight sweeps at once, each on
// threads of its own or all on one shared pool.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "document/json_format.h"
#include "questions/json_questions.h"
#include "questions/solve_question.h"
#include "reports/solution_report.h"

namespace {

std::string central_server() {
  std::ifstream in(std::string(VORN_SOURCE_DIR) + "/examples/central-server.json");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void BM_Json_Solve(benchmark::State &state) {
  const std::string request = "{\"model\": " + central_server() + "}";
  for (auto _ : state) benchmark::DoNotOptimize(vorn::studio::answer_json("solve", request));
}
BENCHMARK(BM_Json_Solve)->Unit(benchmark::kMicrosecond);

void BM_Studio_Solve_And_Report(benchmark::State &state) {
  const std::string text = central_server();
  for (auto _ : state) {
    const vorn::studio::Solution s = vorn::studio::ask_solve(vorn::studio::parse_model(text, "model"));
    std::ostringstream out;
    vorn::studio::write_solution(out, s, vorn::studio::Format::kJson);
    benchmark::DoNotOptimize(out.str());
  }
}
BENCHMARK(BM_Studio_Solve_And_Report)->Unit(benchmark::kMicrosecond);

// Eight callers each sweeping 200 populations: state.range(0) 0 gives each
// sweep threads of its own (as many as the process may use), 1 one pool
// of that many for all.
void BM_Json_Eight_Sweeps_At_Once(benchmark::State &state) {
  const std::string request = "{\"model\": " + central_server() +
                              ", \"parameter\": \"population\", \"class\": \"users\", "
                              "\"from\": 1, \"to\": 200}";
  vorn::studio::ThreadPool pool(vorn::studio::available_threads());
  vorn::studio::JsonCall call;
  if (state.range(0) == 1) call.executor = &pool;
  for (auto _ : state) {
    std::vector<std::thread> callers;
    for (int c = 0; c < 8; c++)
      callers.emplace_back([&] { benchmark::DoNotOptimize(vorn::studio::answer_json("sweep", request, call)); });
    for (std::thread &caller : callers) caller.join();
  }
}
BENCHMARK(BM_Json_Eight_Sweeps_At_Once)->ArgName("shared_pool")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
