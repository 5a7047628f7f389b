// json_questions.cpp - a JSON request read into the question a face asks,
// the question asked, and its report or its refusal as JSON text.
#include "questions/json_questions.h"

#include <chrono>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>

#include "document/formats.h"
#include "document/jmva_format.h"
#include "document/json_format.h"
#include "questions/compare_question.h"
#include "questions/grid_question.h"
#include "questions/headroom_question.h"
#include "questions/size_question.h"
#include "questions/solve_question.h"
#include "questions/study.h"
#include "questions/sweep_question.h"
#include "reports/report_json.h"

namespace vorn::inline v2::studio {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Being noreturn lets answer_of() end in a refusal without a return value.
[[noreturn]] void refuse(const std::string &problem) { throw SweepError(problem); }

// The request's keys, each read as the type it must have, and refused by
// name otherwise.
class Request {
 public:
  // The false argument makes the parser hand back a discarded value instead of throwing, so bad
  // text is refused here as a request error. Valid JSON that is an array or a bare number falls to
  // the second check.
  explicit Request(const std::string &text) : j_(json::parse(text, nullptr, false)) {
    if (j_.is_discarded()) refuse("the request is not JSON");
    if (!j_.is_object()) refuse("the request is not a JSON object");
  }

  // A null counts as absent: {"class": null} reads the same as leaving "class" out.
  bool has(const char *key) const { return j_.contains(key) && !j_.at(key).is_null(); }
  // Call has() first. On a missing key the JSON library throws its own exception, which
  // answer_json() would report as "internal" instead of as a refusal of the request.
  const json &at(const char *key) const { return j_.at(key); }

  // A missing key and "" both come back empty, so callers cannot tell them apart.
  std::string text(const char *key) const {
    if (!has(key)) return {};
    if (!at(key).is_string()) refuse(std::string("\"") + key + "\" is a string");
    return at(key).get<std::string>();
  }

  std::optional<double> number(const char *key) const {
    if (!has(key)) return std::nullopt;
    if (!at(key).is_number()) refuse(std::string("\"") + key + "\" is a number");
    return at(key).get<double>();
  }

  // A missing key gives the same empty list as []; one item of another type refuses the whole
  // list.
  std::vector<std::string> texts(const char *key) const {
    std::vector<std::string> out;
    if (!has(key)) return out;
    if (!at(key).is_array()) refuse(std::string("\"") + key + "\" is a list of strings");
    for (const json &item : at(key)) {
      if (!item.is_string()) refuse(std::string("\"") + key + "\" is a list of strings");
      out.push_back(item.get<std::string>());
    }
    return out;
  }

  // Unlike texts(), this keeps a missing key (nullopt) apart from an empty list, so a sweep can
  // tell whether "values" was given.
  std::optional<std::vector<double>> numbers(const char *key) const {
    if (!has(key)) return std::nullopt;
    if (!at(key).is_array()) refuse(std::string("\"") + key + "\" is a list of numbers");
    std::vector<double> out;
    for (const json &item : at(key)) {
      if (!item.is_number()) refuse(std::string("\"") + key + "\" is a list of numbers");
      out.push_back(item.get<double>());
    }
    return out;
  }

  // A missing key counts as 0.
  unsigned count(const char *key) const {
    const std::optional<double> n = number(key);
    if (!n) return 0;
    // The range is tested before the cast, because converting a negative or too large double to
    // unsigned is undefined. The last test catches fractions: 2.5 casts to 2, which differs and is
    // refused, while 2.0 passes.
    if (*n < 0 || *n > 4096 || *n != static_cast<unsigned>(*n))
      refuse(std::string("\"") + key + "\" is a whole number from 0 to 4096");
    return static_cast<unsigned>(*n);
  }

