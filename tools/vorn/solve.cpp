// solve.cpp - one model file through the library: definitions in file
// order, one solve, and every figure read back through the public queries.
#include "solve.h"

#include <limits>
#include <unordered_map>

#include "VORN_Lib.h"

namespace vorn {
namespace {

// An open stream is defined by its rate alone. The closed classes share one call, in which a BATCH
// stream passes the think time 0 that its spec holds.
void define_stream(const StreamSpec &stream) {
  if (stream.cls == TRANS)
    VORN_CreateOpen(stream.name.c_str(), stream.rate);
  else
    VORN_CreateClosed(stream.name.c_str(), stream.cls, stream.population,
                      stream.think);
}

// Relies on the check made when the file was parsed: if demand is absent, both visits and service
// are set. Dereferencing an empty optional would be undefined.
void define_demand(const DemandSpec &d) {
  if (d.demand)
    VORN_SetDemand(d.node.c_str(), d.stream.c_str(), *d.demand);
  else
    VORN_SetVisits(d.node.c_str(), d.stream.c_str(), *d.visits, *d.service);
}

// Jobs in the system, thinking terminals excluded, from the figures the
// solvers themselves use for it.
double residency(const StreamSpec &stream, double throughput, double response) {
  switch (stream.cls) {
    case TERM:
      // By Little's law throughput * think jobs are thinking: with 20 terminals, a throughput of 2
      // and a think time of 4, 8 are thinking and 12 are in the system.
      return stream.population - throughput * stream.think;
    case BATCH:
      // Batch jobs do not think, so the whole population is in the system.
      return stream.population;
    default:
      // Little's law again, for the whole system.
      return throughput * response;
  }
}

// Valid only after the solve. s must be this stream's index in the spec, because it selects the
// column of the demand table.
StreamResult stream_result(const StreamSpec &stream, const DemandTable &demands,
                           size_t s) {
  const char *name = stream.name.c_str();
  StreamResult r;
  r.name = stream.name;
  r.cls = stream.cls;
  r.population = stream.population;
  r.think = stream.think;
  r.rate = stream.rate;
  r.throughput = VORN_GetThruput(stream.cls, name);
  r.response = VORN_GetResponse(stream.cls, name);
  r.residency = residency(stream, r.throughput, r.response);
  r.throughput_bound = VORN_GetThruMax(stream.cls, name);
  // Taken from the file's demands and not from the solver: the response of a job that never has to
  // queue is the sum of its demands.
  r.min_response = total_demand(demands, s);
  // NaN marks a figure that open streams do not have; the text report shows it as "-" and the JSON
  // form leaves the key out.
  r.optimal_population = is_closed(stream.cls)
                             ? VORN_GetLoadOpt(stream.cls, name)
                             : std::numeric_limits<double>::quiet_NaN();
  return r;
}

NodeResult node_result(const ModelSpec &spec, const NodeSpec &n) {
  NodeResult r;
  r.name = n.name;
  r.sched = n.sched;
  r.total_utilization = 0.0;
  // Keeps the order of spec.streams, on which the reports rely when they find a stream's name by
  // index.
  for (const StreamSpec &stream : spec.streams) {
    const char *node = n.name.c_str(), *work = stream.name.c_str();
    NodeStreamResult figures;
    figures.utilization = VORN_GetUtilization(node, work, stream.cls);
    figures.queue_length = VORN_GetQueueLength(node, work, stream.cls);
    figures.residence_time = VORN_GetResidenceTime(node, work, stream.cls);
    r.total_utilization = r.total_utilization + figures.utilization;
    r.streams.push_back(figures);
  }
  return r;
}

// "a", "a" and "b", "a", "b" and "c", or the first three and a count.
std::string name_list(const std::vector<std::string> &names) {
  // Five names give "a", "b", "c" and 2 more. The " and " inside the loop is used only when the
  // last name shown is also the last of the list.
  const size_t shown = names.size() > 3 ? 3 : names.size();
  std::string out;
  for (size_t i = 0; i < shown; i++) {
    if (i > 0)
      out += (i + 1 == shown && shown == names.size()) ? " and " : ", ";
    out += quoted_name(names[i]);
  }
  if (shown < names.size())
    out += " and " + std::to_string(names.size() - shown) + " more";
  return out;
}
}  // namespace

bool is_closed(int cls) { return cls == TERM || cls == BATCH; }

// Returns the index, or -1 when no stream has the name, so callers must test before they index.
int find_stream(const ModelSpec &spec, const std::string &name) {
  for (size_t s = 0; s < spec.streams.size(); s++)
    if (spec.streams[s].name == name) return static_cast<int>(s);
  return -1;
}

DemandTable demand_table(const ModelSpec &spec) {
  // The name maps save a scan of the nodes and streams for each demand. emplace keeps the first
  // index if a name occurs twice, the same choice as find_stream makes.
  std::unordered_map<std::string, size_t> node_index, stream_index;
  for (size_t n = 0; n < spec.nodes.size(); n++)
    node_index.emplace(spec.nodes[n].name, n);
  for (size_t s = 0; s < spec.streams.size(); s++)
    stream_index.emplace(spec.streams[s].name, s);
  // Rows are nodes and columns are streams, in file order; a pair without a demand stays at 0.
  DemandTable table(spec.nodes.size(),
                    std::vector<double>(spec.streams.size(), 0.0));
  for (const DemandSpec &d : spec.demands) {
    // Visits with a service time are reduced to a demand: 3 visits of 0.2 give 0.6.
    double value = d.demand ? *d.demand : *d.visits * *d.service;
    // at() throws for a name that is neither a node nor a stream. A second entry for the same pair
    // replaces the first and does not add to it.
    table.at(node_index.at(d.node)).at(stream_index.at(d.stream)) = value;
  }
  return table;
}

double total_demand(const DemandTable &demands, size_t s) {
  double sum = 0.0;
  for (const std::vector<double> &at_node : demands) sum = sum + at_node[s];
  return sum;
}

// Demands refer to nodes and streams by name, so they are defined after both.
void build_model(const ModelSpec &spec) {
  VORN_Init(spec.name.c_str());
  VORN_SetWUnit(spec.work_unit.c_str());
  VORN_SetTUnit(spec.time_unit.c_str());
  for (const NodeSpec &n : spec.nodes)
    VORN_CreateNode(n.name.c_str(), CEN, n.sched);
  for (const StreamSpec &stream : spec.streams) define_stream(stream);
  for (const DemandSpec &d : spec.demands) define_demand(d);
}

Results solve_model(const ModelSpec &spec) {
  // The library calls take no model handle, so the model just built is the one that is solved and
  // queried. The queries below must follow the solve, before another model is built.
  build_model(spec);
  VORN_Solve(spec.method);
  const DemandTable demands = demand_table(spec);
  Results results;
  results.model = spec.name;
  results.work_unit = spec.work_unit;
  results.time_unit = spec.time_unit;
  results.method = spec.method;
  for (size_t s = 0; s < spec.streams.size(); s++)
    results.streams.push_back(stream_result(spec.streams[s], demands, s));
  for (const NodeSpec &n : spec.nodes)
    results.nodes.push_back(node_result(spec, n));
  return results;
}

// Returns an empty string when there is nothing to warn about, and otherwise one line without a
// line end, which the caller adds.
std::string exact_delay_warning(const ModelSpec &spec) {
  if (spec.method != EXACT) return "";
  std::vector<std::string> delays;
  for (const NodeSpec &n : spec.nodes)
    if (n.sched == ISRV) delays.push_back(n.name);
  if (delays.empty()) return "";
  const bool one = delays.size() == 1;
  return std::string("vorn: warning: the exact method treats delay (ISRV) ") +
         (one ? "node " : "nodes ") + name_list(delays) +
         (one ? " as a queueing node" : " as queueing nodes");
}

const char *class_name(int cls) {
  switch (cls) {
    case TERM:
      return "TERM";
    case BATCH:
      return "BATCH";
    case TRANS:
      return "TRANS";
    default:
      return "?";
  }
}

const char *sched_name(int sched) {
  switch (sched) {
    case ISRV:
      return "ISRV";
    case FCFS:
      return "FCFS";
    case PSHR:
      return "PSHR";
    case LCFS:
      return "LCFS";
    default:
      return "?";
  }
}

const char *method_name(int method) {
  switch (method) {
    case EXACT:
      return "EXACT";
    case APPROX:
      return "APPROX";
    case CANON:
      return "CANON";
    default:
      return "?";
  }
}

}  // namespace vorn
