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

// The model as one solve reads it, per stream contiguous over the nodes.
struct Model {
  int K;                    // nodes
  double D[3][NODE_LIMIT];  // demand per stream and node
  bool terminal[3];         // TERM, else BATCH
  double Z[3];              // think time (terminals)
};

// Figures of the vector a row solver is at.  A stream that takes no part
// in a vector keeps its figures of the last vector it did take part in.
struct Lane {
  double R[3][NODE_LIMIT];  // residence time per stream and node
  double sumR[3];           // their sums over the nodes
  double X[3];              // throughput
};

// Helpers of the solve are forced inline so that each compiled form of
// the solve (see solve_layers) holds its own copy of them.
#define EXACT_INLINE inline __attribute__((always_inline))

// Throughput of stream c with n customers.  Response time and residency
// follow from the last throughput alone, once the solve is done.
EXACT_INLINE void throughput(const Model &m, Lane &l, int c, double n) {
  if (l.sumR[c] == 0.0) errmsg(PNAME, "sumR is zero");
  l.X[c] = m.terminal[c] ? n / (l.sumR[c] + m.Z[c]) : n / l.sumR[c];
}

// Residence times of the streams S0, S1, S2 at one vector, each from the
// total queue lengths q0, q1, q2 that its arriving customer sees, and
// their sums over the nodes.  One pass serves all streams so that their
// sums, each still taken in node order, run side by side.
template <bool S0, bool S1, bool S2>
EXACT_INLINE void residence_pass(const Model &m, Lane &l, const double *q0,
                                 const double *q1, const double *q2) {
  double sum0 = 0.0, sum1 = 0.0, sum2 = 0.0;
  for (int k = 0; k < m.K; k++) {
    if (S0) {
      l.R[0][k] = m.D[0][k] * (q0[k] + 1.0);
      sum0 = sum0 + l.R[0][k];
    }
    if (S1) {
      l.R[1][k] = m.D[1][k] * (q1[k] + 1.0);
      sum1 = sum1 + l.R[1][k];
    }
    if (S2) {
      l.R[2][k] = m.D[2][k] * (q2[k] + 1.0);
      sum2 = sum2 + l.R[2][k];
    }
  }
  l.sumR[0] = sum0;
  l.sumR[1] = sum1;
  l.sumR[2] = sum2;
}

// Stores the total queue lengths of a vector with the streams S0, S1, S2
// into cell.  With NEXT, the same pass is also the residence pass of the
// vector with one customer of stream 2 more, whose streams 0 and 1 see
// next0 and next1 and whose stream 2 sees the totals just stored.  Each
// vector of a row waits for the one before it through stream 2; taking
// its totals straight from this pass, not back from the table, keeps that
// wait short.
template <bool S0, bool S1, bool S2, bool NEXT>
EXACT_INLINE void queue_pass(const Model &m, Lane &l, double *cell,
                             const double *next0, const double *next1) {
  const double X0 = l.X[0], X1 = l.X[1], X2 = l.X[2];
  double sum0 = 0.0, sum1 = 0.0, sum2 = 0.0;
#pragma GCC unroll 2
  for (int k = 0; k < m.K; k++) {
    double total = 0.0;
    if (S0) total = total + X0 * l.R[0][k];
    if (S1) total = total + X1 * l.R[1][k];
    if (S2) total = total + X2 * l.R[2][k];
    cell[k] = total;
    if (NEXT) {
      if (S0) {
        l.R[0][k] = m.D[0][k] * (next0[k] + 1.0);
        sum0 = sum0 + l.R[0][k];
      }
      if (S1) {
        l.R[1][k] = m.D[1][k] * (next1[k] + 1.0);
        sum1 = sum1 + l.R[1][k];
      }
      l.R[2][k] = m.D[2][k] * (total + 1.0);
      sum2 = sum2 + l.R[2][k];
    }
  }
  if (NEXT) {
    l.sumR[0] = sum0;
    l.sumR[1] = sum1;
    l.sumR[2] = sum2;
  }
}

// Throughputs of the streams S0, S1, S2 at the vector N.
template <bool S0, bool S1, bool S2>
EXACT_INLINE void throughputs(const Model &m, Lane &l, const int N[3]) {
  if (S0) throughput(m, l, 0, N[0]);
  if (S1) throughput(m, l, 1, N[1]);
  if (S2) throughput(m, l, 2, N[2]);
}

// One row of a layer, the vectors (n0, n1, n2) for n2 = 0 to last, solved
// one vector a step.  Stream 0's predecessor is the vector's own cell,
// still holding the previous layer; stream 1's is the cell one row back,
// already rewritten in this layer; stream 2's is the cell just written.
template <bool S0, bool S1>
struct RowSolver {
  const Model &m;
  Lane &l;
  double *cell;  // the row's first cell, (n1, 0)
  size_t row;    // cells from one row to the next
  int N[3];
  int last;
  int at = 0;  // the vector whose residence times the lane holds

  const double *back(const double *c) const { return S1 ? c - row : nullptr; }
  bool done() const { return at > last; }

  // Residence times of the row's first vector.  (0, 0, 0) is the empty
  // network: its cell was cleared, not solved, so that row starts at 1.
  EXACT_INLINE void begin() {
    if (S0 || S1) {
      residence_pass<S0, S1, false>(m, l, cell, back(cell), nullptr);
    } else {
      at = 1;
      if (!done()) residence_pass<false, false, true>(m, l, nullptr, nullptr,
                                                      cell);
    }
  }

