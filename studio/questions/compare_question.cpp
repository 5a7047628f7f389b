// compare_question.cpp - the methods of a comparison run one by one.
#include "questions/compare_question.h"

#include <algorithm>
#include <chrono>

#include "whatif/parameters.h"

namespace vorn::inline v2::studio {
namespace {

// The words asked, upper case, each checked and named once.
constexpr const char *kMarkov = "MARKOV";

// The methods asked, or every one that applies but MARKOV, whose chain
// can be costly: it is the reference only where no other exact method
// solves the model.
std::vector<std::string> methods_asked(const Study &study, const CompareRequest &r) {
  if (r.methods.empty()) {
    std::vector<std::string> words = methods_that_apply(study.model);
    words.erase(std::remove(words.begin(), words.end(), kMarkov), words.end());
    return words;
  }
  std::vector<std::string> words;
  for (const std::string &name : r.methods) {
    const std::string word = checked_method_word(name, r.methods_word);
    if (std::find(words.begin(), words.end(), word) != words.end())
      throw SweepError(r.methods_word + ": " + word + " is named twice");
    words.push_back(word);
  }
  return words;
}

bool with_tolerance(const std::string &word) {
  return word != "CANON" && takes_tolerance(method_from_name(word));
}

// A tolerance given, checked as choose_method checks it, for the first
// method compared that takes one.
void check_tolerance(const Study &study, const CompareRequest &r,
                     const std::vector<std::string> &words) {
  if (!r.tolerance) return;
  for (const std::string &word : words)
    if (with_tolerance(word)) {
      Study probe = study;
      probe.options.method = method_from_name(word);
      probe.labels.method = word;
      choose_method(probe, {"", r.tolerance, r.methods_word, r.tolerance_word});
      return;
    }
  throw SweepError(r.tolerance_word + ": none of the methods compared has a tolerance (only " +
                   tolerance_methods() + " take one)");
}

MethodRun run_of(const Study &study, const CompareRequest &r, const std::string &word) {
  MethodRun run;
  run.method = word;
  run.refusal = method_refusal(study.model, word);
  if (!run.refusal.empty()) {
    run.refusal = "does not apply: " + run.refusal;
    return run;
  }
  Study chosen = study;
  MethodRequest request;
  request.method = word;
  if (with_tolerance(word)) request.tolerance = r.tolerance;
  choose_method(chosen, request);
  check_stop(chosen.options);
  const auto start = std::chrono::steady_clock::now();
  try {
    run.result = solve(chosen.model, chosen.options);
  } catch (const Error &e) {
    if (!refuses_the_point(e)) throw;
    run.refusal = e.what();
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (run.result) run.values = figure_values(study.model, *run.result);
  return run;
}

// A run of an exact method (EXACT, RECAL, CANON, MARKOV) that solved.
bool exact(const MethodRun &run) {
  return run.refusal.empty() && (run.method == "CANON" || run.method == kMarkov ||
                                 exact_method(method_from_name(run.method)));
}

std::optional<std::size_t> reference_of(const MethodComparison &c) {
  for (std::size_t i = 0; i < c.runs.size(); i++)
    if (exact(c.runs[i])) return i;
  return std::nullopt;
}

}  // namespace

MethodComparison ask_compare(const Study &study, const CompareRequest &r) {
  MethodComparison c;
  c.model = study.model.name();
  c.work_unit = study.labels.work_unit;
  c.time_unit = study.labels.time_unit;
  c.figures = compared_figures(study.model);
  const std::vector<std::string> words = methods_asked(study, r);
  check_tolerance(study, r, words);
  for (const std::string &word : words) c.runs.push_back(run_of(study, r, word));
  c.reference = reference_of(c);
  if (!c.reference && r.methods.empty() && method_refusal(study.model, kMarkov).empty()) {
    c.runs.push_back(run_of(study, r, kMarkov));
    c.reference = reference_of(c);
  }
  if (!c.reference) return c;
  const std::vector<double> &reference = c.runs[*c.reference].values;
  for (MethodRun &run : c.runs) {
    if (!run.result) continue;
    for (std::size_t f = 0; f < reference.size(); f++)
      run.differences.push_back(relative_difference(run.values[f], reference[f]));
  }
  return c;
}

}  // namespace vorn::v2::studio
