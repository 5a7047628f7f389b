// VORN_Exact.cpp - exact mean-value analysis for closed networks of up to
// three streams, over every population vector up to the full populations,
// with one process-wide plane of total queue lengths updated in place.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

[[noreturn]] void refuse_table(size_t cells) {
  compose(s1, "Queue-length table allocation failed (%zu cells)", cells);
  errmsg(PNAME, s1);
}

// Bytes the table may take: VORN_EXACT_MEMORY when set and not empty, else
// 1 GiB.  A value that is not a whole number of bytes is fatal, so that a
// mistyped limit is not taken for another one.
size_t table_budget() {
  const char *text = std::getenv("VORN_EXACT_MEMORY");
  if (text == nullptr || *text == '\0') return size_t{1} << 30;
  errno = 0;
  char *end = nullptr;
  unsigned long long bytes = std::strtoull(text, &end, 10);
  if (!std::isdigit(static_cast<unsigned char>(*text)) || *end != '\0' ||
      errno == ERANGE || bytes > SIZE_MAX) {
    compose(s1, "VORN_EXACT_MEMORY=\"%s\" is not a number of bytes", text);
    errmsg(PNAME, s1);
  }
  return static_cast<size_t>(bytes);
}

// A table beyond the budget is refused before any of it is allocated,
// whatever earlier solves left allocated.
void refuse_over_budget(size_t cells) {
  if (cells > table_budget() / sizeof(double)) refuse_table(cells);
}

void reserve_table(size_t cells) {
  refuse_over_budget(cells);
  if (cells <= qlen.size()) return;
  try {
    qlen.resize(cells);
  } catch (const std::bad_alloc &) {
    refuse_table(cells);
  }
}

// Working figures of one solve, per stream contiguous over the nodes.  A
// stream that takes no part in a vector keeps its figures of the last
// vector it did take part in.
struct Work {
  int K;                    // nodes
  double D[3][NODE_LIMIT];  // demand per stream and node
  double R[3][NODE_LIMIT];  // residence time per stream and node
  bool terminal[3];         // TERM, else BATCH
  double Z[3];              // think time (terminals)
  double X[3];              // throughput
  double response[3];       // response time
  double residency[3];      // customers in the network
};

// Throughput, response time and residency of stream c with n customers
// whose residence times add up to sumR.
inline void stream_results(Work &w, int c, double n, double sumR) {
  if (sumR == 0.0) errmsg(PNAME, "sumR is zero");
  if (w.terminal[c]) {
    w.X[c] = n / (sumR + w.Z[c]);
    w.response[c] = n / w.X[c] - w.Z[c];
    w.residency[c] = n - w.X[c] * w.Z[c];
  } else {
    w.X[c] = n / sumR;
    w.response[c] = n / w.X[c];
    w.residency[c] = n;
  }
}

// Residence times of the streams S0, S1, S2 at one vector, each from the
// total queue lengths q0, q1, q2 that its arriving customer sees, and
// their sums over the nodes.  One pass serves all streams so that their
// sums, each still taken in node order, run side by side.
template <bool S0, bool S1, bool S2>
inline void residence_pass(Work &w, const double *q0, const double *q1,
                           const double *q2, double sumR[3]) {
  double sum0 = 0.0, sum1 = 0.0, sum2 = 0.0;
  for (int k = 0; k < w.K; k++) {
    if (S0) {
      w.R[0][k] = w.D[0][k] * (q0[k] + 1.0);
      sum0 = sum0 + w.R[0][k];
    }
    if (S1) {
      w.R[1][k] = w.D[1][k] * (q1[k] + 1.0);
      sum1 = sum1 + w.R[1][k];
    }
    if (S2) {
      w.R[2][k] = w.D[2][k] * (q2[k] + 1.0);
      sum2 = sum2 + w.R[2][k];
    }
  }
  sumR[0] = sum0;
  sumR[1] = sum1;
  sumR[2] = sum2;
}

// Stores the total queue lengths of a vector with the streams S0, S1, S2
// into cell.  With NEXT, the same pass is also the residence pass of the
// vector with one customer of stream 2 more, whose streams 0 and 1 see
// next0 and next1 and whose stream 2 sees the totals just stored.  Each
// vector of a row waits for the one before it through stream 2; taking
// its totals straight from this pass, not back from the table, keeps that
// wait short.
template <bool S0, bool S1, bool S2, bool NEXT>
inline void queue_pass(Work &w, double *cell, const double *next0,
                       const double *next1, double sumR[3]) {
  const double X0 = w.X[0], X1 = w.X[1], X2 = w.X[2];
  double sum0 = 0.0, sum1 = 0.0, sum2 = 0.0;
  for (int k = 0; k < w.K; k++) {
    double total = 0.0;
    if (S0) total = total + X0 * w.R[0][k];
    if (S1) total = total + X1 * w.R[1][k];
    if (S2) total = total + X2 * w.R[2][k];
    cell[k] = total;
    if (NEXT) {
      if (S0) {
        w.R[0][k] = w.D[0][k] * (next0[k] + 1.0);
        sum0 = sum0 + w.R[0][k];
      }
      if (S1) {
        w.R[1][k] = w.D[1][k] * (next1[k] + 1.0);
        sum1 = sum1 + w.R[1][k];
      }
      w.R[2][k] = w.D[2][k] * (total + 1.0);
      sum2 = sum2 + w.R[2][k];
    }
  }
  if (NEXT) {
    sumR[0] = sum0;
    sumR[1] = sum1;
    sumR[2] = sum2;
  }
}

