// engine_model.cpp - model-file specs translated into engine models and
// options.
#include "engine_model.h"

#include "VORN_Lib.h"

namespace vorn {
namespace {

// ISRV does not arrive here, because add_node turns such nodes into delays first; the default
// therefore stands for FCFS.
Discipline discipline_of(int sched) {
  switch (sched) {
    case PSHR:
      return Discipline::PS;
    case LCFS:
      return Discipline::LCFS_PR;
    default:
      return Discipline::FCFS;
  }
}

// The order of the tests decides: ISRV ignores rates and servers, and rates win over a server
// count. The discipline is passed on just for a plain queue, the last case.
void add_node(Model &model, const NodeSpec &node) {
  if (node.sched == ISRV)
    model.add_delay(node.name);
  else if (!node.rates.empty())
    model.add_load_dependent(node.name, node.rates);
  else if (node.servers > 1)
    model.add_multiserver(node.name, node.servers);
  else
    model.add_queue(node.name, discipline_of(node.sched));
}

// A BATCH stream's think value is replaced by zero, whatever the spec holds.
void add_stream(Model &model, const StreamSpec &stream) {
  if (stream.cls == TRANS)
    model.add_open(stream.name, stream.rate);
  else
    model.add_closed(stream.name, stream.population,
                     stream.cls == TERM ? stream.think : 0.0);
}

}  // namespace

Model to_engine_model(const ModelSpec &spec) {
  Model model(spec.name);
  for (const NodeSpec &node : spec.nodes) add_node(model, node);
  for (const StreamSpec &stream : spec.streams) add_stream(model, stream);
  // Demands name nodes and streams, so both have to be in the model already. Without a demand,
  // visits and service must both be set.
  for (const DemandSpec &d : spec.demands) {
    if (d.demand)
      model.set_demand(d.node, d.stream, *d.demand);
    else
      model.set_visits(d.node, d.stream, *d.visits, *d.service);
  }
  return model;
}

Method engine_method(int method) {
  switch (method) {
    case EXACT:
    case CANON:
      return Method::Exact;
    case APPROX:
      return Method::Schweitzer;
    case LINEARIZER:
      return Method::Linearizer;
    default:
      return Method::Auto;
  }
}

Options engine_options(const ModelSpec &spec) {
  Options options;
  options.method = engine_method(spec.method);
  // Left out of the file, the tolerance keeps the default of the engine's options.
  if (spec.tolerance) options.tolerance = *spec.tolerance;
  return options;
}

const char *solved_by(const ModelSpec &spec, const Result &result) {
  if (spec.method == AUTO) return method_name(result.method);
  return method_choice_name(spec.method);
}

}  // namespace vorn
