// sweep_request.h - a what-if sweep as a face asks for it (names, a range
// or a list of values), checked once here for every face.  Messages name
// each part of the request in the face's own words: a command line's
// flags, a Python call's keywords, the page's fields.
#ifndef VORN_SWEEP_REQUEST_H
#define VORN_SWEEP_REQUEST_H

#include <optional>
#include <string>
#include <vector>

#include "document/model_document.h"
#include "vorn_engine.h"
#include "whatif/sweep.h"

namespace vorn::inline v2::studio {

// What varies, in one of two forms:
//   - `parameter`, a word of the what-if table, with the names its row
//     takes: `cls`, `station`, `second` and `total` (a mix);
//   - or the shorthands of the command's flags and Python's keywords,
//     exactly one of: `cls` alone (its population or arrival rate), `cls`
//     with `station` (its service time there, or with `demand` its
//     demand), `servers` (that station's servers), `mix` (two closed
//     classes, with `total`), `think` (that closed class's think time);
// or, when none is given and the model file has one, `file_what_if`.  The
// values: `range`, or `values` given one by one, or the file what-if's own.
struct SweepRequest {
  std::string parameter;
  std::string cls;
  std::string station;
  std::string second;
  bool demand = false;
  std::string servers;
  std::vector<std::string> mix;
  std::optional<double> total;
  std::string think;
  Range range;
  std::optional<std::vector<double>> values;
  const FileWhatIf *file_what_if = nullptr;
};

// How a face spells each part of a request in messages, and what it adds
// to the messages.
struct SweepWords {
  std::string parameter = "parameter", cls = "class", station = "station", second = "second";
  std::string demand = "demand";
  std::string servers = "servers", mix = "mix", total = "total", think = "think";
  std::string from = "from", to = "to", step = "step", values = "values";
  std::string class_noun = "class", class_nouns = "classes", station_noun = "station";
  std::string source;   // after a name not found: " in m.json"
  std::string help;     // after a request that says too little
  std::string what_if;  // before a mistake in the file's own what-if: "m.jmva: whatIf: "
};

struct SweepPlan {
  WhatIf what_if;
  std::vector<double> values;
};

// The request checked against the model: what varies and its values.
// Throws SweepError, one line, for anything it cannot run.
SweepPlan plan_sweep(const Model &model, const SweepRequest &request,
                     const SweepWords &words = {});

// The values of a what-if: `values` given one by one (checked as the row
// takes them), or the range's.  Throws SweepError naming the parts in the
// face's words.
std::vector<double> plan_values(const WhatIf &what_if, const Range &range,
                                const std::optional<std::vector<double>> &values,
                                const SweepWords &words);

// A mix's classes as a face's text names them, "S1,S2", split at the
// first comma.
std::vector<std::string> mix_classes(const std::string &text);

// Whether the model has a station or a class of that name.
bool has_station(const Model &model, const std::string &name);
bool has_class(const Model &model, const std::string &name);

}  // namespace vorn::v2::studio

#endif  // VORN_SWEEP_REQUEST_H
