// population_walk.cpp - the exact mean-value recursion of one closed class
// at queues and delay stations, keeping the figures of every population
// it passes: a question about many populations (the headroom of a class)
// asks one walk instead of a solve each.
#include <string>

#include "solvers.h"
#include "vorn_engine.h"

namespace vorn::inline v2 {
namespace {

void check_walkable(const Model &model, long population) {
  if (model.class_count() != 1 || model.classes()[0].kind != ClassKind::Closed)
    throw Error(ErrorKind::Request, "a population walk takes a model of one closed class");
  for (const Station &s : model.stations())
    if (!population_walk_takes(s))
      throw Error(ErrorKind::Request, "a population walk takes queues and delay stations only, not station \"" +
                  s.name + "\"");
  if (population < 1) throw Error(ErrorKind::Request, "a population walk runs to a population of at least 1");
}

}  // namespace

std::vector<PopulationPoint> population_walk(const Model &model, long population) {
  model.validate();
  check_walkable(model, population);
  const detail::Dense m = detail::flatten(model);
  const double think = m.think[0];
  std::vector<double> queue(m.K, 0.0), residence(m.K, 0.0);
  std::vector<PopulationPoint> points;
  points.reserve(static_cast<std::size_t>(population));
  for (long n = 1; n <= population; n++) {
    double response = 0;
    for (std::size_t k = 0; k < m.K; k++) {
      const bool delay = m.kind[k] == StationKind::Delay;
      residence[k] = m.D(k, 0) * (delay ? 1.0 : 1.0 + queue[k]);
      response += residence[k];
    }
    PopulationPoint p;
    p.population = n;
    p.throughput = static_cast<double>(n) / (think + response);
    p.response_time = response;
    for (std::size_t k = 0; k < m.K; k++) {
      queue[k] = p.throughput * residence[k];
      p.utilization.push_back(p.throughput * m.D(k, 0));
    }
    p.queue_length = queue;
    points.push_back(std::move(p));
  }
  return points;
}

}  // namespace vorn::v2
