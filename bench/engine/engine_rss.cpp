// engine_rss.cpp - one exact solve of an engine benchmark model in a
// process of its own, for measuring the process's peak memory with
// /usr/bin/time -v.  The argument names the model: 3x100, 6x6 or 1x1000ld
// by the exact walk, recal10x10 or recal20x5 by RECAL, or markov (solved by
// MARKOV).
#include <cstdio>
#include <cstring>

#include "engine_models.h"
#include "vorn_engine.h"

int main(int argc, char **argv) {
  const char *which = argc == 2 ? argv[1] : "";
  vorn::Model model;
  vorn::Method method = vorn::Method::Exact;
  if (std::strcmp(which, "recal10x10") == 0) {
    model = engine_models::thinking_model(4, 10, 10);
    method = vorn::Method::Recal;
  } else if (std::strcmp(which, "recal20x5") == 0) {
    model = engine_models::closed_model(3, 20, 5);
    method = vorn::Method::Recal;
  } else if (std::strcmp(which, "3x100") == 0)
    model = engine_models::closed_model(10, 3, 100);
  else if (std::strcmp(which, "6x6") == 0)
    model = engine_models::closed_model(10, 6, 6);
  else if (std::strcmp(which, "1x1000ld") == 0)
    model = engine_models::load_dependent_model(1000);
  else if (std::strcmp(which, "markov") == 0) {
    vorn::Options markov;
    markov.method = vorn::Method::Markov;
    const vorn::Result r = vorn::solve(engine_models::markov_model(), markov);
    std::printf("markov: X(s0) = %.6g\n", r.classes[0].throughput);
    return 0;
  } else {
    std::fprintf(stderr, "usage: %s 3x100|6x6|1x1000ld|recal10x10|recal20x5|markov\n", argv[0]);
    return 1;
  }
  vorn::Result r = vorn::solve(model, {method});
  const bool recal = method == vorn::Method::Recal;
  vorn::ExactCost cost = recal ? vorn::recal_cost(model) : vorn::exact_cost(model);
  std::printf("%s: %.0f %s, %s%.0f bytes, X(s0) = %.6g\n", which, cost.vectors,
              recal ? "constants" : "vectors", recal ? "" : "ring ", cost.bytes,
              r.classes[0].throughput);
  return 0;
}
