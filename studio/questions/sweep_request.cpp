// sweep_request.cpp - a face's sweep request checked once.
#include "questions/sweep_request.h"

#include <algorithm>

#include "document/engine_model.h"
#include "vorn_text.h"

namespace vorn::inline v2::studio {
namespace {

// Turns a sweep request into a what-if and the values to run it at, or throws SweepError with a
// message in the face's words. plan_sweep takes what varies from one of three places: the file's
// what-if when the request names nothing, the parameter table when a word is given, and the
// shorthands otherwise. The last two check that the names they need are given and known to the
// model before they build the what-if. The values are settled last, because what they may be
// depends on what varies.
[[noreturn]] void refuse(const std::string &message) { throw SweepError(message); }

void require_station(const Model &model, const std::string &name, const std::string &part,
                     const SweepWords &w) {
  if (!has_station(model, name))
    refuse(part + ": no " + w.station_noun + " " + quoted_name(name) + w.source);
}

void require_class(const Model &model, const std::string &name, const std::string &part,
                   const SweepWords &w) {
  if (!has_class(model, name))
    refuse(part + ": no " + w.class_noun + " " + quoted_name(name) + w.source);
}

// One thing to sweep, and only the parts that go with it.
void check_shorthands(const SweepRequest &r, const SweepWords &w) {
  // Adding the bools counts the kinds given. A station is not one of them, since it only narrows a
  // class: a station alone passes the next two tests and is then told that it needs a class.
  const int kinds = !r.cls.empty() + !r.servers.empty() + !r.mix.empty() + !r.think.empty();
  if (kinds == 0 && r.station.empty())
    refuse("say what to sweep: " + w.cls + ", " + w.station + " with " + w.cls + ", " +
           w.servers + ", " + w.mix + " or " + w.think + w.help);
  if (kinds > 1)
    refuse("sweep one thing: " + w.cls + ", " + w.servers + ", " + w.mix + " or " + w.think +
           ", not more");
  if (!r.station.empty() && r.cls.empty()) refuse(w.station + " needs " + w.cls);
  // The line above has already tied a station to a class, so testing the station is enough to know
  // that demand has both.
  if (r.demand && r.station.empty())
    refuse(w.demand + " needs " + w.station + " and " + w.cls);
  if (r.total && r.mix.empty()) refuse(w.total + " needs " + w.mix);
}

// The shorthands as the what-if they stand for.
WhatIf shorthand_what_if(const Model &model, const SweepRequest &r, const SweepWords &w) {
  // Past this check exactly one of servers, think, mix and class is given, so the branches below
  // cannot overlap and the last one needs no test that a class is there.
  check_shorthands(r, w);
  if (!r.servers.empty()) {
    require_station(model, r.servers, w.servers, w);
    return what_if_of(model, Parameter::Servers, "", r.servers);
  }
  if (!r.think.empty()) {
    require_class(model, r.think, w.think, w);
    return what_if_of(model, Parameter::ThinkTime, r.think, "");
  }
  if (!r.mix.empty()) {
    if (r.mix.size() != 2) refuse(w.mix + " takes two " + w.class_nouns + ": S1,S2");
    // The other half of a rule in check_shorthands, which refuses a total without a mix: the two
    // come only together.
    if (!r.total) refuse(w.mix + " needs " + w.total);
    const std::string &first = r.mix[0], &second = r.mix[1];
    require_class(model, first, w.mix, w);
    require_class(model, second, w.mix, w);
    return what_if_of(model, Parameter::Mix, first, "", second, r.total);
  }
  require_class(model, r.cls, w.cls, w);
  // A class alone varies its load, and which load that is depends on the class's kind in the
  // model. The index is looked up only after require_class has found the name.
  if (r.station.empty())
    return what_if_of(model, load_of(model.classes()[model.class_index(r.cls)].kind), r.cls, "");
  require_station(model, r.station, w.station, w);
  return what_if_of(model, r.demand ? Parameter::Demand : Parameter::ServiceTime, r.cls,
                    r.station);
}

// Leaves out class, station and total, which a table row may take as well; named_what_if refuses
// only the parts that no row uses.
bool any_shorthand(const SweepRequest &r) {
  return !r.servers.empty() || !r.mix.empty() || !r.think.empty() || r.demand;
}

// A word of the table with the names its row takes.
WhatIf named_what_if(const Model &model, const SweepRequest &r, const SweepWords &w) {
  const ParameterRow *row = row_named(r.parameter);
  if (!row)
    refuse(w.parameter + ": no parameter " + quoted_name(r.parameter) + " (" + parameter_words() + ")");
  if (any_shorthand(r))
    refuse(w.parameter + " names what varies; leave out " + w.servers + ", " + w.mix + ", " +
           w.think + " and " + w.demand);
  const bool two = row->subject == Subject::TwoClasses;
  // Missing parts are refused before the model is searched, so an empty name is reported as a part
  // to add and not as a name the model lacks.
  if (names_class(row->subject) && r.cls.empty())
    refuse(std::string(row->noun) + " needs " + w.cls);
  if (names_station(row->subject) && r.station.empty())
    refuse(std::string(row->noun) + " needs " + w.station);
  if (two && r.second.empty()) refuse(std::string(row->noun) + " needs " + w.second);
  if (two && !r.total) refuse(std::string(row->noun) + " needs " + w.total);
  if (names_class(row->subject)) require_class(model, r.cls, w.cls, w);
  if (two) require_class(model, r.second, w.second, w);
  if (names_station(row->subject)) require_station(model, r.station, w.station, w);
  return what_if_of(model, row->parameter, r.cls, r.station, r.second, r.total);
}

// Hands back its own argument, so nothing is copied until the count has passed. Exactly
// kMaxSweepPoints values are still accepted.
const std::vector<double> &checked_count(const std::vector<double> &values) {
  if (values.size() > kMaxSweepPoints)
    refuse("more than " + std::to_string(kMaxSweepPoints) + " points");
  return values;
}

// Range and values are not looked at: a request with only those still takes the file's what-if and
// replaces its values.
bool asks_nothing(const SweepRequest &r) {
  return r.parameter.empty() && r.cls.empty() && r.station.empty() && r.second.empty() &&
         r.servers.empty() && r.mix.empty() && r.think.empty() && !r.demand && !r.total;
}

// The file's own what-if, with its messages prefixed by where it stands.
WhatIf file_what_if(const Model &model, const FileWhatIf &w, const SweepWords &words) {
  // Only SweepError is caught and given the prefix; other exceptions pass through unchanged. As
  // refuse never returns, no path leaves the function without a value.
  try {
    return what_if_of_file(model, w);
  } catch (const SweepError &e) {
    refuse(words.what_if + e.what());
  }
}

}  // namespace

// Later commas stay in the second name: "A,B,C" gives "A" and "B,C". Text without a comma, even
// empty text, gives one element, so the request still counts as a mix and is refused for not
// having two classes.
std::vector<std::string> mix_classes(const std::string &text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return {text};
  return {text.substr(0, comma), text.substr(comma + 1)};
}

bool has_station(const Model &model, const std::string &name) {
  const auto &all = model.stations();
  return std::any_of(all.begin(), all.end(), [&](const Station &s) { return s.name == name; });
}

bool has_class(const Model &model, const std::string &name) {
  const auto &all = model.classes();
  return std::any_of(all.begin(), all.end(), [&](const Class &c) { return c.name == name; });
}

std::vector<double> plan_values(const WhatIf &what_if, const Range &range,
                                const std::optional<std::vector<double>> &values,
                                const SweepWords &w) {
  const bool ranged = range.from || range.to || range.step;
  if (values) {
    if (ranged)
      refuse("give " + w.values + " or a range (" + w.from + ", " + w.to + ", " + w.step +
             "), not both");
    check_values(what_if, *values, w.values);
    return checked_count(*values);
  }
  // A row with the Share rule may go on without either end. The others need both, and the message
  // names the first one missing, so with neither given it asks for the start.
  if (row_of(what_if.parameter).rule != ValueRule::Share && (!range.from || !range.to))
    refuse((range.from ? w.to : w.from) + " is required" + w.help);
  return sweep_values(what_if, range, {w.from, w.to, w.step});
}

SweepPlan plan_sweep(const Model &model, const SweepRequest &request, const SweepWords &words) {
  SweepPlan plan;
  // If the request names nothing and there is no file what-if either, own is null and control
  // reaches shorthand_what_if, whose check says what can be swept.
  const FileWhatIf *own = asks_nothing(request) ? request.file_what_if : nullptr;
  if (own) {
    plan.what_if = file_what_if(model, *own, words);
    const Range &r = request.range;
    // The file's values serve only when the request has none of its own and no part of a range. A
    // single part is enough to set them aside: with just a step, plan_values takes over and asks
    // for the ends where the row needs them.
    if (!request.values && !r.from && !r.to && !r.step) {
      plan.values = checked_count(own->values);
      return plan;
    }
  } else if (!request.parameter.empty()) {
    plan.what_if = named_what_if(model, request, words);
  } else {
    plan.what_if = shorthand_what_if(model, request, words);
  }
  plan.values = plan_values(plan.what_if, request.range, request.values, words);
  return plan;
}

}  // namespace vorn::v2::studio
