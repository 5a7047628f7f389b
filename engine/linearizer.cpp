// linearizer.cpp - Chandy and Neuse's Linearizer for closed classes.
// It solves the approximate-MVA core at the full population N and at
// N - e_c for every class c, and corrects Bard–Schweitzer's estimate of
// the queue a job finds on arrival with the fraction changes
//   F_jkc = Q_jk(N - e_c) / (N_j - [j = c]) - Q_jk(N) / N_j,
// taken to be the same at N and at N - e_c.  A round solves the core at
// N and at every N - e_c with the fraction changes of the round before,
// then updates them.  Where the published method makes three rounds, the
// rounds here go on until one in which every core solve stood still from
// its first pass, so that the figures are the method's fixed point within
// the tolerance as Bard–Schweitzer's are; the rounds before it solve the
// core only as near as their corrections warrant.  Near saturation the
// corrections are kept to what a network can do (DropCap below), so that
// no station passes 1 per server.  The passes reported and capped are
// those of every core solve.  Stations are treated as by Bard–Schweitzer
// (see approximate.h).
#include <algorithm>
#include <string>

#include "approximate.h"
#include "vorn_text.h"

namespace vorn::inline v2::detail {

namespace {

// F[(c * K + k) * C + j]: the fraction change of class j at station k
// when one class-c job leaves.
using FractionChanges = std::vector<double>;

// S[k * C + c] = sum over j != c of N_j F_jkc at the full populations,
// once a round: every population's corrections follow from it in C K
// steps instead of C^2 K.
void weighted_changes(const CoreNetwork &net, const FractionChanges &F,
                      const std::vector<double> &N, std::vector<double> &S) {
  const std::size_t K = net.K, C = net.C;
  for (std::size_t c = 0; c < C; c++)
    for (std::size_t k = 0; k < K; k++) {
      const double *f = &F[(c * K + k) * C];
      double sum = 0;
      for (std::size_t j = 0; j < C; j++)
        if (j != c) sum += N[j] * f[j];
      S[k * C + c] = sum;
    }
}

// What a class-c job arriving at station k finds beyond Q_k - Q_ck / n_c
// at populations n = N - e_r (r = `removed`; none when it is C): sum over
// j of (n_j - [j = c]) F_jkc, its own class's term kept at zero or more.
void arrival_corrections(const CoreNetwork &net, const FractionChanges &F,
                         const std::vector<double> &S, const std::vector<double> &n,
                         std::size_t removed, std::vector<double> &extra) {
  const std::size_t K = net.K, C = net.C;
  for (std::size_t c = 0; c < C; c++)
    for (std::size_t k = 0; k < K; k++) {
      const double *f = &F[(c * K + k) * C];
      double sum = S[k * C + c] + std::max(n[c] - 1, 0.0) * f[c];
      if (removed < C && removed != c) sum -= f[removed];
      extra[k * C + c] = sum;
    }
}

double share(double q, double n) { return n > 0 ? q / n : 0.0; }

void update_fraction_changes(const CoreNetwork &net, const CoreState &full,
                             const std::vector<CoreState> &reduced, FractionChanges &F) {
  const std::size_t K = net.K, C = net.C;
  for (std::size_t c = 0; c < C; c++) {
    if (reduced[c].n.empty()) continue;
    for (std::size_t k = 0; k < K; k++)
      for (std::size_t j = 0; j < C; j++)
        F[(c * K + k) * C + j] = share(reduced[c].Q[k * C + j], reduced[c].n[j]) -
                                 share(full.Q[k * C + j], full.n[j]);
  }
}

// The states at N - e_c; empty for a class with fewer than one job, or
// with so many that one less is the same number, whose fraction changes
// stay zero (Bard–Schweitzer's estimate).
std::vector<CoreState> reduced_states(const CoreNetwork &net, const std::vector<double> &N) {
  std::vector<CoreState> reduced(net.C);
  for (std::size_t c = 0; c < net.C; c++) {
    if (N[c] < 1 || N[c] - 1 == N[c]) continue;
    std::vector<double> n = N;
    n[c] -= 1;
    reduced[c] = initial_state(net, n);
  }
  return reduced;
}

// The fraction changes and the states at N - e_c take some 3 C^2 K
// doubles: refused over the memory budget, which Bard–Schweitzer's 2 C K
// would rarely reach.
void check_memory(const CoreNetwork &net, const Options &options) {
  const double C = static_cast<double>(net.C), K = static_cast<double>(net.K);
  const double bytes = 8 * (3 * C + 5) * C * K;
  if (bytes <= static_cast<double>(options.memory_budget)) return;
  throw Error(ErrorKind::Budget, "Linearizer needs " + message_count(bytes) + " bytes for " + std::to_string(net.C) +
              " classes at " + std::to_string(net.K) +
              " stations, more than the memory budget of " +
              message_count(static_cast<double>(options.memory_budget)) + " bytes (use APPROX)");
}

// Where one job of class c leaves, the queue at station k falls by
// d_c = Q_k - A_c - I_c, A_c the jobs a class-c arrival finds there and
// I_c its rate correction where the speed varies.  The core's
// Q_k = sum_c U_c (1 + A_c + I_c), U_c = X_c times the demand it queues
// for, gives U_k = Q_k / (1 + Q_k - dbar) with dbar the mean of the d_c
// weighted by the U_c: a station stays within 1 per server exactly when
// dbar is at most 1, as in any network.  Linearizer's fraction changes,
// taken from N - e_c to N - e_c - e_j, overstate the largest drops near
// saturation, and a core solve at N - e_c that passes 1 feeds a larger
// overstatement into the next round.  So where the drops' mean at the
// state a core solve starts from is above 1, the largest are cut to the
// level t (at least 1) at which it is 1; the arrival corrections change,
// the core's formulas and figures stay as they are.  At the fixed point
// the state is the one the cut was made at, so the station is within 1.
class DropCap {
 public:
  DropCap(std::size_t C, bool cuts) : cuts_(cuts), drop_(C), weight_(C), rate_(C, 0.0) {}

