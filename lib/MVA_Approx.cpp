// MVA_Approx.cpp - approximate mean-value analysis for closed networks of
// any number of streams: Bard-Schweitzer estimates of the arrival-instant
// queues, solved by successive substitution until the last stream settles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "VORN_Internal.h"

namespace {
const char *const PNAME = "approx()";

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

// Working figures of one solve, stream by stream and contiguous over the
// nodes ([c * K + k]), so that a pass runs along the nodes instead of
// across the node records.  The node records receive the last pass's
// figures when the solve ends.
struct Work {
  int C = 0, K = 0;
  std::vector<double> q;        // queue lengths of the previous pass
  std::vector<double> D;        // demands
  std::vector<double> R;        // residence times of this pass
  std::vector<double> avq;      // arrival-instant queues of this pass
  std::vector<double> prefix;   // per node: 0 + q0 + ... + q(c-1)
  std::vector<double> others;   // per node: sumQ of the stream at hand
  std::vector<char> delay;      // per node: ISRV
  std::vector<double> N;        // per stream: population (closed streams)
  bool checked = false;         // trace, or a model a check may refuse

  double *row(std::vector<double> &v, int c) { return v.data() + c * K; }
  const double *row(const std::vector<double> &v, int c) const {
    return v.data() + c * K;
  }
};

// Allocates the working figures and starts them from the queue lengths
// the node records hold (the even split for closed streams).
void start_work(Work &w) {
  w.C = streams;
  w.K = nodes;
  const size_t cells = static_cast<size_t>(w.C) * w.K;
  try {
    w.q.resize(cells);
    w.D.resize(cells);
    w.R.resize(cells);
    w.avq.resize(cells);
    w.prefix.resize(w.K);
    w.others.resize(w.K);
    w.delay.resize(w.K);
    w.N.resize(w.C);
  } catch (const std::bad_alloc &) {
    errmsg(PNAME, "Node (last) allocation failed!\n");
  }
  w.checked = DEBUG != 0;
  for (int k = 0; k < w.K; k++) {
    int sched = node[k].sched;
    w.delay[k] = sched == ISRV;
    if (sched != ISRV && sched != FCFS && sched != PSHR && sched != LCFS)
      w.checked = true;
  }
  for (int c = 0; c < w.C; c++) {
    bool closed = closed_class(job[c].should_be_class);
    if (!closed) w.checked = true;
    w.N[c] = closed ? closed_population(job[c]) : 0.0;
    for (int k = 0; k < w.K; k++) {
      w.q[c * w.K + k] = node[k].qsize[c];
      w.D[c * w.K + k] = node[k].demand[c];
    }
  }
}

// The untraced pass is compiled twice (see quiet_pass); its parts are
// inlined into both forms.
#define APPROX_INLINE inline __attribute__((always_inline))

// Sum of the other streams' queues for stream c at the n nodes from k (n at
// most CHUNK): prefix + q(c+1) + ... + q(C-1), in stream order, node by
// node.  With n = CHUNK the running sums stay in registers while the rows
// pass by.
template <int CHUNK>
APPROX_INLINE void later_queues(const Work &w, int c, int k, int n,
                                double *others) {
  double acc[CHUNK];
  for (int i = 0; i < n; i++) acc[i] = w.prefix[k + i];
  for (int j = c + 1; j < w.C; j++) {
    const double *qj = w.row(w.q, j) + k;
    for (int i = 0; i < n; i++) acc[i] = acc[i] + qj[i];
  }
  for (int i = 0; i < n; i++) others[k + i] = acc[i];
}

// Arrival-instant queues and residence times of a closed stream of N jobs
// at the nodes k0 to k1 - 1, from its own queues and the others'.  A delay
// node's queueing time is computed too and then replaced by its demand, so
// that neither loop branches and both run in vector registers.
APPROX_INLINE void residence_times(double N, const double *__restrict qc,
                                   const double *__restrict others,
                                   const double *__restrict D,
                                   const char *__restrict delay,
                                   double *__restrict avq,
                                   double *__restrict R, int k0, int k1) {
  for (int k = k0; k < k1; k++) {
    const double a = others[k] + ((N - 1) * qc[k]) / N;
    avq[k] = a;
    R[k] = (a + 1) * D[k];
  }
  for (int k = k0; k < k1; k++) R[k] = delay[k] ? D[k] : R[k];
}

// Arrival-instant queues and residence times of every closed stream at the
// nodes k0 to k1 - 1.  Each stream's sum of the other streams' queues is
// taken in stream order, 0 + q0 + ... + q(c-1) + q(c+1) + ..., as sumQ
// takes it; the part before c is shared by all streams as a running prefix.
APPROX_INLINE void arrivals(Work &w, int k0, int k1) {
  constexpr int CHUNK = 16;  // nodes whose running sums fit in registers
  double *prefix = w.prefix.data(), *others = w.others.data();
  for (int k = k0; k < k1; k++) prefix[k] = 0.0;
  for (int c = 0; c < w.C; c++) {
    const double *qc = w.row(w.q, c);
    int k = k0;
    for (; k + CHUNK <= k1; k += CHUNK)
      later_queues<CHUNK>(w, c, k, CHUNK, others);
    if (k < k1) later_queues<CHUNK>(w, c, k, k1 - k, others);
    for (k = k0; k < k1; k++) prefix[k] = prefix[k] + qc[k];
    if (!closed_class(job[c].should_be_class)) continue;
    residence_times(w.N[c], qc, others, w.row(w.D, c), w.delay.data(),
                    w.row(w.avq, c), w.row(w.R, c), k0, k1);
  }
}

// Throughput, response time and residency of stream c from its total
// residence time.
void stream_results(int c, double sumR, const char *jobname) {
  double N = closed_population(job[c]);
  SYSTAT_TYPE *sys = job[c].term->sys;
  if (job[c].should_be_class == TERM) {
    double Z = job[c].term->think;
    sys->thruput = N / (sumR + Z);
    sys->response = N / sys->thruput - Z;
    sys->residency = N - sys->thruput * Z;
    if (DEBUG) {
      trace("\tTERM<X>[%s]: %5.4f", jobname, sys->thruput);
      trace("\tTERM<R>[%s]: %5.4f", jobname, sys->response);
    }
  } else {
    sys->thruput = N / sumR;
    sys->response = N / sys->thruput;
    sys->residency = N;
    if (DEBUG) {
      trace("\t<X>[%s]: %3.4f", jobname, sys->thruput);
      trace("\t<R>[%s]: %3.4f", jobname, sys->response);
    }
  }
}

// Residence step of a model that no check refuses, without tracing: node
// block by node block, each stream's sum still taken in node order.
APPROX_INLINE void residence_steps(Work &w, double *sumR) {
  const int BLOCK = 128;  // nodes whose figures stay in the first caches
  for (int c = 0; c < w.C; c++) sumR[c] = 0.0;
  for (int k0 = 0; k0 < w.K; k0 += BLOCK) {
    int k1 = std::min(w.K, k0 + BLOCK);
    arrivals(w, k0, k1);
    for (int k = k0; k < k1; k++)
      for (int c = 0; c < w.C; c++) sumR[c] = sumR[c] + w.R[c * w.K + k];
  }
  for (int c = 0; c < w.C; c++) stream_results(c, sumR[c], nullptr);
}

// Residence step of stream c, node by node with its trace lines and
// checks, from the figures arrivals() has computed for all nodes.
void traced_residence_step(Work &w, int c, char *jobname, double *sumR,
                           double delta) {
  getjob_name(jobname, c);
  sumR[c] = 0.0;
  if (DEBUG) trace("\nStream: %s", jobname);
  int should_be_class = job[c].should_be_class;
  for (int k = 0; k < w.K; k++) {
    const NODE_TYPE &n = node[k];
    const int at = c * w.K + k;
    if (DEBUG)
      trace("Que[%s][%s]: %3.4f (D=%1.5f)", n.devname, jobname, w.q[at],
            delta);
    if (!closed_class(should_be_class)) refuse_class(should_be_class);
    if (DEBUG)
      trace("<Q>[%s][%s]: %3.4f (D=%1.5f)", n.devname, jobname, w.avq[at],
            delta);
    switch (n.sched) {
      case ISRV:
      case FCFS:
      case PSHR:
      case LCFS: break;
      default:
        typetostr(s2, n.sched);
        compose(s1, "Unknown queue type: %s", s2);
        errmsg(PNAME, s1);
    }
    sumR[c] = sumR[c] + w.R[at];
    if (DEBUG) {
      std::printf("\tTot ResTime[%s] = %3.4f\n", jobname, sumR[c]);
      std::printf("\tnode[%s].qsize[%s] = %3.4f\n", n.devname, jobname,
                  w.q[at]);
      std::printf("\tnode[%s].demand[%s] = %3.4f\n", n.devname, jobname,
                  n.demand[c]);
      std::printf("\tnode[%s].resit[%s] = %3.4f\n", n.devname, jobname,
                  w.R[at]);
    }
  }
  stream_results(c, sumR[c], jobname);
}

// New queue lengths of stream c by Little's law, with the trace lines and
// checks of the traced pass; true when one of them moved by more than the
// tolerance since the previous pass.
bool update_step(Work &w, int c, char *jobname, double &delta) {
  getjob_name(jobname, c);
  bool iterate = false;
  if (DEBUG) {
    std::fputs("\n", stdout);
    trace("Updating queues of \"%s\"", jobname);
  }
  if (!closed_class(job[c].should_be_class))
    refuse_class(job[c].should_be_class);
  const double X = job[c].term->sys->thruput;
  double *q = w.row(w.q, c);
  const double *R = w.row(w.R, c);
  for (int k = 0; k < w.K; k++) {
    double updated = X * R[k];
    delta = std::fabs(q[k] - updated);
    if (delta > tolerance) iterate = true;
    q[k] = updated;
    if (DEBUG)
      trace("Que[%s][%s]: %3.4f (D=%1.5f)", node[k].devname, jobname, q[k],
            delta);
  }
  return iterate;
}

// New queue lengths of stream c by Little's law, untraced; true when one
// of them moved by more than the tolerance since the previous pass.
APPROX_INLINE bool new_queues(Work &w, int c) {
  const double X = job[c].term->sys->thruput;
  const double tol = tolerance;
  double *__restrict q = w.row(w.q, c);
  const double *__restrict R = w.row(w.R, c);
  long moved = 0;
  for (int k = 0; k < w.K; k++) {
    const double updated = X * R[k];
    moved |= std::fabs(q[k] - updated) > tol ? 1 : 0;
    q[k] = updated;
  }
  return moved != 0;
}

// One pass of a model that no check refuses, without tracing; true when
// the last stream's queues moved.
APPROX_INLINE bool quiet_pass_body(Work &w, double *sumR) {
  residence_steps(w, sumR);
  bool iterate = false;
  for (int c = 0; c < w.C; c++) iterate = new_queues(w, c);
  return iterate;
}

// The untraced pass compiled for any x86-64 and for processors with AVX2.
// Both take the same operations in the same order (no fused multiply-add),
// so their figures are the same.
__attribute__((target("avx2"))) bool quiet_pass_avx2(Work &w, double *sumR) {
  return quiet_pass_body(w, sumR);
}

bool quiet_pass_portable(Work &w, double *sumR) {
  return quiet_pass_body(w, sumR);
}

bool quiet_pass(Work &w, double *sumR) {
  return avx2_forms() ? quiet_pass_avx2(w, sumR) : quiet_pass_portable(w, sumR);
}

// The last pass's figures into the node records.
void store_figures(Work &w) {
  for (int k = 0; k < w.K; k++) {
    NODE_TYPE &n = node[k];
    for (int c = 0; c < w.C; c++) {
      const int at = c * w.K + k;
      n.qsize[c] = w.q[at];
      n.resit[c] = w.R[at];
      n.avqsize[c] = w.avq[at];
    }
  }
}

// Every stream's queue length starts as its population spread evenly.
void split_evenly(char *jobname, double delta) {
  for (int c = 0; c < streams; c++) {
    int should_be_class = job[c].should_be_class;
    for (int k = 0; k < nodes; k++) {
      if (closed_class(should_be_class))
        node[k].qsize[c] =
            closed_population(job[c]) / static_cast<double>(nodes);
      if (DEBUG) {
        getjob_name(jobname, c);
        trace("Que[%s][%s]: %3.4f (D=%f)", node[k].devname, jobname,
              node[k].qsize[c], delta);
      }
    }
  }
}
}  // namespace

