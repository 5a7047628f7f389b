// study.cpp - a study made of a model document, and the method a face
// chooses for it.
#include "questions/study.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "document/engine_model.h"
#include "vorn_text.h"
#include "whatif/parameters.h"

namespace vorn::inline v2::studio {

Study study_of(const ModelFile &spec, const std::string &source) {
  // The source is kept as given, leading space included, because messages append it directly after
  // a name.
  return {to_model(spec), options_of(spec), labels_of(spec), spec.what_if, source};
}

namespace {

// A word of the document beside those of all_methods(). It maps to Method::Exact, so the word or
// the canon flag must travel along to tell it from EXACT.
constexpr const char *kCanon = "CANON";

// A method word as the document holds it.
struct Chosen {
  Method method = Method::Auto;
  bool canon = false;
  std::string word;  // upper case
};

std::string upper(std::string word) {
  // The lambda takes unsigned char because toupper() is undefined for negative values, which a
  // plain char can hold.
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  return word;
}

// Joins with commas and puts `last` before the final word: A, B, C with " or " gives "A, B or C".
// A single word stands alone, as the first position is tested before the last.
std::string listed(const std::vector<std::string> &words, const char *last) {
  std::string list;
  for (std::size_t i = 0; i < words.size(); i++)
    list += (i == 0 ? "" : i + 1 == words.size() ? last : ", ") + words[i];
  return list;
}

Chosen chosen_of(const std::string &name, const std::string &flag) {
  // The check comes first, so method_from_name() sees only listed words, already in upper case.
  const std::string word = checked_method_word(name, flag);
  if (word == kCanon) return {Method::Exact, true, word};
  return {method_from_name(word), false, word};
}

bool closed(const Class &c) { return c.kind == ClassKind::Closed; }

// The first priority station a closed class visits, and that class.
std::optional<std::pair<std::size_t, std::size_t>> closed_at_priority(const Model &model) {
  // Stations are the outer loop, so the lowest station index wins, then the lowest class index.
  // The pair holds the station first, and method_refusal() relies on that order.
  for (std::size_t k = 0; k < model.station_count(); k++) {
    if (!serves_by_priority(model.stations()[k])) continue;
    for (std::size_t c = 0; c < model.class_count(); c++)
      if (closed(model.classes()[c]) && model.demand(k, c) > 0) return std::make_pair(k, c);
  }
  return std::nullopt;
}

// Index 0 is a valid result, so callers test the optional and not the number.
std::optional<std::size_t> first_closed(const Model &model) {
  for (std::size_t c = 0; c < model.class_count(); c++)
    if (closed(model.classes()[c])) return c;
  return std::nullopt;
}

void check_tolerance(const Chosen &chosen, double tolerance, const std::string &flag) {
  if (!takes_tolerance(chosen.method))
    throw SweepError(flag + ": " + chosen.word + " has no tolerance (only " +
                     tolerance_methods() + " take one)");
  // The negated comparisons also refuse a NaN. Both ends are excluded: 0 and 1 are refused, 0.5
  // passes.
  if (!(tolerance > 0) || !(tolerance < 1))
    throw SweepError(flag + ": must be greater than 0 and less than 1, not " +
                     exact_number(tolerance));
}

// The method the request names, or the one held, checked against the
// model, and the tolerance it ends with.
struct Choice {
  Chosen method;
  std::optional<double> tolerance;
};

Choice choice_of(const Model &model, const MethodRequest &r, const Chosen &held,
                 std::optional<double> held_tolerance, const std::string &source) {
  // Without a method in the request the held one stands, and is not checked against the model
  // again.
  Choice c{held, held_tolerance};
  if (!r.method.empty()) {
    c.method = chosen_of(r.method, r.method_word);
    const std::string why = method_refusal(model, c.method.word);
    if (!why.empty()) throw SweepError(r.method_word + " " + c.method.word + source + ": " + why);
    // A held tolerance is dropped when the new method takes none, and otherwise carried over.
    if (!takes_tolerance(c.method.method)) c.tolerance.reset();
  }
  // Comes after the method is settled, so a requested tolerance is judged against the method that
  // will run, not the one held before.
  if (r.tolerance) {
    check_tolerance(c.method, *r.tolerance, r.tolerance_word);
    c.tolerance = r.tolerance;
  }
  return c;
}

}  // namespace

const std::vector<std::string> &method_words() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> all;
    for (Method m : all_methods()) all.push_back(method_name(m));
    all.push_back(kCanon);
    return all;
  }();
  return words;
}

