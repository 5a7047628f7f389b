// sweep_request.h - a what-if sweep as a face asks for it (names, a range
// or a list of values), checked once here for every face.  Messages name
// each part of the request in the face's own words: a command line's
// flags, a Python call's keywords.
#ifndef VORN_SWEEP_REQUEST_H
#define VORN_SWEEP_REQUEST_H

#include <optional>
#include <string>
#include <vector>

#include "document/json_format.h"
#include "whatif/sweep.h"
#include "vorn_engine.h"

namespace vorn {

// Exactly one of: `cls` alone (its population or arrival rate), `cls`
// with `station` (its service time there, or with `demand` its demand),
// `servers` (that station's servers), `mix` ("S1,S2", with `total`),
// `think` (that closed class's think time); or,
// when none is given and the model file has one, `file_what_if`.  The
// values: `range`, or `values` given one by one, or the file what-if's own.
struct SweepRequest {
  std::string cls;
  std::string station;
  bool demand = false;
  std::string servers;
  std::string mix;
  std::optional<double> total;
  Range range;
  std::optional<std::vector<double>> values;
  const FileWhatIf *file_what_if = nullptr;
  std::string think;
};

// How a face spells each part of a request in messages, and what it adds
// to the messages.
struct SweepWords {
  std::string cls = "class", station = "station", demand = "demand";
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

// The sweep parameter of a file's what-if.  Throws SweepError for one a
// sweep cannot follow (a mix without exactly two closed classes).
WhatIf sweep_what_if(const Model &model, const FileWhatIf &what_if);

// The request checked against the model: what varies and its values.
// Throws SweepError, one line, for anything it cannot run.
SweepPlan plan_sweep(const Model &model, const SweepRequest &request,
                     const SweepWords &words = {});

}  // namespace vorn

#endif  // VORN_SWEEP_REQUEST_H
