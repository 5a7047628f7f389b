// approximate_cost.cpp - the memory Bard–Schweitzer and Linearizer work
// in, from the counts of classes and stations, so that a caller running
// many solves at once can bound their sum before it starts them.
#include "vorn_engine.h"

namespace vorn::inline v2 {

// Doubles of C × K arrays (classes × stations) each method holds at once:
// both the flattened model's demands and visits, the core network's queue
// and delay demands, the scratch of a core pass, and the Result with the
// tables it is assembled from (eight); Bard–Schweitzer one state of queue
// lengths and residence times, Linearizer its state at N, the copy it
// compares a round with and its C states at N - e_c (two arrays each),
// with the C × K × C fraction changes and the C × K arrival corrections.
// Arrays of C or K doubles alone are left out.
double approximate_bytes(const Model &model, Method method) {
  const double C = static_cast<double>(model.class_count());
  const double K = static_cast<double>(model.station_count());
  const double shared = 2 + 2 + 1 + 8;
  switch (method) {
    case Method::Schweitzer:
      return 8 * (shared + 2) * C * K;
    case Method::Linearizer:
      return 8 * (shared + 2 * (C + 2) + C + 1) * C * K;
    default:
      return 0;
  }
}

}  // namespace vorn::v2
