// MVA_Solve.cpp - the solve driver: checks the model against the method,
// runs one solver and stores every stream's bounds.
#include "VORN_Internal.h"

namespace {
const char *const PNAME = "solve()";

[[noreturn]] void refuse_network(int network) {
  typetostr(s2, network);
  typetostr(s3, method);
  compose(s1, "Network should_be_class \"%s\" is incompatible with \"%s\" method",
          s2, s3);
  errmsg(PNAME, s1);
}

// The open solver cannot give a closed stream a result: every stream must
// be open, not only the first.
void require_all_open() {
  for (int c = 0; c < streams; c++)
    if (job[c].network != OPEN) refuse_network(job[c].network);
}

void run_solver() {
  const JOB_TYPE &first = job[0];
  switch (method) {
    case EXACT:
    case APPROX:
      if (first.network != CLOSED) refuse_network(first.network);
      if (!closed_class(first.should_be_class)) return;
      if (method == EXACT)
        exact();
      else
        approx();
      return;
    case CANON:
      if (first.network != OPEN) refuse_network(first.network);
      require_all_open();
      canonical();
      return;
    default:
      typetostr(s3, method);
      compose(s1, "Unknown  method \"%s\"", s3);
      errmsg(PNAME, s1);
  }
}

// Bounds of stream c: the sum of its demands, the throughput bound of its
// bottleneck (a delay node counts a closed stream's demand per customer
// and never bounds an open stream) and, for closed streams, the optimal
// population.
void store_bounds(int c) {
  JOB_TYPE &slot = job[c];
  double maxD = 0.0;
  sumD = 0.0;
  int should_be_class = slot.should_be_class;
  for (int k = 0; k < nodes; k++) {
    double demand = node[k].demand[c];
    bool delay = node[k].sched == ISRV;
    if (delay && slot.network == CLOSED)
      demand = demand / closed_population(slot);
    if (demand > maxD && !(delay && slot.network == OPEN)) maxD = demand;
    sumD = sumD + node[k].demand[c];
  }
  SYSTAT_TYPE *sys = slot.term->sys;
  switch (should_be_class) {
    case TERM: sys->maxN = (sumD + slot.term->think) / maxD; break;
    case BATCH: sys->maxN = sumD / maxD; break;
    default: break;
  }
  if (closed_class(should_be_class) || should_be_class == TRANS) {
    sys->maxTP = 1.0 / maxD;
    sys->minRT = sumD;
  }
  if (sumD == 0.0) {
    getjob_name(s1, c);
    compose(s2, "Sum of demands is zero for workload \"%s\"", s1);
    errmsg(PNAME, s2);
  }
}
}  // namespace

void VORN_Solve(int meth) {
  if (DEBUG) debug(PNAME, "Entering");
  require_model(PNAME);
  method = meth;
  run_solver();
  for (int c = 0; c < streams; c++) store_bounds(c);
  if (DEBUG) debug(PNAME, "Exiting");
}
