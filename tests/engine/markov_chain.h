// markov_chain.h - the exact solution of a small network's continuous-time
// Markov chain, to judge the priority approximations by: exponential
// service; queueing stations shared as under processor sharing (the
// product-form station the engine's queue formula is exact for), delays,
// preemptive-resume stations (the highest level present is served, its
// jobs sharing the server) and head-of-line ones (the job in service is
// part of the state; at a completion the next is drawn from the highest
// level waiting, in proportion to the jobs of each class there).  A class
// that visits each of its stations once goes round them in station order
// (an open job leaves after the last); otherwise a job of class c leaving a
// station goes to station j with probability V(j, c) / sum of its visits,
// and an open job arrives the same way and leaves with probability 1 / sum
// of its visits.  Open arrivals are refused while `open_cap` jobs of the
// class are present (a truncation).  The balance
// equations are solved by Gaussian elimination with partial pivoting, in
// double: a few thousand states at most.  Test and benchmark code only.
#ifndef VORN_TESTS_MARKOV_CHAIN_H
#define VORN_TESTS_MARKOV_CHAIN_H

#include <cmath>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "vorn_engine.h"

namespace markov {

struct Solution {
  std::vector<double> X;  // [c] jobs per time unit, per job (visits counted as in the engine)
  vorn::Table Q, R, U;    // classes × stations
  std::size_t states = 0;
};

class Chain {
 public:
  Chain(const vorn::Model &model, int open_cap) : m_(model), cap_(open_cap) {
    K_ = m_.station_count();
    C_ = m_.class_count();
    for (std::size_t c = 0; c < C_; c++) {
      double total = 0;
      for (std::size_t k = 0; k < K_; k++) total += m_.visits(k, c) * (m_.demand(k, c) > 0);
      visit_sum_.push_back(total);
      const vorn::Class &cls = m_.classes()[c];
      if (cls.kind == vorn::ClassKind::Closed && cls.think_time > 0)
        throw std::invalid_argument("markov chain: think times are not modelled");
      if (cls.kind == vorn::ClassKind::Open && total < 1)
        throw std::invalid_argument("markov chain: an open class needs visits summing to 1 or more");
    }
    set_routes();
  }

  Solution solve() {
    enumerate();
    std::vector<double> p = stationary();
    return figures(p);
  }

 private:
  // Where a job of class c goes on leaving station `from` (K: on arriving
  // from outside) to station `to` (K: out of the network).  With one visit
  // to each station it visits, a fixed round through them in station order
  // (an open job leaves after the last); otherwise station j with
  // probability V(j, c) / the sum of its visits, and an open job leaves with
  // probability 1 / that sum.
  void set_routes() {
    route_.assign(C_ * (K_ + 1) * (K_ + 1), 0.0);
    for (std::size_t c = 0; c < C_; c++) {
      std::vector<std::size_t> round;
      bool ones = true;
      for (std::size_t k = 0; k < K_; k++)
        if (visits(k, c)) round.push_back(k), ones = ones && m_.visits(k, c) == 1;
      if (round.empty()) continue;
      if (ones) {
        for (std::size_t i = 0; i < round.size(); i++) {
          const bool last = i + 1 == round.size();
          route_at(c, round[i], last && open(c) ? K_ : round[last ? 0 : i + 1]) = 1;
        }
        if (open(c)) route_at(c, K_, round[0]) = 1;
        continue;
      }
      const double total = visit_sum_[c];
      for (std::size_t from = 0; from <= K_; from++) {
        if (from < K_ && !visits(from, c)) continue;
        const bool arriving = from == K_;
        if (arriving && !open(c)) continue;
        const double stay = open(c) && !arriving ? 1 - 1 / total : 1;
        if (open(c) && !arriving) route_at(c, from, K_) = 1 / total;
        for (std::size_t j : round) route_at(c, from, j) = stay * m_.visits(j, c) / total;
      }
    }
  }
  double &route_at(std::size_t c, std::size_t from, std::size_t to) {
    return route_[(c * (K_ + 1) + from) * (K_ + 1) + to];
  }
  double route(std::size_t c, std::size_t from, std::size_t to) const {
    return route_[(c * (K_ + 1) + from) * (K_ + 1) + to];
  }

  // A state: counts [k * C + c], then per station the class in service at a
  // head-of-line station (C when empty, and at every other kind).
  using State = std::vector<int>;

  int &count(State &s, std::size_t k, std::size_t c) const { return s[k * C_ + c]; }
  int count(const State &s, std::size_t k, std::size_t c) const { return s[k * C_ + c]; }
  int &serving(State &s, std::size_t k) const { return s[K_ * C_ + k]; }
  int serving(const State &s, std::size_t k) const { return s[K_ * C_ + k]; }
  vorn::StationKind kind(std::size_t k) const { return m_.stations()[k].kind; }
  bool visits(std::size_t k, std::size_t c) const { return m_.demand(k, c) > 0; }
  double service(std::size_t k, std::size_t c) const { return m_.service_time(k, c); }
  bool open(std::size_t c) const { return m_.classes()[c].kind == vorn::ClassKind::Open; }
  int priority(std::size_t c) const { return m_.classes()[c].priority; }

