// priority_models.h - random models with one priority station, small enough
// for a Markov chain: 2 or 3 closed classes of distinct priorities (a few
// jobs each), 2 or 3 stations of which the first serves by priority and
// the others are queues or a delay, one visit of 0.05 to 1 time units at
// each; optionally open classes beside them, and think times.
#ifndef VORN_TESTS_ENGINE_PRIORITY_MODELS_H
#define VORN_TESTS_ENGINE_PRIORITY_MODELS_H

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "random_models.h"
#include "reference.h"
#include "vorn_engine.h"

namespace priority_models {

struct Shape {
  vorn::StationKind kind = vorn::StationKind::PreemptiveResume;
  int open = 0;  // open classes, their load at any station kept below 0.4
  int most_of_three = 2;  // the most jobs of a class where there are three (four with two)
  double thinking = 0;    // the share of closed classes with a think time (0.1 to 3)
};

inline vorn::Model model(random_models::Generator &gen, const Shape &shape) {
  vorn::Model m("priorities");
  const int stations = gen.integer(2, 3), classes = gen.integer(2, 3);
  if (shape.kind == vorn::StationKind::HeadOfLine)
    m.add_head_of_line("p");
  else
    m.add_preemptive_resume("p");
  for (int k = 1; k < stations; k++) {
    const std::string name = reference::numbered("s", k);
    if (k == 2 && gen.integer(0, 2) == 0)
      m.add_delay(name);
    else
      m.add_queue(name);
  }
  // Three classes of up to 2 jobs, two of up to 4: a few hundred states.
  const int most = classes == 3 ? shape.most_of_three : 4;
  for (int c = 0; c < classes; c++) {
    const double think = shape.thinking > 0 && gen.uniform(0, 1) < shape.thinking ? gen.uniform(0.1, 3) : 0;
    m.add_closed(reference::numbered("c", c), gen.integer(1, most), think);
  }
  for (int c = 0; c < shape.open; c++) m.add_open(reference::numbered("o", c), 1);
  std::vector<int> order(m.class_count());
  std::iota(order.begin(), order.end(), 0);
  for (std::size_t i = order.size(); i > 1; i--) std::swap(order[i - 1], order[gen.integer(0, static_cast<int>(i) - 1)]);
  for (std::size_t c = 0; c < m.class_count(); c++) m.set_priority(c, order[c]);
  for (std::size_t k = 0; k < m.station_count(); k++)
    for (std::size_t c = 0; c < m.class_count(); c++)
      m.set_visits(k, c, 1, gen.uniform(0.05, 1));
  // Open classes: rates that load each station to at most 0.4 in all.
  for (std::size_t c = 0; c < m.class_count(); c++) {
    if (m.classes()[c].kind != vorn::ClassKind::Open) continue;
    double largest = 0;
    for (std::size_t k = 0; k < m.station_count(); k++) largest = std::max(largest, m.demand(k, c));
    m.set_arrival_rate(c, gen.uniform(0.1, 0.4) / (largest * shape.open));
  }
  return m;
}

}  // namespace priority_models

#endif  // VORN_TESTS_ENGINE_PRIORITY_MODELS_H
