// VORN_Build.cpp - model construction: initialising the workspace, nodes,
// units, workload streams and their demands.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VORN_Internal.h"

namespace {
// Between calls k equals nodes and c equals streams. A create call fills the slot at that index
// first and raises the count last.
int k;  // index at which the next node is stored
int c;  // slot that the next stream fills

// The limit counts the terminating null: a name of limit - 1 characters is the longest accepted,
// so strcpy into an array of limit chars fits.
bool too_long(const char *name, size_t limit) {
  return std::strlen(name) >= limit;
}

[[noreturn]] void refuse_long_name(const char *pname, const char *name) {
  compose(s1, "Nodename \"%s\" is longer than %d characters", name,
          NAME_LIMIT);
  errmsg(pname, s1);
}

[[noreturn]] void refuse_stream_overflow(const char *pname, const char *name) {
  std::printf("c = %d\n", c);
  compose(s1, "Allocating \"%s\" exceeds %d max streams", name, STREAM_LIMIT);
  errmsg(pname, s1);
}

// Runs after a create function has filled job[c], since index_stream takes that slot and c then
// moves on. With two streams present, slot 2 is indexed, then streams and c both become 3.
void count_new_stream() {
  index_stream(c);
  streams++;
  c = streams;
}

// Writes the echo line of a created stream; the class name goes through s1.
void echo_stream(const char *fmt, const char *name, double first,
                 double second) {
  // Batch and transaction formats have no place for second; printf ignores the surplus argument.
  typetostr(s1, job[c].should_be_class);
  std::printf(fmt, c, s1, name, first, second);
  resets(s1);
}

void set_unit(char *unit, const char *pname, const char *unitName) {
  require_name(pname, unitName);
  if (too_long(unitName, UNIT_LIMIT)) errmsg(pname, "Name > 10 characters");
  resets(unit);
  std::strcpy(unit, unitName);
}

// Stream index for a demand call; an unknown stream ends with status 1.
int demand_stream(const char *workname) {
  int s = getjob_index(workname);
  // Slots from streams upward are allocated but hold no stream yet, so they are refused along with
  // negative indices.
  if (s < 0 || s >= streams) {
    std::fprintf(stderr, "Illegal job index value %d\n", s);
    std::exit(1);
  }
  return s;
}

// Looks the node and stream up afresh, as every store of VORN_SetVisits does.
using PerStream = double[STREAM_LIMIT];
// The member pointer selects which per-stream array of the node is addressed, so one function
// serves visits, service and demand. The caller stores through the returned address.
double *visits_entry(PerStream NODE_TYPE::*field, const char *nodename,
                     const char *workname) {
  int n = getnode_index(nodename);
  int s = demand_stream(workname);
  return &(node[n].*field)[s];
}
}  // namespace

void VORN_Init(const char *name) {
  const char *pname = "VORN_Init()";
  require_name(pname, name);
  if (DEBUG) debug(pname, "Entering");
  if (too_long(name, NAME_LIMIT)) {
    resets(s1);
    compose(s1, "Model name > %d characters", NAME_LIMIT);
    errmsg(pname, s1);
  }
  // prev_init is zero until the first call has set up its tables, so only a repeated call has any
  // to release. This must come before the allocations below, which set up the new model's tables.
  if (prev_init) {
    release_tables();
    resets(model);
    resets(wUnit);
    resets(tUnit);
  }
  std::strcpy(model, name);
  std::strcpy(wUnit, "Job");
  std::strcpy(tUnit, "Sec");
  // VOID lets the first demand call of the new model choose between plain demands and visits with
  // service times; that choice then holds until the next VORN_Init.
  demand_ext = VOID;
  tolerance = 0.001;
  method = VOID;
  allocate_nodes(NODE_LIMIT + 1);  // devtype and sched VOID but the spare's
  allocate_jobs(STREAM_LIMIT + 1);
  clear_name_index();
  streams = nodes = k = c = 0;
  prev_init = 1;
  if (DEBUG) debug(pname, "Exiting");
}