  // Throughputs and queue totals of the vector at hand, and the residence
  // times of the next one.
  EXACT_INLINE void step() {
    N[2] = at;
    double *here = cell + static_cast<size_t>(at) * m.K;
    if (at == 0)
      finish<false>(here);
    else
      finish<true>(here);
    at++;
  }

  template <bool S2>
  EXACT_INLINE void finish(double *here) {
    throughputs<S0, S1, S2>(m, l, N);
    if (at < last)
      queue_pass<S0, S1, S2, true>(m, l, here, here + m.K, back(here + m.K));
    else
      queue_pass<S0, S1, S2, false>(m, l, here, nullptr, nullptr);
  }
};

// Rows n1 and n1 + 1 of a layer, the second one vector behind the first:
// each of its vectors needs the first row's cell of the same n2 and the
// next.  The two rows' vectors do not wait for each other, so their work
// overlaps.
template <bool S0, bool S1>
EXACT_INLINE void solve_pair(const Model &m, Lane &a, Lane &b, double *cell,
                             size_t row, int n0, int n1, int last) {
  RowSolver<S0, S1> first{m, a, cell, row, {n0, n1, 0}, last};
  RowSolver<S0, true> second{m, b, cell + row, row, {n0, n1 + 1, 0}, last};
  first.begin();
  if (!first.done()) first.step();
  second.begin();
  while (!first.done()) {
    first.step();
    second.step();
  }
  while (!second.done()) second.step();
}

template <bool S0, bool S1>
EXACT_INLINE void solve_row(const Model &m, Lane &l, double *cell, size_t row,
                            int n0, int n1, int last) {
  RowSolver<S0, S1> solver{m, l, cell, row, {n0, n1, 0}, last};
  solver.begin();
  while (!solver.done()) solver.step();
}

// Rows n1 (and n1 + 1 when `pair`) of layer n0.
template <bool S0>
EXACT_INLINE void solve_rows(const Model &m, Lane lanes[2], double *cell,
                             size_t row, int n0, int n1, int last, bool pair) {
  if (n1 == 0 && pair)
    solve_pair<S0, false>(m, lanes[0], lanes[1], cell, row, n0, n1, last);
  else if (n1 == 0)
    solve_row<S0, false>(m, lanes[0], cell, row, n0, n1, last);
  else if (pair)
    solve_pair<S0, true>(m, lanes[0], lanes[1], cell, row, n0, n1, last);
  else
    solve_row<S0, true>(m, lanes[0], cell, row, n0, n1, last);
}

// Every vector, layer by layer, rows in pairs; the empty vector is
// skipped.  Returns the lane that solved the full vector.
EXACT_INLINE Lane *solve_layers_body(const Model &m, Lane lanes[2],
                                     double *table, const int pop[3]) {
  const int K = m.K;
  const size_t row = static_cast<size_t>(pop[2] + 1) * K;
  for (int n0 = 0; n0 <= pop[0]; n0++) {
    // The full vector overwrites the cell that holds stream 0's
    // predecessor; hand that one back before the last layer starts.
    if (n0 == pop[0] && n0 > 0) {
      const double *q = table + pop[1] * row + pop[2] * K;
      for (int k = 0; k < K; k++) node[k].qsize[0] = q[k];
    }
    for (int n1 = 0; n1 <= pop[1]; n1 += 2) {
      double *const cell = table + n1 * row;
      bool pair = n1 < pop[1];
      if (n0 > 0)
        solve_rows<true>(m, lanes, cell, row, n0, n1, pop[2], pair);
      else
        solve_rows<false>(m, lanes, cell, row, n0, n1, pop[2], pair);
    }
  }
  return pop[1] % 2 == 1 ? &lanes[1] : &lanes[0];
}

// The solve compiled twice: for any x86-64 and for processors with AVX2,
// chosen when first needed.  Both forms take the same operations in the
// same order (no fused multiply-add), so their figures are the same.
__attribute__((target("avx2"))) Lane *solve_layers_avx2(const Model &m,
                                                        Lane lanes[2],
                                                        double *table,
                                                        const int pop[3]) {
  return solve_layers_body(m, lanes, table, pop);
}

Lane *solve_layers_portable(const Model &m, Lane lanes[2], double *table,
                            const int pop[3]) {
  return solve_layers_body(m, lanes, table, pop);
}

Lane *solve_layers(const Model &m, Lane lanes[2], double *table,
                   const int pop[3]) {
  return avx2_forms() ? solve_layers_avx2(m, lanes, table, pop)
                      : solve_layers_portable(m, lanes, table, pop);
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

  static Model m;  // tens of kilobytes each: not for the stack
  static Lane lanes[2];
  m.K = K;
  for (int c = 0; c < 3; c++) {
    m.terminal[c] = c < streams && job[c].should_be_class == TERM;
    m.Z[c] = m.terminal[c] ? job[c].term->think : 0.0;
    for (int k = 0; k < K; k++)
      m.D[c][k] = c < streams ? node[k].demand[c] : 0.0;
  }
  const Lane &full = *solve_layers(m, lanes, table, pop);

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
    const double n = pop[c], X = full.X[c];
    sys->thruput = X;
    if (m.terminal[c]) {
      sys->response = n / X - m.Z[c];
      sys->residency = n - X * m.Z[c];
    } else {
      sys->response = n / X;
      sys->residency = n;
    }
    for (int k = 0; k < K; k++) node[k].resit[c] = full.R[c][k];
  }
}