// Results of the streams S0, S1, S2 at the vector N.
template <bool S0, bool S1, bool S2>
inline void all_results(Work &w, const int N[3], const double sumR[3]) {
  if (S0) stream_results(w, 0, N[0], sumR[0]);
  if (S1) stream_results(w, 1, N[1], sumR[1]);
  if (S2) stream_results(w, 2, N[2], sumR[2]);
}

// One row of a layer: the vectors (n0, n1, n2) for n2 = 0 to last, with
// cell at (n1, 0).  Stream 0's predecessor is the cell itself, still
// holding the previous layer; stream 1's is the cell one row back, already
// rewritten in this layer; stream 2's is the cell just written.
template <bool S0, bool S1>
void solve_row(Work &w, double *cell, size_t row, int n0, int n1, int last) {
  const int K = w.K;
  auto row_back = [row](const double *at) { return S1 ? at - row : nullptr; };
  int N[3] = {n0, n1, 0};
  double sumR[3];
  if (S0 || S1) {
    residence_pass<S0, S1, false>(w, cell, row_back(cell), nullptr, sumR);
    all_results<S0, S1, false>(w, N, sumR);
    if (last == 0) {
      queue_pass<S0, S1, false, false>(w, cell, nullptr, nullptr, sumR);
      return;
    }
    queue_pass<S0, S1, false, true>(w, cell, cell + K, row_back(cell + K),
                                    sumR);
  } else {
    // (0, 0, 0) is the empty network: its cell was cleared, not solved.
    if (last == 0) return;
    residence_pass<false, false, true>(w, nullptr, nullptr, cell, sumR);
  }
  for (N[2] = 1; N[2] < last; N[2]++) {
    cell += K;
    all_results<S0, S1, true>(w, N, sumR);
    queue_pass<S0, S1, true, true>(w, cell, cell + K, row_back(cell + K),
                                   sumR);
  }
  cell += K;
  all_results<S0, S1, true>(w, N, sumR);
  queue_pass<S0, S1, true, false>(w, cell, nullptr, nullptr, sumR);
}
}  // namespace

void vorn_internal::exact() {
  if (streams > EXACT_STREAM_LIMIT) refuse_stream_count();

  int pop[3] = {0, 0, 0};
  for (int c = 0; c < streams; c++) pop[c] = rounded_population(c);
  if (pop[0] < 0 || pop[1] < 0 || pop[2] < 0) return;  // no vector to solve

  const int K = nodes;
  const size_t row = static_cast<size_t>(pop[2] + 1) * K;
  reserve_table((pop[1] + 1) * row);
  double *const table = qlen.data();
  for (int k = 0; k < K; k++) table[k] = 0.0;

  static Work w;  // tens of kilobytes: not for the stack
  w.K = K;
  for (int c = 0; c < 3; c++) {
    w.terminal[c] = c < streams && job[c].should_be_class == TERM;
    w.Z[c] = w.terminal[c] ? job[c].term->think : 0.0;
    for (int k = 0; k < K; k++)
      w.D[c][k] = c < streams ? node[k].demand[c] : 0.0;
  }

  // Layer by layer; the empty vector (0, 0, 0) is skipped.
  for (int n0 = 0; n0 <= pop[0]; n0++) {
    // The full vector overwrites the cell that holds stream 0's
    // predecessor; hand that one back before the last layer starts.
    if (n0 == pop[0] && n0 > 0) {
      const double *q = table + pop[1] * row + pop[2] * K;
      for (int k = 0; k < K; k++) node[k].qsize[0] = q[k];
    }
    for (int n1 = 0; n1 <= pop[1]; n1++) {
      double *const cell = table + n1 * row;
      if (n0 > 0 && n1 > 0)
        solve_row<true, true>(w, cell, row, n0, n1, pop[2]);
      else if (n0 > 0)
        solve_row<true, false>(w, cell, row, n0, n1, pop[2]);
      else if (n1 > 0)
        solve_row<false, true>(w, cell, row, n0, n1, pop[2]);
      else
        solve_row<false, false>(w, cell, row, n0, n1, pop[2]);
    }
  }

  // The other predecessors of the full vector are still in the table.
  if (pop[1] > 0) {
    const double *q = table + (pop[1] - 1) * row + pop[2] * K;
    for (int k = 0; k < K; k++) node[k].qsize[1] = q[k];
  }
  if (pop[2] > 0) {
    const double *q = table + pop[1] * row + (pop[2] - 1) * K;
    for (int k = 0; k < K; k++) node[k].qsize[2] = q[k];
  }

  for (int c = 0; c < streams; c++) {
    if (pop[c] == 0) continue;  // took no part in any vector
    SYSTAT_TYPE *sys = job[c].term->sys;
    sys->thruput = w.X[c];
    sys->response = w.response[c];
    sys->residency = w.residency[c];
    for (int k = 0; k < K; k++) node[k].resit[c] = w.R[c][k];
  }
}