  // The corrections `extra` of a core solve at `state`, cut station by station.
  void apply(const CoreNetwork &net, const CoreState &state, std::vector<double> &extra) {
    if (!cuts_) return;
    own_shares(state, inverse_n_);
    const std::vector<double> &inverse_n = inverse_n_;
    for (std::size_t k = 0; k < net.K; k++) {
      Station s{&net.queue_demand[k * net.C], &state.Q[k * net.C], state.Qtotal[k], nullptr};
      if (!net.rates[k].empty()) {
        rate_corrections_at(net, state, inverse_n, k, rate_);
        s.rate = rate_.data();
      }
      if (passes_one(s, state.X, inverse_n, &extra[k * net.C]))
        cut(s, state.X, inverse_n, &extra[k * net.C]);
    }
  }

 private:
  // A station as the cut reads it: its queue demands, queue lengths and
  // their sum, and the rate corrections where its speed varies.
  struct Station {
    const double *D, *Q;
    double Qk;
    const double *rate;
  };

  static double drop(const Station &s, const std::vector<double> &inverse_n,
                     const double *extra, std::size_t c) {
    const double rate = s.rate ? s.rate[c] : 0.0;
    return s.Qk - (queue_found(s.Qk, s.Q[c], inverse_n[c], extra[c]) + rate);
  }

  // Whether the drops' mean is above 1: sum_c U_c (d_c - 1) > 0, a class
  // that does not queue there adding nothing.  Four partial sums, so that
  // the additions need not wait on each other: this runs once for every
  // station in every core solve.
  static bool passes_one(const Station &s, const std::vector<double> &X,
                         const std::vector<double> &inverse_n, const double *extra) {
    double excess[4] = {0, 0, 0, 0};
    const std::size_t C = X.size();
    std::size_t c = 0;
    for (; c + 4 <= C; c += 4)
      for (std::size_t i = 0; i < 4; i++)
        excess[i] += X[c + i] * s.D[c + i] * (drop(s, inverse_n, extra, c + i) - 1);
    for (; c < C; c++) excess[0] += X[c] * s.D[c] * (drop(s, inverse_n, extra, c) - 1);
    return (excess[0] + excess[1]) + (excess[2] + excess[3]) > 0;
  }

