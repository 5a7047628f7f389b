// fuzz_jmva.cpp - libFuzzer target for the .jmva reader.  A refusal
// (ModelError) is the reader doing its job; anything else thrown escapes
// and is reported as a finding, as are crashes and sanitizer reports.  What
// the reader takes must also write out, as .jmva and as a JSON model file,
// and read back as the same model.
#include <cstddef>
#include <cstdint>
#include <string>

#include "document/formats.h"

namespace {

bool same_shape(const vorn::studio::ModelFile &a, const vorn::studio::ModelFile &b) {
  if (a.stations.size() != b.stations.size() || a.classes.size() != b.classes.size() ||
      a.demands.size() != b.demands.size())
    return false;
  for (std::size_t k = 0; k < a.stations.size(); k++)
    if (a.stations[k].name != b.stations[k].name || a.stations[k].servers != b.stations[k].servers)
      return false;
  for (std::size_t s = 0; s < a.classes.size(); s++)
    if (a.classes[s].name != b.classes[s].name || a.classes[s].kind != b.classes[s].kind ||
        a.classes[s].batch != b.classes[s].batch)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  vorn::studio::Document model;
  try {
    model = vorn::studio::parse_jmva(text, "fuzz.jmva");
  } catch (const vorn::studio::ModelError &) {
    return 0;
  }
  if (model.spec.stations.empty() || model.spec.classes.empty()) __builtin_trap();
  for (const vorn::studio::DemandSpec &d : model.spec.demands)
    if (!d.visits || !d.service || d.demand) __builtin_trap();
  const vorn::studio::Document back =
      vorn::studio::parse_jmva(vorn::studio::write_jmva(model.spec, model.jmva), "back.jmva");  // must not throw
  if (!same_shape(model.spec, back.spec)) __builtin_trap();
  // And as a JSON model file, which must read back with the same shape.
  const vorn::studio::ModelFile json_back =
      vorn::studio::parse_model(vorn::studio::model_file_json(model.spec), "back.json");
  if (!same_shape(model.spec, json_back)) __builtin_trap();
  return 0;
}