// The solver itself forms these sums from its own copy of the queues, in
// the same order (arrivals()).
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
  // Kept from solve to solve, so that a large model's working figures
  // are not fetched from the system afresh each time.
  static Work w;
  double sumR[STREAM_LIMIT];
  char jobname[NAME_LIMIT + 1] = "";
  double delta = 0.002;  // shown in trace lines until a difference exists

  iterations = 0;
  if (DEBUG) trace("\nIteration: %d", iterations);
  split_evenly(jobname, delta);
  start_work(w);

  bool iterate;
  do {
    iterations++;
    if (DEBUG) trace("\nIteration: %d", iterations);
    // Only the last stream's differences decide whether another pass runs.
    if (w.checked) {
      arrivals(w, 0, w.K);
      for (int c = 0; c < streams; c++)
        traced_residence_step(w, c, jobname, sumR, delta);
      for (int c = 0; c < streams; c++)
        iterate = update_step(w, c, jobname, delta);
    } else {
      iterate = quiet_pass(w, sumR);
    }
    if (DEBUG) trace("Update complete");
    if (iterate && iterations >= APPROX_PASS_LIMIT) {
      compose(s1, "No convergence reached after %d passes", iterations);
      errmsg(PNAME, s1);
    }
  } while (iterate);

  store_figures(w);
  if (DEBUG) debug(PNAME, "Exiting");
}