// Returns the number of nodes after the addition, not the index of the new one: the first call
// stores at node[0] and returns 1.
int VORN_CreateNode(const char *name, int device, int sched) {
  const char *pname = "VORN_CreateNode";
  require_name(pname, name);
  if (DEBUG) {
    debug(pname, "Entering");
    trace_record("name : %s  device : %d  sched : %d\n", name, device, sched);
  }
  require_model(pname);
  if (nodes >= NODE_LIMIT) {
    compose(s1, "Allocating \"%s\" exceeds %d max nodes", name, NODE_LIMIT);
    errmsg(pname, s1);
  }
  if (too_long(name, NAME_LIMIT)) refuse_long_name("create_node()", name);
  std::strcpy(node[k].devname, name);
  node[k].devtype = device;
  node[k].sched = sched;
  index_node(k);
  if (DEBUG) {
    typetostr(s1, node[k].devtype);
    typetostr(s2, node[k].sched);
    std::printf("\tNode[%d]: %s %s \"%s\"\n", k, s1, s2, name);
    resets(s1);
    resets(s2);
    debug(pname, "Exiting");
  }
  nodes++;
  k = nodes;
  return nodes;
}

void VORN_SetWUnit(const char *unitName) {
  set_unit(wUnit, "VORN_SetWUnit()", unitName);
}

void VORN_SetTUnit(const char *unitName) {
  set_unit(tUnit, "VORN_SetTUnit()", unitName);
}

// Passes the addresses of its own parameters, which live until the call returns; the _p form
// copies the values and keeps no pointer.
int VORN_CreateClosed(const char *name, int should_be_class, double pop,
                      double think) {
  return VORN_CreateClosed_p(name, should_be_class, &pop, &think);
}

// Both pointers must be valid whatever the class: think is stored for TERM only, but the DEBUG
// trace reads it for BATCH too. The result is the new stream count, so 1 for the stream in slot 0.
int VORN_CreateClosed_p(const char *name, int should_be_class,
                        const double *pop, const double *think) {
  const char *pname = "VORN_CreateClosed()";
  require_name(pname, name);
  if (DEBUG) {
    debug(pname, "Entering");
    trace_record("name : %s  should_be_class : %d  pop : %f  think : %f\n",
                 name, should_be_class, *pop, *think);
  }
  require_model(pname);
  if (too_long(name, NAME_LIMIT)) refuse_long_name(pname, name);
  if (streams >= STREAM_LIMIT) refuse_stream_overflow(pname, name);
  // A TRANS stream is created through VORN_CreateOpen and ends in the default case here.
  switch (should_be_class) {
    case TERM:
    case BATCH:
      if (*pop == 0.0) {
        resets(s1);
        compose(s1, "Stream: \"%s\", has zero population", name);
        errmsg(pname, s1);
      }
      if (should_be_class == TERM)
        create_term_stream(CLOSED, name, *pop, *think);
      else
        create_batch_stream(CLOSED, name, *pop);
      break;
    default:
      compose(s1, "Unknown stream: %d", should_be_class);
      errmsg(pname, s1);
  }
  if (DEBUG) debug(pname, "Exiting");
  count_new_stream();
  return streams;
}

int VORN_CreateOpen(const char *name, double lambda) {
  return VORN_CreateOpen_p(name, &lambda);
}

int VORN_CreateOpen_p(const char *name, const double *lambda) {
  const char *pname = "VORN_CreateOpen()";
  require_name(pname, name);
  if (DEBUG) trace_record("name : %s  lambda : %f\n", name, *lambda);
  require_model(pname);
  if (too_long(name, NAME_LIMIT)) refuse_long_name(pname, name);
  if (streams >= STREAM_LIMIT) refuse_stream_overflow(pname, name);
  create_transaction(OPEN, name, *lambda);
  count_new_stream();
  return streams;
}

