// MVA_Approx.cpp - approximate mean-value analysis for closed networks of
// any number of streams: Bard-Schweitzer estimates of the arrival-instant
// queues, solved by successive substitution until the last stream settles.
#include <array>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "VORN_Internal.h"

namespace {
const char *const PNAME = "approx()";

using QueueTable = std::vector<std::array<double, STREAM_LIMIT>>;

[[noreturn]] void refuse_class(int should_be_class) {
  typetostr(s2, should_be_class);
  compose(s1, "Unknown should_be_class: %s", s2);
  errmsg(PNAME, s1);
}

void trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void trace(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vcompose(s1, fmt, ap);
  va_end(ap);
  debug(PNAME, s1);
}

// Every stream's queue length starts as its population spread evenly.
void split_evenly(QueueTable &last, char *jobname, double delta) {
  for (int c = 0; c < streams; c++) {
    int should_be_class = job[c].should_be_class;
    for (int k = 0; k < nodes; k++) {
      if (closed_class(should_be_class)) {
        double q = closed_population(job[c]) / static_cast<double>(nodes);
        node[k].qsize[c] = q;
        last[k][c] = q;
      }
      if (DEBUG) {
        getjob_name(jobname, c);
        trace("Que[%s][%s]: %3.4f (D=%f)", node[k].devname, jobname,
              node[k].qsize[c], delta);
      }
    }
  }
}

// Residence times of stream c from the queues of the previous pass, then
// its throughput, response time and residency.
void residence_step(int c, char *jobname, double *sumR, double delta) {
  getjob_name(jobname, c);
  sumR[c] = 0.0;
  if (DEBUG) trace("\nStream: %s", jobname);
  int should_be_class = job[c].should_be_class;
  for (int k = 0; k < nodes; k++) {
    NODE_TYPE &n = node[k];
    if (DEBUG)
      trace("Que[%s][%s]: %3.4f (D=%1.5f)", n.devname, jobname, n.qsize[c],
            delta);
    if (!closed_class(should_be_class)) refuse_class(should_be_class);
    double N = closed_population(job[c]);
    double others = sumQ(k, c);
    n.avqsize[c] = others + ((N - 1) * n.qsize[c]) / N;
    if (DEBUG)
      trace("<Q>[%s][%s]: %3.4f (D=%1.5f)", n.devname, jobname, n.avqsize[c],
            delta);
    switch (n.sched) {
      case ISRV: n.resit[c] = n.demand[c]; break;
      case FCFS:
      case PSHR:
      case LCFS: n.resit[c] = (n.avqsize[c] + 1) * n.demand[c]; break;
      default:
        typetostr(s2, n.sched);
        compose(s1, "Unknown queue type: %s", s2);
        errmsg(PNAME, s1);
    }
    sumR[c] = sumR[c] + n.resit[c];
    if (DEBUG) {
      std::printf("\tTot ResTime[%s] = %3.4f\n", jobname, sumR[c]);
      std::printf("\tnode[%s].qsize[%s] = %3.4f\n", n.devname, jobname,
                  n.qsize[c]);
      std::printf("\tnode[%s].demand[%s] = %3.4f\n", n.devname, jobname,
                  n.demand[c]);
      std::printf("\tnode[%s].resit[%s] = %3.4f\n", n.devname, jobname,
                  n.resit[c]);
    }
  }

  double N = closed_population(job[c]);
  SYSTAT_TYPE *sys = job[c].term->sys;
  if (should_be_class == TERM) {
    double Z = job[c].term->think;
    sys->thruput = N / (sumR[c] + Z);
    sys->response = N / sys->thruput - Z;
    sys->residency = N - sys->thruput * Z;
    if (DEBUG) {
      trace("\tTERM<X>[%s]: %5.4f", jobname, sys->thruput);
      trace("\tTERM<R>[%s]: %5.4f", jobname, sys->response);
    }
  } else if (should_be_class == BATCH) {
    sys->thruput = N / sumR[c];
    sys->response = N / sys->thruput;
    sys->residency = N;
    if (DEBUG) {
      trace("\t<X>[%s]: %3.4f", jobname, sys->thruput);
      trace("\t<R>[%s]: %3.4f", jobname, sys->response);
    }
  } else {
    refuse_class(should_be_class);
  }
}

// New queue lengths of stream c by Little's law; true when one of them
// moved by more than the tolerance since the previous pass.
bool update_step(int c, QueueTable &last, char *jobname, double &delta) {
  getjob_name(jobname, c);
  bool iterate = false;
  if (DEBUG) {
    std::fputs("\n", stdout);
    trace("Updating queues of \"%s\"", jobname);
  }
  if (!closed_class(job[c].should_be_class))
    refuse_class(job[c].should_be_class);
  double X = job[c].term->sys->thruput;
  for (int k = 0; k < nodes; k++) {
    NODE_TYPE &n = node[k];
    n.qsize[c] = X * n.resit[c];
    delta = std::fabs(last[k][c] - n.qsize[c]);
    if (delta > tolerance) iterate = true;
    last[k][c] = n.qsize[c];
    if (DEBUG)
      trace("Que[%s][%s]: %3.4f (D=%1.5f)", n.devname, jobname, n.qsize[c],
            delta);
  }
  return iterate;
}
}  // namespace

double vorn_internal::sumQ(int k, int skip) {
  double sum = 0.0;
  for (int c = 0; c < streams; c++)
    if (c != skip) sum = sum + node[k].qsize[c];
  return sum;
}

void vorn_internal::approx() {
  if (DEBUG) debug(PNAME, "Entering");
  if (nodes == 0 || streams == 0)
    errmsg(PNAME, "Network nodes and streams not defined.");
  QueueTable last;
  try {
    last.assign(nodes, {});
  } catch (const std::bad_alloc &) {
    errmsg(PNAME, "Node (last) allocation failed!\n");
  }
  double sumR[STREAM_LIMIT];
  char jobname[NAME_LIMIT + 1] = "";
  double delta = 0.002;  // shown in trace lines until a difference exists

  iterations = 0;
  if (DEBUG) trace("\nIteration: %d", iterations);
  split_evenly(last, jobname, delta);

  bool iterate;
  do {
    iterations++;
    if (DEBUG) trace("\nIteration: %d", iterations);
    for (int c = 0; c < streams; c++) residence_step(c, jobname, sumR, delta);
    // Only the last stream's differences decide whether another pass runs.
    for (int c = 0; c < streams; c++)
      iterate = update_step(c, last, jobname, delta);
    if (DEBUG) trace("Update complete");
    if (iterate && iterations >= APPROX_PASS_LIMIT) {
      compose(s1, "No convergence reached after %d passes", iterations);
      errmsg(PNAME, s1);
    }
  } while (iterate);

  if (DEBUG) debug(PNAME, "Exiting");
}