  int class_total(const State &s, std::size_t c) const {
    int n = 0;
    for (std::size_t k = 0; k < K_; k++) n += count(s, k, c);
    return n;
  }

  // Every placement of each class's jobs, then every choice of the job in
  // service at the head-of-line stations.
  void enumerate() {
    State empty(K_ * C_ + K_, 0);
    for (std::size_t k = 0; k < K_; k++) serving(empty, k) = static_cast<int>(C_);
    std::vector<State> partial{empty};
    for (std::size_t c = 0; c < C_; c++) {
      std::vector<State> next;
      const int most = open(c) ? cap_ : static_cast<int>(m_.classes()[c].population);
      for (State s : partial) place(s, c, 0, open(c) ? -1 : most, most, next);
      partial = std::move(next);
    }
    for (std::size_t k = 0; k < K_; k++) {
      if (kind(k) != vorn::StationKind::HeadOfLine) continue;
      std::vector<State> next;
      for (State s : partial) {
        bool empty = true;
        for (std::size_t c = 0; c < C_; c++)
          if (count(s, k, c) > 0) {
            empty = false;
            serving(s, k) = static_cast<int>(c);
            next.push_back(s);
          }
        if (empty) {
          serving(s, k) = static_cast<int>(C_);
          next.push_back(s);
        }
      }
      partial = std::move(next);
    }
    states_ = std::move(partial);
    for (std::size_t i = 0; i < states_.size(); i++) index_[states_[i]] = i;
  }

  // Places class c's jobs on stations k, k+1, ...: exactly `exact` in all
  // (closed), or any number up to `most` (open, exact < 0).
  void place(State &s, std::size_t c, std::size_t k, int exact, int most,
             std::vector<State> &out) const {
    if (k == K_) {
      if (exact <= 0) out.push_back(s);
      return;
    }
    if (!visits(k, c)) {
      place(s, c, k + 1, exact, most, out);
      return;
    }
    const int top = exact >= 0 ? exact : most;
    for (int n = 0; n <= top; n++) {
      count(s, k, c) = n;
      place(s, c, k + 1, exact >= 0 ? exact - n : -1, exact >= 0 ? most : most - n, out);
    }
    count(s, k, c) = 0;
  }

  // The rate at which class c completes service at station k in state s.
  double completion_rate(const State &s, std::size_t k, std::size_t c) const {
    const int n = count(s, k, c);
    if (n == 0) return 0;
    const double mu = 1 / service(k, c);
    int all = 0, top_level = 0, top = 0;
    bool any = false;
    for (std::size_t i = 0; i < C_; i++) {
      if (count(s, k, i) == 0) continue;
      all += count(s, k, i);
      if (!any || priority(i) > top) top = priority(i), any = true;
    }
    for (std::size_t i = 0; i < C_; i++)
      if (count(s, k, i) > 0 && priority(i) == top) top_level += count(s, k, i);
    switch (kind(k)) {
      case vorn::StationKind::Delay:
        return n * mu;
      case vorn::StationKind::PreemptiveResume:
        return priority(c) == top ? mu * n / top_level : 0;
      case vorn::StationKind::HeadOfLine:
        return serving(s, k) == static_cast<int>(c) ? mu : 0;
      case vorn::StationKind::Queue:
        return mu * n / all;
      default:
        throw std::invalid_argument("markov chain: station kind not modelled");
    }
  }

  // Probabilities of the states after a job of class c leaves station k.
  void leave(const State &s, std::size_t k, std::size_t c, double rate,
             std::vector<std::pair<State, double>> &out) const {
    State t = s;
    count(t, k, c)--;
    if (kind(k) != vorn::StationKind::HeadOfLine) {
      out.push_back({t, rate});
      return;
    }
    int top = 0, level_jobs = 0;
    bool any = false;
    for (std::size_t i = 0; i < C_; i++)
      if (count(t, k, i) > 0 && (!any || priority(i) > top)) top = priority(i), any = true;
    if (!any) {
      serving(t, k) = static_cast<int>(C_);
      out.push_back({t, rate});
      return;
    }
    for (std::size_t i = 0; i < C_; i++)
      if (count(t, k, i) > 0 && priority(i) == top) level_jobs += count(t, k, i);
    for (std::size_t i = 0; i < C_; i++) {
      if (count(t, k, i) == 0 || priority(i) != top) continue;
      State u = t;
      serving(u, k) = static_cast<int>(i);
      out.push_back({u, rate * count(t, k, i) / level_jobs});
    }
  }

