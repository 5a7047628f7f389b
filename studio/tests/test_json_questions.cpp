// test_json_questions.cpp - the questions as JSON text in and out: each
// answer is the report the command writes with --format json for the same
// model and question; a request asked wrongly is refused with its kind and
// a line naming the key; the stop check and the deadline end a question.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>

#include "cli_support.h"
#include "questions/json_questions.h"

namespace {

using nlohmann::json;

// Builds a request from a file in the examples: the model goes in as the file's text, not as a
// parsed object, and the file name goes in as "name". The argument is taken by value, so a table
// row passed in stays unchanged. It must be an object or null, because operator[] with a string
// key throws on other JSON types.
json request_with(const std::string &model_file, json extra) {
  extra["model"] = cli_test::slurp(cli_test::example(model_file));
  extra["name"] = model_file;
  return extra;
}

// Sends the request as text and parses the reply, so a reply that is not JSON throws and fails the
// calling test. Without a third argument the call has a default JsonCall, with no stop check set
// by the test.
json asked(const std::string &question, const json &request, const vorn::studio::JsonCall &call = {}) {
  return json::parse(vorn::studio::answer_json(question, request.dump(), call));
}

// The time each method took differs from run to run.
json without_times(json report) {
  // Works on its own copy and recurses through objects and arrays, so "seconds" is dropped at
  // every depth. Scalars come back as they are.
  if (report.is_object()) {
    // Erasing by key does nothing when the key is absent, so objects without a time need no check.
    report.erase("seconds");
    for (auto &item : report.items()) item.value() = without_times(item.value());
  } else if (report.is_array()) {
    for (json &item : report) item = without_times(item);
  }
  return report;
}

TEST(JsonQuestions, EachAnswerIsTheCommandsJsonReport) {
  const struct {
    const char *question, *model;
    json request;
    // The subcommand comes first, since the model path is inserted right after it. It can differ
    // from the question: "grid" is matched by a sweep with both --x and --y.
    std::vector<std::string> command;
  } cases[] = {
      {"solve", "central-server.json", json::object(), {"solve"}},
      {"solve", "priority.json", {{"method", "cl"}}, {"solve", "--method", "CL"}},
      {"solve", "mixed.json", json::object(), {"solve"}},
      {"sweep", "delay-station.jmva", json::object(), {"sweep"}},
      {"sweep", "central-server.json",
       {{"parameter", "population"}, {"class", "users"}, {"from", 1}, {"to", 30}},
       {"sweep", "--stream", "users", "--from", "1", "--to", "30"}},
      {"sweep", "central-server.json", {{"axis", "servers:CPU=1..4"}, {"method", "LINEARIZER"}},
       {"sweep", "--x", "servers:CPU=1..4", "--method", "LINEARIZER"}},
      {"grid", "central-server.json", {{"x", "users=1..12:4"}, {"y", "servers:CPU=1..3"}},
       {"sweep", "--x", "users=1..12:4", "--y", "servers:CPU=1..3"}},
      {"size", "central-server.json",
       {{"targets", {"R(users)<=1.5"}},
        {"servers", {"CPU=1..6", "Disk1=1..6:2"}},
        {"growth", "1..1.8"},
        {"growth_step", 0.2}},
       {"size", "--target", "R(users)<=1.5", "--servers", "CPU=1..6", "--servers", "Disk1=1..6:2",
        "--growth", "1..1.8", "--growth-step", "0.2"}},
      {"headroom", "open.json", {{"targets", {"U(CPU)<=0.6", "R(t2)<=3"}}, {"resolution", 1e-4}},
       {"headroom", "--target", "U(CPU)<=0.6", "--target", "R(t2)<=3", "--resolution", "1e-4"}},
      {"compare", "priority.json", {{"methods", {"SCA", "CL", "EXACT"}}},
       {"compare", "--methods", "SCA,CL,EXACT"}},
  };
  for (const auto &c : cases) {
    const json answer = asked(c.question, request_with(c.model, c.request));
    // Stops the test here with the whole reply printed; otherwise at("answer") below would throw
    // and hide the error text.
    ASSERT_TRUE(answer.contains("answer")) << c.question << " " << c.model << ": " << answer;
    std::vector<std::string> args = c.command;
    // For example {"solve", "--method", "CL"} becomes solve, the model path, --method CL, --format
    // json.
    args.insert(args.begin() + 1, cli_test::example(c.model));
    args.insert(args.end(), {"--format", "json"});
    const cli_test::Outcome o = cli_test::vorn(args);
    ASSERT_EQ(o.err, "") << c.question;
    json report = json::parse(o.out);
    // Both sides lose their times before the comparison; everything else in the two reports must
    // be equal.
    EXPECT_EQ(without_times(answer.at("answer")), without_times(report))
        << c.question << " " << c.model;
  }
}

TEST(JsonQuestions, ARequestAskedWronglySaysWhatAndOfWhichKind) {
  const json model = cli_test::slurp(cli_test::example("central-server.json"));
  const struct {
    const char *question;
    // Held as raw text because some rows are not valid JSON, such as the object cut off after
    // "model".
    std::string request;
    // The kind "answer" marks a row that must succeed. A null message means that only the kind is
    // checked, not the wording.
    const char *kind, *message;
  } cases[] = {
      {"solve", "[1, 2]", "request", "the request is not a JSON object"},
      {"solve", "{\"model\": ", "request", "the request is not JSON"},
      {"solve", "{}", "request", "the request has no \"model\""},
      {"solve", "{\"model\": 3}", "request", "\"model\" is a model file, as an object or as its text"},
      {"frob", json{{"model", model}}.dump(), "request",
       "unknown question \"frob\" (solve, sweep, grid, size, headroom or compare)"},
      {"solve", json{{"model", model}, {"method", 7}}.dump(), "request", "\"method\" is a string"},
      {"solve", json{{"model", model}, {"method", "MVA2"}}.dump(), "request", nullptr},
      {"solve", json{{"model", model}, {"deadline_ms", -5}}.dump(), "request",
       "\"deadline_ms\" is a number of milliseconds above 0"},
      {"solve", json{{"model", "{\"model\": 1}"}}.dump(), "model", nullptr},
      {"sweep", json{{"model", model}, {"values", {1, "two"}}}.dump(), "request",
       "\"values\" is a list of numbers"},
      {"grid", json{{"model", model}, {"x", "users=1..3"}}.dump(), "request",
       "a grid takes \"x\" and \"y\", WHAT=VALUES each"},
      {"size", json{{"model", model}, {"targets", {"R(nobody)<=2"}}, {"servers", {"CPU=1..4"}}}.dump(),
       "request", "target \"R(nobody)<=2\": no class \"nobody\" in the model"},
      {"solve",
       json{{"model", model}, {"method", "EXACT"}, {"name", "m.json"}}.dump(), "answer", nullptr},
  };
  for (const auto &c : cases) {
    // Calls answer_json directly, since asked() takes parsed JSON and could not carry the broken
    // requests.
    const json answer = json::parse(vorn::studio::answer_json(c.question, c.request));
    // The std::string makes this compare the text; two const char pointers would compare
    // addresses.
    if (std::string(c.kind) == "answer") {
      EXPECT_TRUE(answer.contains("answer")) << c.request;
      continue;
    }
    ASSERT_TRUE(answer.contains("error")) << c.request << ": " << answer;
    EXPECT_EQ(answer.at("error").at("kind"), c.kind) << c.request;
    if (c.message) {
      EXPECT_EQ(answer.at("error").at("message"), c.message) << c.request;
    }
  }
}

TEST(JsonQuestions, TheStopCheckAndTheDeadlineEndAQuestion) {
  const json sweep = request_with("central-server.json", {{"parameter", "population"},
                                                           {"class", "users"},
                                                           {"from", 1},
                                                           {"to", 5000},
                                                           {"jobs", 1}});
  std::atomic<int> asked_times{0};
  vorn::studio::JsonCall call;
  // Returns false for calls 1 to 4 and true from the fifth on. The counter is captured by
  // reference, so it must outlive the call object.
  call.interrupted = [&] { return ++asked_times >= 5; };
  const json stopped = asked("sweep", sweep, call);
  EXPECT_EQ(stopped.at("error").at("kind"), "interrupted") << stopped;
  // The exact count shows that the fifth check ended the sweep and that the check was not called
  // again afterwards.
  EXPECT_EQ(asked_times, 5);

  json late = sweep;
  // 1e-6 ms is one nanosecond: above 0, so the request is accepted, yet over almost at once. No
  // stop check is passed here, so the deadline alone ends the question.
  late["deadline_ms"] = 1e-6;
  EXPECT_EQ(asked("sweep", late).at("error").at("kind"), "deadline");
  // The same deadline on a different question, so that size is shown to obey it as well as sweep.
  json size = request_with("central-server.json", {{"targets", {"R(users)<=1.2"}},
                                                   {"servers", {"CPU=1..30", "Disk1=1..30"}},
                                                   {"deadline_ms", 1e-6}});
  EXPECT_EQ(asked("size", size).at("error").at("kind"), "deadline");
  json roomy = sweep;
  // 3.6e6 ms is one hour. The same sweep up to 5000 must then run to its answer, which shows that
  // setting a deadline does not by itself end a question.
  roomy["deadline_ms"] = 3.6e6;
  EXPECT_TRUE(asked("sweep", roomy).contains("answer"));
}

}  // namespace
