// sweep_request.h - a what-if sweep as a face asks for it (names, a range
// or a list of values), checked once here for every face.  Messages name
// each part of the request in the face's own words: a command line's
// flags, a Python call's keywords.
#ifndef VORN_SWEEP_REQUEST_H
#define VORN_SWEEP_REQUEST_H

#include <optional>
#include <string>
#include <vector>

#include "sweep.h"
#include "vorn_engine.h"

namespace vorn {

// Exactly one of: `cls` alone (its population or arrival rate), `cls`
// with `station` (its service time there, or with `demand` its demand),
// `servers` (that station's servers), `mix` ("S1,S2", with `total`).
// The values: `range`, or `values` given one by one.
struct SweepRequest {
  std::string cls;
  std::string station;
  bool demand = false;
  std::string servers;
  std::string mix;
  std::optional<double> total;
  Range range;
  std::optional<std::vector<double>> values;
};

// How a face spells each part of a request in messages, and what it adds
// to the messages.
struct SweepWords {
  std::string cls = "class", station = "station", demand = "demand";
  std::string servers = "servers", mix = "mix", total = "total";
  std::string from = "from", to = "to", step = "step", values = "values";
  std::string class_noun = "class", class_nouns = "classes", station_noun = "station";
  std::string source;  // after a name not found: " in m.json"
  std::string help;    // after a request that says too little
};

struct SweepPlan {
  WhatIf what_if;
  std::vector<double> values;
};

// The request checked against the model: what varies and its values.
// Throws SweepError, one line, for anything it cannot run.
SweepPlan plan_sweep(const Model &model, const SweepRequest &request,
                     const SweepWords &words = {});

}  // namespace vorn

#endif  // VORN_SWEEP_REQUEST_H