std::string method_word_list() { return listed(method_words(), " or "); }

// Takes any letter case and returns upper case; the refusal quotes the name as it was typed.
std::string checked_method_word(const std::string &name, const std::string &flag) {
  const std::string word = upper(name);
  const std::vector<std::string> &words = method_words();
  if (std::find(words.begin(), words.end(), word) == words.end())
    throw SweepError(flag + ": unknown method " + quoted_name(name) + " (" + method_word_list() +
                     ")");
  return word;
}

// An empty string means the method applies; otherwise the text is the reason, for the caller to
// put after its own prefix. An unknown word throws instead. The order of the tests decides which
// reason is given when several hold.
std::string method_refusal(const Model &model, const std::string &method) {
  const Chosen m = chosen_of(method, "method");
  const auto priority = closed_at_priority(model);
  const bool for_priority = priority_method(m.method);
  // The model's Markov chain takes any station; the engine refuses a
  // chain too large for its budget.
  if (m.method == Method::Markov) return "";
  // Tested before the general rules, since m.method is Exact here and they would treat CANON as
  // EXACT.
  if (m.canon) {
    if (const auto c = first_closed(model))
      return "class " + quoted_name(model.classes()[*c].name) +
             " is closed, and CANON solves open classes only";
    return "";
  }
  // From here the two priority rules mirror each other: a priority method needs a closed class at
  // a priority station, and such a class needs a priority method, AUTO or MARKOV.
  if (for_priority && !priority)
    return "no closed class visits a priority station, which " + m.word +
           " is for (AUTO solves the model as it is)";
  if (priority && m.method != Method::Auto && !for_priority)
    return "closed class " + quoted_name(model.classes()[priority->second].name) +
           " visits station " + quoted_name(model.stations()[priority->first].name) +
           ", which serves by priority: " + m.word + " does not solve it (use MARKOV, SCA or CL)";
  const bool approximates = m.method == Method::Schweitzer || m.method == Method::Linearizer;
  // Reached only by methods that passed the priority rules. With open classes alone, Schweitzer,
  // Linearizer and Recal have nothing to work on, and the text points to EXACT.
  if ((approximates || m.method == Method::Recal) && !first_closed(model))
    return "the model has no closed class, which " + m.word +
           (approximates ? " approximates" : " is for") +
           " (its open classes are solved exactly: use EXACT)";
  return "";
}

std::vector<std::string> methods_that_apply(const Model &model) {
  std::vector<std::string> apply;
  for (const std::string &word : method_words())
    if (word != "AUTO" && word != kCanon && method_refusal(model, word).empty())
      apply.push_back(word);
  return apply;
}

void choose_method(Study &study, const MethodRequest &r) {
  // A study has no canon flag, so its label is what shows that CANON is held.
  const Chosen held{study.options.method, study.labels.method == kCanon, study.labels.method};
  // choice_of() throws before anything is assigned, so a refused request leaves the study as it
  // was.
  const Choice c = choice_of(study.model, r, held, study.options.tolerance, study.source);
  study.options.method = c.method.method;
  study.labels.method = c.method.word;
  // A dropped tolerance goes back to the engine's default, so the previous method's value does not
  // linger.
  study.options.tolerance = c.tolerance.value_or(Options{}.tolerance);
}

void choose_method(ModelFile &spec, const MethodRequest &r, const std::string &source) {
  // With nothing requested the spec is left untouched and no model is built from it.
  if (r.method.empty() && !r.tolerance) return;
  const Chosen held{spec.method, spec.canon, method_word(spec)};
  const Choice c = choice_of(to_model(spec), r, held, spec.tolerance, source);
  spec.method = c.method.method;
  spec.canon = c.method.canon;
  // The document's tolerance is optional, so a dropped one stays unset here instead of being
  // filled with the default.
  spec.tolerance = c.tolerance;
}

}  // namespace vorn::v2::studio
