// classic_solve.cpp - one model file through the library: definitions in
// file order, one solve, and every figure read back through the public
// queries.
#include "classic_solve.h"

#include <limits>
#include <unordered_map>

#include "VORN_Lib.h"

namespace vorn::classic {

// The classic corner is a face of the studio: its names, unqualified.
using namespace vorn::studio;
namespace {

// Carries a parsed model into the library's C calls and copies the answers into plain records. The
// library holds one current model between calls, so solve_model has to go in order: build_model
// defines nodes, streams and demands, VORN_Solve runs, and then stream_result and node_result
// query by name. Definitions and queries must agree on the type codes, and both take them from
// class_code and sched_code. demand_table keeps a second copy of the demands on this side, for the
// least response times.
void define_stream(const ClassSpec &stream) {
  if (stream.kind == ClassKind::Open)
    VORN_CreateOpen(stream.name.c_str(), stream.arrival_rate);
  else
    VORN_CreateClosed(stream.name.c_str(), class_code(stream), stream.population,
                      stream.think_time);
}

// The total demand wins when the file gives one; otherwise both visits and service are
// dereferenced, so an entry without a demand must hold the pair.
void define_demand(const DemandSpec &d) {
  if (d.demand)
    VORN_SetDemand(d.station.c_str(), d.cls.c_str(), *d.demand);
  else
    VORN_SetVisits(d.station.c_str(), d.cls.c_str(), *d.visits, *d.service);
}

// Jobs in the system, thinking terminals excluded, from the figures the
// solvers themselves use for it.
double residency(const ClassSpec &stream, double throughput, double response) {
  // Twenty terminals at throughput 2 with think time 5 keep 2 * 5 = 10 jobs thinking, which leaves
  // 20 - 10 = 10 in the system. A batch stream has no thinking jobs, and an open one follows
  // Little's law.
  switch (class_code(stream)) {
    case TERM:
      return stream.population - throughput * stream.think_time;
    case BATCH:
      return stream.population;
    default:
      return throughput * response;
  }
}

StreamResult stream_result(const ClassSpec &stream, const DemandTable &demands,
                           size_t s) {
  const char *name = stream.name.c_str();
  StreamResult r;
  r.name = stream.name;
  r.cls = class_code(stream);
  r.population = stream.population;
  r.think = stream.think_time;
  r.rate = stream.arrival_rate;
  // The queries need the type code beside the name, so r.cls has to be set before this point.
  r.throughput = VORN_GetThruput(r.cls, name);
  r.response = VORN_GetResponse(r.cls, name);
  r.residency = residency(stream, r.throughput, r.response);
  r.throughput_bound = VORN_GetThruMax(r.cls, name);
  // Summed from our own table, so `s` must be the index of `stream` in the file's class order.
  r.min_response = total_demand(demands, s);
  // NaN marks a figure that does not exist, since an open stream has no population to optimise.
  r.optimal_population = is_closed(r.cls)
                             ? VORN_GetLoadOpt(r.cls, name)
                             : std::numeric_limits<double>::quiet_NaN();
  return r;
}

NodeResult node_result(const ModelFile &spec, const StationSpec &n) {
  NodeResult r;
  r.name = n.name;
  r.sched = sched_code(n);
  r.total_utilization = 0.0;
  // Walking the classes in file order makes position s in r.streams the same stream as
  // results.streams[s].
  for (const ClassSpec &stream : spec.classes) {
    const char *node = n.name.c_str(), *work = stream.name.c_str();
    const int cls = class_code(stream);
    NodeStreamResult figures;
    figures.utilization = VORN_GetUtilization(node, work, cls);
    figures.queue_length = VORN_GetQueueLength(node, work, cls);
    figures.residence_time = VORN_GetResidenceTime(node, work, cls);
    r.total_utilization = r.total_utilization + figures.utilization;
    r.streams.push_back(figures);
  }
  return r;
}

}  // namespace

bool is_closed(int cls) { return cls == TERM || cls == BATCH; }

int class_code(const ClassSpec &cls) {
  // The batch flag counts for closed classes alone; an open class is TRANS whatever the flag says.
  if (cls.kind == ClassKind::Open) return TRANS;
  return cls.batch ? BATCH : TERM;
}

int sched_code(const StationSpec &station) {
  // The delay test comes first, so a delay station's discipline is never looked at.
  if (is_delay(station)) return ISRV;
  switch (station.discipline) {
    case Discipline::PS:
      return PSHR;
    case Discipline::LCFS_PR:
      return LCFS;
    default:
      return FCFS;
  }
}

int method_code(const ModelFile &file) {
  // The canon flag overrides the method field, and a method other than Schweitzer becomes EXACT.
  if (file.canon) return CANON;
  return file.method == Method::Schweitzer ? APPROX : EXACT;
}

ClassicLimits limits() {
  return {NAME_LIMIT - 1,       UNIT_LIMIT - 1,     NODE_LIMIT, STREAM_LIMIT,
          EXACT_STREAM_LIMIT, EXACT_POP_LIMIT};
}

ModelFile read_file(const std::string &path) {
  return read_model_file(path, limits());
}

int find_stream(const ModelFile &spec, const std::string &name) {
  for (size_t s = 0; s < spec.classes.size(); s++)
    if (spec.classes[s].name == name) return static_cast<int>(s);
  return -1;
}

DemandTable demand_table(const ModelFile &spec) {
  // emplace keeps the first index when a name repeats, the same choice find_stream makes.
  std::unordered_map<std::string, size_t> node_index, stream_index;
  for (size_t n = 0; n < spec.stations.size(); n++)
    node_index.emplace(spec.stations[n].name, n);
  for (size_t s = 0; s < spec.classes.size(); s++)
    stream_index.emplace(spec.classes[s].name, s);
  // Pairs the file does not mention stay at zero demand.
  DemandTable table(spec.stations.size(),
                    std::vector<double>(spec.classes.size(), 0.0));
  for (const DemandSpec &d : spec.demands) {
    // Four visits of 0.25 give 1.0. The value is assigned, not added, which is how a later entry
    // replaces an earlier one.
    double value = d.demand ? *d.demand : *d.visits * *d.service;
    // at() throws std::out_of_range on a station or class name that is not in the model.
    table.at(node_index.at(d.station)).at(stream_index.at(d.cls)) = value;
  }
  return table;
}

double total_demand(const DemandTable &demands, size_t s) {
  double sum = 0.0;
  for (const std::vector<double> &at_node : demands) sum = sum + at_node[s];
  return sum;
}

void build_model(const ModelFile &spec) {
  VORN_Init(spec.name.c_str());
  VORN_SetWUnit(spec.work_unit.c_str());
  VORN_SetTUnit(spec.time_unit.c_str());
  // Demands refer to nodes and streams by name, so they are defined after both.
  for (const StationSpec &n : spec.stations)
    VORN_CreateNode(n.name.c_str(), CEN, sched_code(n));
  for (const ClassSpec &stream : spec.classes) define_stream(stream);
  for (const DemandSpec &d : spec.demands) define_demand(d);
}

Results solve_model(const ModelFile &spec) {
  build_model(spec);
  VORN_Solve(method_code(spec));
  const DemandTable demands = demand_table(spec);
  Results results;
  results.model = spec.name;
  results.work_unit = spec.work_unit;
  results.time_unit = spec.time_unit;
  results.method = method_code(spec);
  for (size_t s = 0; s < spec.classes.size(); s++)
    results.streams.push_back(stream_result(spec.classes[s], demands, s));
  for (const StationSpec &n : spec.stations)
    results.nodes.push_back(node_result(spec, n));
  return results;
}

std::string exact_delay_warning(const ModelFile &spec) {
  // Delay stations matter here under EXACT alone, so other methods return before any names are
  // gathered.
  if (method_code(spec) != EXACT) return "";
  std::vector<std::string> delays;
  for (const StationSpec &n : spec.stations)
    if (is_delay(n)) delays.push_back(n.name);
  if (delays.empty()) return "";
  const bool one = delays.size() == 1;
  return std::string("vorn: warning: the exact method treats delay (ISRV) ") +
         (one ? "node " : "nodes ") + quoted_names(delays) +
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

}  // namespace vorn::classic
