// sweep_request.cpp - a face's sweep request checked once.
#include "whatif/sweep_request.h"

#include <algorithm>

namespace vorn {
namespace {

// Finds the other half of a population mix: lists the indices of the closed classes in model order
// and returns the one that is not `cls`. With classes 0 and 2 closed and 1 open, cls 2 gives 0 and
// cls 0 gives 2.
std::size_t closed_partner(const Model &model, std::size_t cls) {
  std::vector<std::size_t> closed;
  for (std::size_t c = 0; c < model.class_count(); c++)
    if (model.classes()[c].kind == ClassKind::Closed) closed.push_back(c);
  if (closed.size() != 2)
    throw SweepError("a population-mix what-if needs exactly two closed classes, not " +
                     std::to_string(closed.size()));
  return closed[0] == cls ? closed[1] : closed[0];
}

// Being noreturn lets file_what_if and class_what_if end in a call to it without a return value
// after it.
[[noreturn]] void refuse(const std::string &message) { throw SweepError(message); }

bool has_station(const Model &model, const std::string &name) {
  const auto &all = model.stations();
  return std::any_of(all.begin(), all.end(), [&](const Station &s) { return s.name == name; });
}

bool has_class(const Model &model, const std::string &name) {
  const auto &all = model.classes();
  return std::any_of(all.begin(), all.end(), [&](const Class &c) { return c.name == name; });
}

// `part` is the face's word for the request's field, so the message starts with what the user
// typed; `w.source` follows the name directly and has to bring its own leading space.
void require_station(const Model &model, const std::string &name, const std::string &part,
                     const SweepWords &w) {
  if (!has_station(model, name))
    refuse(part + ": no " + w.station_noun + " \"" + name + "\"" + w.source);
}

void require_class(const Model &model, const std::string &name, const std::string &part,
                   const SweepWords &w) {
  if (!has_class(model, name))
    refuse(part + ": no " + w.class_noun + " \"" + name + "\"" + w.source);
}

// One thing to sweep, and only the parts that go with it.
void check_parts(const SweepRequest &r, const SweepWords &w) {
  // Each non-empty name adds 1. The station is left out because it only qualifies `cls`: class
  // plus station still counts as one kind.
  const int kinds = !r.cls.empty() + !r.servers.empty() + !r.mix.empty() + !r.think.empty();
  // A station alone gets past this test, so that the more precise message below, that it needs a
  // class, is the one given.
  if (kinds == 0 && r.station.empty())
    refuse("say what to sweep: " + w.cls + ", " + w.station + " with " + w.cls + ", " +
           w.servers + ", " + w.mix + " or " + w.think + w.help);
  if (kinds > 1)
    refuse("sweep one thing: " + w.cls + ", " + w.servers + ", " + w.mix + " or " + w.think +
           ", not more");
  if (!r.station.empty() && r.cls.empty()) refuse(w.station + " needs " + w.cls);
  if (r.demand && r.station.empty())
    refuse(w.demand + " needs " + w.station + " and " + w.cls);
  if (r.total && r.mix.empty()) refuse(w.total + " needs " + w.mix);
}

// check_parts comes first, since the branches below rely on at most one kind being set and on a
// station never coming without its class.
WhatIf what_if_of(const Model &model, const SweepRequest &r, const SweepWords &w) {
  check_parts(r, w);
  if (!r.servers.empty()) {
    require_station(model, r.servers, w.servers, w);
    return what_if_servers(model, r.servers);
  }
  if (!r.think.empty()) {
    require_class(model, r.think, w.think, w);
    return what_if_think(model, r.think);
  }
  if (!r.mix.empty()) {
    // Only the first comma splits, and nothing is trimmed: "A,B,C" gives "A" and "B,C", and a
    // space after the comma stays part of the second name.
    const std::size_t comma = r.mix.find(',');
    if (comma == std::string::npos)
      refuse(w.mix + " takes two " + w.class_nouns + ": S1,S2");
    // Must stand before the dereference of `r.total` below.
    if (!r.total) refuse(w.mix + " needs " + w.total);
    const std::string first = r.mix.substr(0, comma), second = r.mix.substr(comma + 1);
    require_class(model, first, w.mix, w);
    require_class(model, second, w.mix, w);
    return what_if_mix(model, first, second, *r.total);
  }
  // Servers, think and mix have all returned by now, so check_parts guarantees that `r.cls` is not
  // empty.
  require_class(model, r.cls, w.cls, w);
  if (r.station.empty()) return what_if_class(model, r.cls);
  require_station(model, r.station, w.station, w);
  return what_if_service(model, r.station, r.cls, r.demand);
}

// Hands back the same reference it was given, so it can wrap a return expression; a list of
// exactly kMaxSweepPoints still passes.
const std::vector<double> &checked_count(const std::vector<double> &values) {
  if (values.size() > kMaxSweepPoints)
    refuse("more than " + std::to_string(kMaxSweepPoints) + " points");
  return values;
}

// The values given, or the range's, or else the file what-if's own
// (`own`, when it is the one swept).
std::vector<double> values_of(const WhatIf &what_if, const SweepRequest &r, const SweepWords &w,
                              const FileWhatIf *own) {
  const Range &range = r.range;
  // One bound is enough to count as a range, so a step alone already conflicts with a list of
  // values and sets aside the file's own values.
  const bool ranged = range.from || range.to || range.step;
  if (r.values) {
    if (ranged)
      refuse("give " + w.values + " or a range (" + w.from + ", " + w.to + ", " + w.step +
             "), not both");
    check_values(what_if, *r.values, w.values);
    return checked_count(*r.values);
  }
  // With a range given, the file's what-if still says what varies, but its values give way to the
  // range's.
  if (own && !ranged) return checked_count(own->values);
  // A mix is exempt because sweep_values runs it from 0 to 1 by default. When both ends are
  // missing, the message names `from`.
  if (what_if.parameter != Parameter::Mix && (!range.from || !range.to))
    refuse((range.from ? w.to : w.from) + " is required" + w.help);
  // The fourth word, `values`, stays empty, which keeps the sweep's own message for too many
  // points.
  return sweep_values(what_if, range, {w.from, w.to, w.step});
}

// The range and the values are deliberately not looked at: a request holding only those still
// sweeps the file's what-if, over the new values.
bool asks_nothing(const SweepRequest &r) {
  return r.cls.empty() && r.station.empty() && r.servers.empty() && r.mix.empty() &&
         r.think.empty() && !r.demand && !r.total;
}

// The file's own what-if, with its messages prefixed by where it stands.
WhatIf file_what_if(const Model &model, const FileWhatIf &w, const SweepWords &words) {
  // Only SweepError gets the prefix; any other exception passes through unchanged.
  try {
    return sweep_what_if(model, w);
  } catch (const SweepError &e) {
    refuse(words.what_if + e.what());
  }
}

// A what-if of one class's population or arrival rate, refused where the
// class has the other one.
WhatIf class_what_if(const Model &model, const std::string &cls, Parameter wanted) {
  // what_if_class chooses the parameter from the class itself, so a result other than `wanted`
  // means the class is of the opposite kind, which the message then names.
  WhatIf w = what_if_class(model, cls);
  if (w.parameter == wanted) return w;
  const bool population = wanted == Parameter::Population;
  refuse(std::string(population ? "a population what-if is of a closed class"
                                : "an arrival-rate what-if is of an open class") +
         ", but \"" + cls + "\" is " + (population ? "open" : "closed"));
}

}  // namespace

WhatIf sweep_what_if(const Model &model, const FileWhatIf &w) {
  // An empty class name stands for all classes scaled together in the first three kinds; a mix
  // always looks its class up by name.
  const bool every_class = w.cls.empty();
  switch (w.kind) {
    case FileWhatIf::Kind::Population:
      return every_class ? what_if_scaled_classes(model, false)
                         : class_what_if(model, w.cls, Parameter::Population);
    case FileWhatIf::Kind::ArrivalRate:
      return every_class ? what_if_scaled_classes(model, true)
                         : class_what_if(model, w.cls, Parameter::ArrivalRate);
    case FileWhatIf::Kind::Demand:
      return every_class ? what_if_scaled_demands(model, w.station)
                         : what_if_service(model, w.station, w.cls, true);
    case FileWhatIf::Kind::Mix: {
      const std::size_t cls = model.class_index(w.cls);
      const std::size_t other = closed_partner(model, cls);
      // The total is taken from the model's present populations: classes of 3 and 5 jobs are swept
      // as splits of 8.
      const double total =
          model.classes()[cls].population + model.classes()[other].population;
      return what_if_mix(model, w.cls, model.classes()[other].name, total);
    }
  }
  return what_if_class(model, w.cls);
}

// The what-if is settled before the values, because which values are allowed, and whether a range
// may omit its ends, depends on the parameter.
SweepPlan plan_sweep(const Model &model, const SweepRequest &request, const SweepWords &words) {
  SweepPlan plan;
  // Stays null when the request names anything to sweep or the file has no what-if; an empty
  // request without one then goes to what_if_of, where check_parts refuses it.
  const FileWhatIf *own = asks_nothing(request) ? request.file_what_if : nullptr;
  plan.what_if = own ? file_what_if(model, *own, words) : what_if_of(model, request, words);
  plan.values = values_of(plan.what_if, request, words, own);
  return plan;
}

}  // namespace vorn