// Fills slot c but neither checks the label's length nor advances c; the caller does the first
// before this call and the second after it.
void vorn_internal::create_term_stream(int circuit, const char *label, double pop,
                        double think) {
  const char *pname = "create_term_stream()";
  if (DEBUG) debug(pname, "Entering");
  TERMINAL_TYPE *term = job[c].term;
  std::strcpy(term->name, label);
  term->think = think;
  term->pop = pop;
  job[c].should_be_class = TERM;
  job[c].network = circuit;
  if (DEBUG) {
    echo_stream("\tStream[%d]: %s \"%s\"; N: %3.1f, Z: %3.2f\n", label, pop,
                think);
    debug(pname, "Exiting");
  }
}

void vorn_internal::create_batch_stream(int net, const char *label, double number) {
  const char *pname = "create_batch_stream()";
  if (DEBUG) debug(pname, "Entering");
  BATCH_TYPE *batch = job[c].batch;
  std::strcpy(batch->name, label);
  batch->pop = number;
  job[c].should_be_class = BATCH;
  job[c].network = net;
  if (DEBUG) {
    echo_stream("\tStream[%d]: %s \"%s\"; N: %3.1f\n", label, number, 0.0);
    debug(pname, "Exiting");
  }
}

// Stores the rate as given. canonical() later multiplies it by the demand at each node to get the
// utilization, so a rate of 0.5 with a demand of 1.2 gives 0.6.
void vorn_internal::create_transaction(int net, const char *label, double lambda) {
  TRANSACTION_TYPE *trans = job[c].trans;
  std::strcpy(trans->name, label);
  trans->arrival_rate = lambda;
  job[c].should_be_class = TRANS;
  job[c].network = net;
  if (DEBUG)
    echo_stream("\tStream[%d]:  %s\t\"%s\";\tLambda: %3.1f\n", label, lambda,
                0.0);
}

void VORN_SetDemand(const char *nodename, const char *workname, double time) {
  VORN_SetDemand_p(nodename, workname, &time);
}

void VORN_SetDemand_p(const char *nodename, const char *workname,
                      const double *time) {
  const char *pname = "VORN_SetDemand()";
  require_name(pname, nodename);
  if (DEBUG) {
    debug(pname, "Entering");
    trace_record("nodename : %s  workname : %s  time : %f\n", nodename,
                 workname, *time);
  }
  require_model(pname);
  // VISITS here means that VORN_SetVisits has already been used on this model. Both routes write
  // the same demand entries, so one model may use only one of them.
  if (demand_ext != VOID && demand_ext != DEMAND)
    errmsg(pname, "Extension conflict");
  int n = getnode_index(nodename);
  if (n < 0 || n >= nodes) {
    std::fprintf(stderr, "Illegal node index value %d\n", n);
    std::exit(1);
  }
  int s = demand_stream(workname);
  // Replaces the entry rather than adding to it, so a second call for the same node and stream
  // leaves only its own time.
  node[n].demand[s] = *time;
  demand_ext = DEMAND;
  if (DEBUG) debug(pname, "Exiting");
}

void VORN_SetVisits(const char *nodename, const char *workname, double visits,
                    double service) {
  VORN_SetVisits_p(nodename, workname, &visits, &service);
}

// canonical() and exact() read demand, not visits or service, so the product is formed here: 3
// visits of 0.5 each store a demand of 1.5.
void VORN_SetVisits_p(const char *nodename, const char *workname,
                      const double *visits, const double *service) {
  const char *pname = "VORN_SetVisits()";
  require_name(pname, nodename);
  if (DEBUG)
    std::printf("nodename : %s  workname : %s  visits : %f  service : %f\n",
                nodename, workname, *visits, *service);
  require_model(pname);
  if (demand_ext != VOID && demand_ext != VISITS)
    errmsg(pname, "Extension conflict");
  *visits_entry(&NODE_TYPE::visits, nodename, workname) = *visits;
  *visits_entry(&NODE_TYPE::service, nodename, workname) = *service;
  *visits_entry(&NODE_TYPE::demand, nodename, workname) = *visits * *service;
  demand_ext = VISITS;
}