  // Cuts the drops above the level t at which sum_c U_c min(d_c, t) =
  // sum_c U_c, found with the drops in falling order, each in turn cut
  // with those before it.
  void cut(const Station &s, const std::vector<double> &X, const std::vector<double> &inverse_n,
           double *extra) {
    double busy = 0, weighted = 0;
    order_.clear();
    for (std::size_t c = 0; c < X.size(); c++) {
      weight_[c] = X[c] * s.D[c];
      if (!(weight_[c] > 0)) continue;
      drop_[c] = drop(s, inverse_n, extra, c);
      busy += weight_[c];
      weighted += weight_[c] * drop_[c];
      order_.push_back(c);
    }
    std::sort(order_.begin(), order_.end(),
              [&](std::size_t a, std::size_t b) { return drop_[a] > drop_[b]; });
    double cut_weight = 0, t = 0;
    for (std::size_t i = 0; i < order_.size(); i++) {
      const std::size_t c = order_[i];
      cut_weight += weight_[c];
      weighted -= weight_[c] * drop_[c];
      t = (busy - weighted) / cut_weight;
      if (i + 1 == order_.size() || t >= drop_[order_[i + 1]]) break;
    }
    for (std::size_t c : order_)
      if (drop_[c] > t) extra[c] = s.Q[c] * inverse_n[c] - (s.rate ? s.rate[c] : 0.0) - t;
  }

  bool cuts_;
  std::vector<double> inverse_n_, drop_, weight_, rate_;
  std::vector<std::size_t> order_;
};

// What a round of core solves did: the change of the queue lengths at N
// from the round before, and whether every core solve stood still from
// its first pass (then the whole system did, fraction changes included).
struct Round {
  Change at_full;
  bool settled = true;
  double reached = 0;  // the largest change of the last pass of any core solve
};

// One core solve within a round at `tolerance`, noted in the round.
void solve_in_round(const CoreNetwork &net, const std::vector<double> &extra, CoreState &state,
                    PassBudget &budget, double tolerance, Round &round) {
  const long before = budget.made;
  const double reached = iterate_core(net, &extra, state, budget, tolerance);
  if (budget.made - before > 1) round.settled = false;
  round.reached = std::max(round.reached, reached);
}

// The core at N and then at every N - e_c with the fraction changes of the
// round before, and the fraction changes they give.
Round solve_round(const CoreNetwork &net, FractionChanges &F, CoreState &full,
                  std::vector<CoreState> &reduced, PassBudget &budget, double tolerance) {
  std::vector<double> extra(net.K * net.C), S(net.K * net.C);
  DropCap cap(net.C, !net.model->linearizer_drops_uncut);
  Round round;
  const CoreState before = full;
  weighted_changes(net, F, full.n, S);
  arrival_corrections(net, F, S, full.n, net.C, extra);
  cap.apply(net, full, extra);
  solve_in_round(net, extra, full, budget, tolerance, round);
  round.at_full = largest_change(net, full, before);
  for (std::size_t r = 0; r < net.C; r++) {
    if (reduced[r].n.empty()) continue;
    arrival_corrections(net, F, S, reduced[r].n, r, extra);
    cap.apply(net, reduced[r], extra);
    solve_in_round(net, extra, reduced[r], budget, tolerance, round);
  }
  update_fraction_changes(net, full, reduced, F);
  return round;
}

// The core solves of a round need be no nearer their fixed points than a
// tenth of what the last round still moved; a solve within 1e-10 while
// the corrections move by 1e-3 is wasted, and each starts where the
// round before left it.
double inner_tolerance(double tolerance, const Change &last_round) {
  return std::max(tolerance, 0.1 * last_round.change);
}

}  // namespace

Result solve_linearizer(const Dense &m, const Options &options) {
  CoreNetwork net = core_network(m, "Linearizer");
  PassBudget budget = pass_budget(net, options);
  check_memory(net, options);
  CoreState full = initial_state(net, m.population);
  std::vector<CoreState> reduced = reduced_states(net, m.population);
  FractionChanges F(net.C * net.K * net.C, 0.0);
  double tolerance = inner_tolerance(budget.tolerance, Change{1e-2});
  for (long rounds = 1;; rounds++) {
    const Round round = solve_round(net, F, full, reduced, budget, tolerance);
    // The first round's corrections are zero, not made from any state
    // (its first pass, from no throughput, never stands still below a
    // tolerance of 1 either).
    if (rounds > 1 && round.settled && tolerance == budget.tolerance) {
      Result r = finish(net, full, Method::Linearizer, budget.made, round.reached);
      r.outer_iterations = rounds;
      return r;
    }
    budget.moving = round.at_full;
    tolerance = inner_tolerance(budget.tolerance, round.at_full);
  }
}

}  // namespace vorn::v2::detail