  void arrive(State &s, std::size_t j, std::size_t c) const {
    if (kind(j) == vorn::StationKind::HeadOfLine && serving(s, j) == static_cast<int>(C_))
      serving(s, j) = static_cast<int>(c);
    count(s, j, c)++;
  }

  // Every transition out of state s: (target, rate).
  std::vector<std::pair<State, double>> transitions(const State &s) const {
    std::vector<std::pair<State, double>> out;
    for (std::size_t c = 0; c < C_; c++) {
      if (open(c) && class_total(s, c) < cap_)
        for (std::size_t j = 0; j < K_; j++) {
          if (route(c, K_, j) <= 0) continue;
          State t = s;
          arrive(t, j, c);
          out.push_back({t, m_.classes()[c].arrival_rate * route(c, K_, j)});
        }
      for (std::size_t k = 0; k < K_; k++) {
        const double rate = completion_rate(s, k, c);
        if (rate <= 0) continue;
        std::vector<std::pair<State, double>> left;
        leave(s, k, c, rate, left);
        for (auto &[t, r] : left)
          for (std::size_t j = 0; j <= K_; j++) {
            const double p = route(c, k, j);
            if (p <= 0) continue;
            State u = t;
            if (j < K_) arrive(u, j, c);
            out.push_back({u, r * p});
          }
      }
    }
    return out;
  }

  // pi Q = 0 with sum pi = 1: the generator transposed, its last row
  // replaced by the normalization, by Gaussian elimination with partial
  // pivoting.
  std::vector<double> stationary() const {
    const std::size_t n = states_.size();
    std::vector<double> a(n * n, 0.0), b(n, 0.0);
    for (std::size_t i = 0; i < n; i++)
      for (const auto &[t, rate] : transitions(states_[i])) {
        const std::size_t j = index_.at(t);
        if (j == i) continue;
        a[j * n + i] += rate;
        a[i * n + i] -= rate;
      }
    for (std::size_t i = 0; i < n; i++) a[(n - 1) * n + i] = 1;
    b[n - 1] = 1;
    for (std::size_t col = 0; col < n; col++) {
      std::size_t pivot = col;
      for (std::size_t r = col + 1; r < n; r++)
        if (std::fabs(a[r * n + col]) > std::fabs(a[pivot * n + col])) pivot = r;
      if (pivot != col) {
        for (std::size_t i = 0; i < n; i++) std::swap(a[col * n + i], a[pivot * n + i]);
        std::swap(b[col], b[pivot]);
      }
      const double d = a[col * n + col];
      for (std::size_t r = col + 1; r < n; r++) {
        const double f = a[r * n + col] / d;
        if (f == 0) continue;
        for (std::size_t i = col; i < n; i++) a[r * n + i] -= f * a[col * n + i];
        b[r] -= f * b[col];
      }
    }
    std::vector<double> p(n);
    for (std::size_t r = n; r-- > 0;) {
      double v = b[r];
      for (std::size_t i = r + 1; i < n; i++) v -= a[r * n + i] * p[i];
      p[r] = v / a[r * n + r];
    }
    return p;
  }

  Solution figures(const std::vector<double> &p) const {
    Solution out;
    out.states = states_.size();
    out.X.assign(C_, 0.0);
    out.Q = vorn::Table(C_, K_);
    out.R = vorn::Table(C_, K_);
    out.U = vorn::Table(C_, K_);
    vorn::Table done(C_, K_);
    for (std::size_t i = 0; i < states_.size(); i++)
      for (std::size_t k = 0; k < K_; k++)
        for (std::size_t c = 0; c < C_; c++) {
          const double rate = completion_rate(states_[i], k, c);
          out.Q(c, k) += p[i] * count(states_[i], k, c);
          done(c, k) += p[i] * rate;
          if (kind(k) != vorn::StationKind::Delay) out.U(c, k) += p[i] * rate * service(k, c);
        }
    for (std::size_t c = 0; c < C_; c++) {
      for (std::size_t k = 0; k < K_; k++)
        if (visits(k, c)) {
          out.X[c] = done(c, k) / m_.visits(k, c);
          break;
        }
      for (std::size_t k = 0; k < K_; k++) out.R(c, k) = out.X[c] > 0 ? out.Q(c, k) / out.X[c] : 0;
    }
    return out;
  }

  const vorn::Model &m_;
  int cap_;
  std::size_t K_ = 0, C_ = 0;
  std::vector<double> visit_sum_;
  std::vector<double> route_;  // [(c * (K + 1) + from) * (K + 1) + to]
  std::vector<State> states_;
  std::map<State, std::size_t> index_;
};

// The exact figures of `model` (closed classes, or open ones truncated at
// `open_cap` jobs each).
inline Solution solve(const vorn::Model &model, int open_cap = 0) {
  return Chain(model, open_cap).solve();
}

}  // namespace markov

#endif  // VORN_TESTS_MARKOV_CHAIN_H