 private:
  json j_;
};

// "name" names the model in messages.
std::string model_name(const Request &r) {
  const std::string name = r.text("name");
  return name.empty() ? "model" : name;
}

// "model": a model file as a JSON object, or a model file's text (JSON,
// or a .jmva file's XML).
ModelFile model_of(const Request &r) {
  if (!r.has("model")) refuse("the request has no \"model\"");
  const json &model = r.at("model");
  const std::string name = model_name(r);
  // The object is written back to text so that both ways of giving a model go through the same
  // parser.
  if (model.is_object()) return parse_model(model.dump(), name);
  if (!model.is_string()) refuse("\"model\" is a model file, as an object or as its text");
  const std::string text = model.get<std::string>();
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // The first character that is not blank decides the format: '<' means XML, anything else goes to
  // parse_model(). Blank text gives npos, which has to be ruled out before indexing.
  if (first != std::string::npos && text[first] == '<') return parse_jmva(text, name).spec;
  return parse_model(text, name);
}

MethodRequest method_request(const Request &r) {
  MethodRequest m;
  m.method = r.text("method");
  m.tolerance = r.number("tolerance");
  // The words are the JSON keys in their quotes, so a refusal points at the key the caller wrote.
  m.method_word = "\"method\"";
  m.tolerance_word = "\"tolerance\"";
  return m;
}

// What stops the question from outside: the call's check, and a deadline
// "deadline_ms" milliseconds after the question was asked.
void stop_as_asked(Options &options, const Request &r, const JsonCall &call,
                   std::chrono::steady_clock::time_point asked) {
  options.interrupted = call.interrupted;
  if (const std::optional<double> ms = r.number("deadline_ms")) {
    // Written as !(x > 0) so that zero, negatives and a NaN are all refused. The upper limit keeps
    // the next line in range: 1e12 ms is 1e15 microseconds, which fits a long long.
    if (!(*ms > 0) || *ms > 1e12) refuse("\"deadline_ms\" is a number of milliseconds above 0");
    // Microseconds keep fractions of a millisecond: 0.25 becomes 250, and 1500 becomes 1500000.
    // Counting from `asked` charges the reading of the model to the deadline too.
    options.deadline = asked + std::chrono::microseconds(static_cast<long long>(*ms * 1000));
  }
}

// All that an answer function works from. One `when` serves the whole question, so its deadline
// does not start again at a later step.
struct Asked {
  Request request;
  JsonCall call;
  std::chrono::steady_clock::time_point when;
};

// The request's model, its method chosen unless `methods_apart` (a
// comparison names its own).
Study study_of(const Asked &a, bool methods_apart = false) {
  const ModelFile spec = model_of(a.request);
  Study study = study_of(spec, " in " + model_name(a.request));
  // With `methods_apart` neither "method" nor "tolerance" is read here; compare_answer() takes
  // "tolerance" itself.
  if (!methods_apart) choose_method(study, method_request(a.request));
  stop_as_asked(study.options, a.request, a.call, a.when);
  return study;
}

// Works on the document instead of a Study, since ask_solve() takes a ModelFile. The method must
// be written into the spec before the solve, because ask_solve() takes only the check and the
// deadline from `stop`.
ojson solve_answer(const Asked &a) {
  ModelFile spec = model_of(a.request);
  choose_method(spec, method_request(a.request), " in " + model_name(a.request));
  Options stop;
  stop_as_asked(stop, a.request, a.call, a.when);
  return solution_json(ask_solve(spec, stop));
}

// The what-if: "axis" in a grid axis's grammar, or a parameter of the
// table with the names it takes and a range or values; neither, the
// model file's own.
SweepQuestion sweep_question(const Asked &a) {
  // Keys are copied without checking how they combine, and absent ones stay empty or nullopt.
  // Choosing between axis, parameter and the model's own what-if is left to ask_sweep().
  const Request &r = a.request;
  SweepQuestion q;
  q.axis = r.text("axis");
  q.axis_flag = "\"axis\"";
  q.request.parameter = r.text("parameter");
  q.request.cls = r.text("class");
  q.request.station = r.text("station");
  q.request.second = r.text("second");
  q.request.total = r.number("total");
  q.request.range = {r.number("from"), r.number("to"), r.number("step")};
  q.request.values = r.numbers("values");
  q.words.source = " in " + model_name(r);
  q.jobs = r.count("jobs");
  q.executor = a.call.executor;
  return q;
}

ojson sweep_answer(const Asked &a) {
  const Study study = study_of(a);
  return sweep_json(ask_sweep(study, sweep_question(a)).sweep, study.labels);
}

ojson grid_answer(const Asked &a) {
  const Study study = study_of(a);
  GridQuestion q;
  q.x = a.request.text("x");
  q.y = a.request.text("y");
  // An empty string is refused like a missing key, as text() returns the same for both.
  if (q.x.empty() || q.y.empty()) refuse("a grid takes \"x\" and \"y\", WHAT=VALUES each");
  q.x_flag = "\"x\"";
  q.y_flag = "\"y\"";
  q.jobs = a.request.count("jobs");
  q.executor = a.call.executor;
  return grid_json(ask_grid(study, q).grid, study.labels);
}

ojson size_answer(const Asked &a) {
  const Study study = study_of(a);
  SizeRequest request;
  // Only the text forms of SizeRequest are filled. Its value forms, `servers`, `speeds` and
  // `growth`, stay empty, so question_of() parses the growth from growth_text and growth_step.
  request.targets = a.request.texts("targets");
  request.servers_texts = a.request.texts("servers");
  request.speed_texts = a.request.texts("speeds");
  request.growth_text = a.request.text("growth");
  request.growth_step = a.request.number("growth_step");
  request.jobs = a.request.count("jobs");
  request.executor = a.call.executor;
  const SizeAnswer answer = ask_size(study, request);
  return sizing_json(study.model, answer.question, answer.answer);
}

ojson headroom_answer(const Asked &a) {
  const Study study = study_of(a);
  HeadroomRequest request;
  request.targets = a.request.texts("targets");
  request.cls = a.request.text("class");
  // Assigned only when given, so that a missing key keeps HeadroomRequest's default of 1e-6.
  if (const std::optional<double> resolution = a.request.number("resolution"))
    request.resolution = *resolution;
  request.class_word = "\"class\"";
  const HeadroomReply reply = ask_headroom(study, request);
  return headroom_json(reply.question, reply.answer);
}

ojson compare_answer(const Asked &a) {
  // The study keeps the method of its model file, since the methods to compare come from
  // "methods".
  Study study = study_of(a, true);
  CompareRequest request;
  request.methods = a.request.texts("methods");
  request.methods_word = "\"methods\"";
  request.tolerance = a.request.number("tolerance");
  request.tolerance_word = "\"tolerance\"";
  return comparison_json(ask_compare(study, request));
}

// The words tested here must agree with json_questions() and with the list in the refusal; a new
// question has to be added in all three places.
ojson answer_of(const std::string &question, const Asked &a) {
  if (question == "solve") return solve_answer(a);
  if (question == "sweep") return sweep_answer(a);
  if (question == "grid") return grid_answer(a);
  if (question == "size") return size_answer(a);
  if (question == "headroom") return headroom_answer(a);
  if (question == "compare") return compare_answer(a);
  refuse("unknown question " + quoted_name(question) +
         " (solve, sweep, grid, size, headroom or compare)");
}

std::string error_json(const char *kind, const std::string &message) {
  // The JSON library reads a braced list of pairs that each start with a string as an object,
  // which is what nests kind and message under "error".
  return json_line(ojson{{"error", {{"kind", kind}, {"message", one_line(message)}}}});
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference may be held.
const std::vector<std::string> &json_questions() {
  static const std::vector<std::string> names{"solve", "sweep", "grid", "size", "headroom",
                                              "compare"};
  return names;
}

std::string answer_json(const std::string &question, const std::string &request,
                        const JsonCall &call) {
  try {
    // Braced members are initialized left to right, so the clock is read once the request text has
    // been parsed. Parsing happens inside the try, so a malformed request also gets a JSON reply.
    const Asked asked{Request(request), call, std::chrono::steady_clock::now()};
    return json_line(ojson{{"answer", answer_of(question, asked)}});
  } catch (const Error &e) {
    return error_json(error_kind_word(e.kind()), e.what());
  } catch (const std::bad_alloc &) {
    // This handler must stand before the one for std::exception, its base class, or running out of
    // memory would be reported as "internal".
    return error_json("memory", "out of memory");
  } catch (const std::exception &e) {
    // Building the reply can throw as well. Such a second failure is swallowed, and control drops
    // to the fixed line at the end.
    try {
      return error_json("internal", e.what());
    } catch (...) {
    }
  } catch (...) {
  }
  // Written out as a literal so that this last reply does not depend on the JSON library.
  return R"({"error":{"kind":"internal","message":"an unknown failure"}})";
}

}  // namespace vorn::v2::studio
