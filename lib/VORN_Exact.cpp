// VORN_Exact.cpp - exact mean-value analysis for closed networks of up to
// three streams, over every population vector up to the full populations,
// with one process-wide plane of total queue lengths updated in place.
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "VORN_Internal.h"

namespace {
const char *const PNAME = "exact()";

// Total queue length at node k for one population vector, indexed
// [n1][n2][k].  One plane serves every count of stream 0; it grows to what
// the largest model solved so far needs and is never released.
std::vector<double> qlen;

[[noreturn]] void refuse_stream_count() {
  std::printf("Streams = %d", streams);
  const JOB_TYPE &beyond = job[EXACT_STREAM_LIMIT];
  double pop = beyond.should_be_class == TERM    ? beyond.term->pop
               : beyond.should_be_class == BATCH ? beyond.batch->pop
                                                 : 0.0;
  resets(s2);
  getjob_name(s2, EXACT_STREAM_LIMIT);
  compose(s1,
          "%d workload streams exceeds maximum of 3.\n"
          "(At workload: \"%s\" with population: %3.2f)\n",
          streams, s2, pop);
  errmsg(PNAME, s1);
}

// Stream c's population rounded up to a whole number; above the limit
// (or not a number) is fatal.
int rounded_population(int c) {
  double up = std::ceil(getjob_pop(c));
  if (!(up <= EXACT_POP_LIMIT)) {
    int shown = up < static_cast<double>(INT_MAX) ? static_cast<int>(up)
                                                   : INT_MAX;
    compose(s1, "Pop %d > allowed:\nmax1: %d\nmax2: %d\n", shown,
            EXACT_POP_LIMIT, EXACT_POP_LIMIT);
    errmsg(PNAME, s1);
  }
  return up < static_cast<double>(INT_MIN) ? INT_MIN : static_cast<int>(up);
}

void reserve_table(size_t cells) {
  if (cells <= qlen.size()) return;
  try {
    qlen.resize(cells);
  } catch (const std::bad_alloc &) {
    compose(s1, "Queue-length table allocation failed (%zu cells)", cells);
    errmsg(PNAME, s1);
  }
}
}  // namespace

void exact() {
  if (streams > EXACT_STREAM_LIMIT) refuse_stream_count();

  int pop[3] = {0, 0, 0};
  for (int c = 0; c < streams; c++) pop[c] = rounded_population(c);

  const int K = nodes;
  const size_t dim2 = pop[2] > 0 ? pop[2] + 1 : 1;
  const size_t dim1 = pop[1] > 0 ? pop[1] + 1 : 1;
  reserve_table(dim1 * dim2 * K);
  double *const table = qlen.data();
  for (int k = 0; k < K; k++) table[k] = 0.0;

  // Working copies of the per-node figures, contiguous per stream.
  static double D[3][NODE_LIMIT], R[3][NODE_LIMIT], Q[3][NODE_LIMIT];
  double Z[3] = {0.0, 0.0, 0.0};
  bool terminal[3] = {false, false, false};
  for (int c = 0; c < streams; c++) {
    terminal[c] = job[c].should_be_class == TERM;
    if (terminal[c]) Z[c] = job[c].term->think;
    for (int k = 0; k < K; k++) D[c][k] = node[k].demand[c];
  }

  double X[3] = {0, 0, 0}, response[3] = {0, 0, 0}, residency[3] = {0, 0, 0};
  bool solved[3] = {false, false, false};
  double sumR[3];

  for (int n0 = 0; n0 <= pop[0]; n0++) {
    for (int n1 = 0; n1 <= pop[1]; n1++) {
      for (int n2 = 0; n2 <= pop[2]; n2++) {
        if (n0 == 0 && n1 == 0 && n2 == 0) continue;
        const int N[3] = {n0, n1, n2};
        double *const cell = table + (n1 * dim2 + n2) * K;
        for (int c = 0; c < 3; c++) {
          sumR[c] = 0.0;
          if (N[c] == 0) continue;
          // Predecessor: one customer of stream c fewer.  Stream 0's is
          // this cell, still holding the previous layer.
          const double *q = c == 0 ? cell : c == 1 ? cell - dim2 * K : cell - K;
          for (int k = 0; k < K; k++) {
            Q[c][k] = q[k];
            R[c][k] = D[c][k] * (Q[c][k] + 1.0);
            sumR[c] = sumR[c] + R[c][k];
          }
          if (sumR[c] == 0.0) errmsg(PNAME, "sumR is zero");
          const double n = N[c];
          if (terminal[c]) {
            X[c] = n / (sumR[c] + Z[c]);
            response[c] = n / X[c] - Z[c];
            residency[c] = n - X[c] * Z[c];
          } else {
            X[c] = n / sumR[c];
            response[c] = n / X[c];
            residency[c] = n;
          }
          solved[c] = true;
        }
        for (int k = 0; k < K; k++) {
          double total = 0.0;
          for (int c = 0; c < 3; c++)
            if (N[c] != 0) total = total + X[c] * R[c][k];
          cell[k] = total;
        }
      }
    }
  }

  for (int c = 0; c < streams; c++) {
    if (!solved[c]) continue;
    SYSTAT_TYPE *sys = job[c].term->sys;
    sys->thruput = X[c];
    sys->response = response[c];
    sys->residency = residency[c];
    for (int k = 0; k < K; k++) {
      node[k].qsize[c] = Q[c][k];
      node[k].resit[c] = R[c][k];
    }
  }
}
