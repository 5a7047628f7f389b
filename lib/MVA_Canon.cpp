// MVA_Canon.cpp - the canonical solution of an open network: utilizations
// from arrival rates, residence times D / (1 - U) at queueing nodes and D
// at delay nodes, with saturation and overload checks.
#include <cstdio>

#include "VORN_Internal.h"

namespace {
const char *const PNAME = "canonical()";

// The disciplines of a node with a queue.
bool queueing(int sched) {
  return sched == FCFS || sched == PSHR || sched == LCFS;
}

// Residence time at a queueing node of total utilization devU.  At exactly
// full utilization a stream without demand there still spends no time.
double queueing_residence(double demand, double devU) {
  double idle = 1.0 - devU;
  if (idle == 0.0 && demand == 0.0) return 0.0;
  return demand / idle;
}

void solve_stream(int c, double *sumR) {
  TRANSACTION_TYPE *trans = job[c].trans;
  sumR[c] = 0.0;
  double X = trans->arrival_rate;

  // Saturation rate from this stream's own largest demand at a queueing
  // node: a delay node has no queue and never saturates, so a stream with
  // demand at delay nodes alone has an infinite saturation rate.
  double Dsat = 0.0, Dmax = 0.0;
  for (int k = 0; k < nodes; k++) {
    double demand = node[k].demand[c];
    if (demand > Dmax) Dmax = demand;
    if (queueing(node[k].sched) && demand > Dsat) Dsat = demand;
  }
  // A later stream is reached only once stream 0 has shown a demand; one
  // without demand is left to the driver's zero-demand check.
  if (Dmax == 0.0 && c == 0) {
    compose(s1, "Dsat = %3.3f", Dsat);
    errmsg(PNAME, s1);
  }
  double Xsat = 1.0 / Dsat;
  trans->saturation_rate = Xsat;
  if (X > trans->saturation_rate) {
    compose(s1, "\nArrival rate %3.3f exceeds system saturation %3.3f = 1/%3.3f",
            X, Xsat, Dsat);
    errmsg(PNAME, s1);
  }

  for (int k = 0; k < nodes; k++) {
    NODE_TYPE &n = node[k];
    n.utiliz[c] = X * n.demand[c];
    double devU = sumU(k);
    if (devU > 1.0 && n.sched != ISRV) {  // a delay node has no capacity
      compose(s1, "\nTotal utilization of node %s is %2.2f%% (>100%%)",
              n.devname, devU * 100.0);
      errmsg(PNAME, s1);
    }
    if (DEBUG) std::printf("Tot Util: %3.4f for %s\n", devU, n.devname);
    switch (n.sched) {
      case ISRV:
        n.resit[c] = n.demand[c];
        n.qsize[c] = n.utiliz[c];
        break;
      case FCFS:
      case PSHR:
      case LCFS:
        n.resit[c] = queueing_residence(n.demand[c], devU);
        n.qsize[c] = X * n.resit[c];
        break;
      default:
        typetostr(s1, n.sched);
        compose(s2, "Unknown queue type: %s", s1);
        errmsg(PNAME, s2);
    }
    sumR[c] = sumR[c] + n.resit[c];
  }

  SYSTAT_TYPE *sys = trans->sys;
  sys->thruput = X;
  sys->response = sumR[c];
  sys->residency = X * sumR[c];
  if (DEBUG) {
    char jobname[NAME_LIMIT + 1] = "";
    getjob_name(jobname, c);
    std::printf("\tX[%s]: %3.4f\n", jobname, sys->thruput);
    std::printf("\tR[%s]: %3.4f\n", jobname, sys->response);
    std::printf("\tN[%s]: %3.4f\n", jobname, sys->residency);
  }
}
}  // namespace

double vorn_internal::sumU(int k) {
  double total = 0.0;
  for (int c = 0; c < streams; c++)
    total = total + job[c].trans->arrival_rate * node[k].demand[c];
  return total;
}

void vorn_internal::canonical() {
  if (DEBUG) debug(PNAME, "Entering");
  double sumR[STREAM_LIMIT];
  for (int c = 0; c < streams; c++) solve_stream(c, sumR);
  if (DEBUG) debug(PNAME, "Exiting");
}
