// fuzz_model_file.cpp - libFuzzer target for the model-file reader.  A
// refusal (ModelError) is the reader doing its job; anything else thrown
// escapes and is reported as a finding, as are crashes and sanitizer
// reports.  The target stops where the library would be called.
#include <cstddef>
#include <cstdint>
#include <string>

#include "document/json_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  try {
    vorn::studio::ModelFile spec = vorn::studio::parse_model(text, "fuzz.json");
    // What the reader accepted must hold what the library needs.
    if (spec.stations.empty() || spec.classes.empty()) __builtin_trap();
    for (const vorn::studio::DemandSpec &d : spec.demands)
      if (d.demand.has_value() == d.visits.has_value() ||
          d.visits.has_value() != d.service.has_value())
        __builtin_trap();
  } catch (const vorn::studio::ModelError &) {
  }
  return 0;
}
