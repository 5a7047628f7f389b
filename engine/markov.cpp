// markov.cpp - MARKOV: the exact stationary solution of a model's
// continuous-time Markov chain, with exponential service and the route of
// Options::route.  A job is at a place: its station and, on the in-order
// route, which of its visits in a row there (a closed class with a think
// time also has the terminals, a delay).  What a station holds is the
// number of jobs at each of its places; a head-of-line station also the
// place in service, and a multi-server station whose places differ in
// service time the order of its queue (the first m served).  Queues share
// their server as under processor sharing (the product-form station the
// queue formula is exact for), a load-dependent station shares r(n) (its
// class's own r(n) where the rates are given per class), a preemptive-
// resume station serves its highest level present, shared, and a head-of-
// line station, at a completion, draws the next job from the highest level
// waiting in proportion to its jobs there.  Open classes are held to a
// number of jobs whose tail the solution shows to be negligible.  The
// chain's states are counted before any is built and refused over the
// memory budget; its balance equations are solved in markov_balance.cpp.
#include "markov.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "interruption.h"
#include "markov_balance.h"
#include "vorn_text.h"
#include "stations.h"

namespace vorn::inline v2::detail {

namespace {

using Count = std::uint16_t;
constexpr double most_jobs_held = 60000;  // a Count holds every number of jobs below it

// A place a job can be.
struct Place {
  std::size_t cls = 0;
  std::size_t station = 0;  // K: the terminals
  double service = 0;       // per visit (the think time at the terminals)
  double weight = 0;        // proportional route: the visits it stands for
};

// How a station holds its jobs in the state.
enum class Holding {
  Counts,    // the number at each of its places
  InService, // the counts, then the place in service (0: none, else 1 + its index)
  Ordered,   // the length of its queue, then the places in queue order
};

struct StationPlan {
  StationKind kind = StationKind::Delay;  // the terminals are a delay
  Holding holding = Holding::Counts;
  int servers = 1;
  std::vector<std::size_t> places;  // the places there
  std::size_t offset = 0, width = 0;
  std::size_t most = 0;  // Ordered: the longest queue
};

struct Plan {
  const Dense *m = nullptr;
  Route route = Route::InOrder;
  std::vector<Place> places;
  std::vector<std::vector<std::size_t>> round;  // [c]: the class's places in route order
  std::vector<double> per_round;                // [c]: visits to places in a round
  std::vector<int> cap;                         // [c]: the most jobs of an open class
  std::vector<StationPlan> stations;            // K + 1: the terminals last
  std::vector<std::size_t> local;               // [place]: its index at its station
  std::size_t width = 0;
};

bool whole(double v) { return v == std::floor(v); }

[[noreturn]] void refuse_fraction(const Dense &m, std::size_t k, std::size_t c) {
  throw Error("station " + quoted_name(m.station_names[k]) + ", class " + quoted_name(m.class_names[c]) + ": " +
              message_number(m.V(k, c)) +
              " visits, which MARKOV's route in station order cannot make (a whole number is "
              "needed; or route in proportion to the visits)");
}

void check_model(const Dense &m) {
  for (std::size_t c = 0; c < m.C; c++) {
    if (!m.closed[c]) continue;
    if (!whole(m.population[c]))
      throw Error("class " + quoted_name(m.class_names[c]) + ": population " + message_number(m.population[c]) +
                  " is not a whole number, which MARKOV needs");
    if (m.population[c] >= most_jobs_held)
      throw Error("class " + quoted_name(m.class_names[c]) + ": population " + message_number(m.population[c]) +
                  " is more jobs than MARKOV holds at a station (" +
                  message_number(most_jobs_held - 1) + ")");
  }
}

void add_places(Plan &p, std::size_t c) {
  const Dense &m = *p.m;
  auto add = [&](std::size_t station, double service, double weight) {
    p.round[c].push_back(p.places.size());
    p.places.push_back({c, station, service, weight});
  };
  if (m.closed[c] && m.think[c] > 0) add(m.K, m.think[c], 1);
  for (std::size_t k = 0; k < m.K; k++) {
    if (m.D(k, c) <= 0) continue;
    const double V = m.V(k, c), S = m.D(k, c) / V;
    if (p.route == Route::Proportional) {
      add(k, S, V);
      continue;
    }
    if (!whole(V)) refuse_fraction(m, k, c);
    for (double v = 0; v < V; v++) add(k, S, 1);
  }
  double visits = 0;
  for (std::size_t i : p.round[c]) visits += p.places[i].weight;
  p.per_round.push_back(visits);
  if (!m.closed[c] && visits < 1)
    throw Error("class " + quoted_name(m.class_names[c]) + ": " + message_number(visits) +
                " visits in all, fewer than the one an open job makes at least");
}

// Whether the places at a multi-server station differ in service time, so
// that the order of its queue matters.
bool differs(const Plan &p, const StationPlan &s) {
  for (std::size_t i : s.places)
    if (p.places[i].service != p.places[s.places[0]].service) return true;
  return false;
}

Plan make_plan(const Dense &m, const Options &options, const std::vector<int> &cap) {
  Plan p;
  p.m = &m;
  p.route = options.route;
  p.cap = cap;
  p.round.resize(m.C);
  for (std::size_t c = 0; c < m.C; c++) add_places(p, c);
  p.stations.resize(m.K + 1);
  for (std::size_t k = 0; k < m.K; k++) {
    p.stations[k].kind = m.kind[k];
    p.stations[k].servers = m.servers[k];
  }
  p.local.resize(p.places.size());
  for (std::size_t i = 0; i < p.places.size(); i++) {
    StationPlan &s = p.stations[p.places[i].station];
    p.local[i] = s.places.size();
    s.places.push_back(i);
  }
  for (std::size_t k = 0; k <= m.K; k++) {
    StationPlan &s = p.stations[k];
    if (s.places.empty()) continue;
    if (s.kind == StationKind::HeadOfLine) s.holding = Holding::InService;
    if (s.kind == StationKind::MultiServer && differs(p, s)) s.holding = Holding::Ordered;
    std::vector<bool> there(m.C, false);
    for (std::size_t i : s.places) there[p.places[i].cls] = true;
    for (std::size_t c = 0; c < m.C; c++)
      if (there[c])
        s.most += m.closed[c] ? static_cast<std::size_t>(m.population[c])
                              : static_cast<std::size_t>(cap[c]);
    s.offset = p.width;
    s.width = s.holding == Holding::Counts      ? s.places.size()
              : s.holding == Holding::InService ? s.places.size() + 1
                                                : 1 + s.most;
    p.width += s.width;
  }
  return p;
}

// ---- Counting the states before building them

// Multiplicity of a station's holding given the jobs of each class there:
// how many states of the station hold exactly those numbers.
double binomial(double n, double k) {
  double b = 1;
  for (double i = 1; i <= k; i++) b = b * (n - k + i) / i;
  return b;
}

// The states, counted over the lattice of the classes' jobs placed so far,
// station after station.
double state_count(const Plan &p) {
  const Dense &m = *p.m;
  std::vector<std::size_t> dims(m.C), stride(m.C);
  std::size_t size = 1;
  for (std::size_t c = 0; c < m.C; c++) {
    dims[c] = (m.closed[c] ? static_cast<std::size_t>(m.population[c])
                           : static_cast<std::size_t>(p.cap[c])) + 1;
    stride[c] = size;
    size *= dims[c];
  }
  std::vector<double> placed(size, 0.0);
  placed[0] = 1;
  std::vector<std::size_t> n(m.C), j(m.C);
  for (const StationPlan &s : p.stations) {
    if (s.places.empty()) continue;
    std::vector<double> at(m.C, 0.0);  // places of each class there
    for (std::size_t i : s.places) at[p.places[i].cls]++;
    std::vector<double> next(size, 0.0);
    for (std::size_t v = 0; v < size; v++) {
      if (placed[v] == 0) continue;
      for (std::size_t c = 0, r = v; c < m.C; c++) n[c] = r % dims[c], r /= dims[c];
      // Every number j of each class's jobs added here.
      std::fill(j.begin(), j.end(), 0);
      for (;;) {
        double ways = 1, jobs = 0, fill = 0, in_service = 0;
        for (std::size_t c = 0; c < m.C; c++) {
          if (at[c] == 0) continue;
          ways *= binomial(static_cast<double>(j[c]) + at[c] - 1, at[c] - 1);
          jobs += static_cast<double>(j[c]);
          if (j[c] > 0)
            in_service += at[c] * binomial(static_cast<double>(j[c]) - 1 + at[c] - 1, at[c] - 1) /
                          binomial(static_cast<double>(j[c]) + at[c] - 1, at[c] - 1);
          fill += std::lgamma(static_cast<double>(j[c]) + 1);
        }
        if (s.holding == Holding::InService && jobs > 0) ways *= in_service;
        if (s.holding == Holding::Ordered) {
          // Orders of the classes (multinomial), then the places of each.
          ways = std::exp(std::lgamma(jobs + 1) - fill);
          for (std::size_t c = 0; c < m.C; c++)
            if (at[c] > 0) ways *= std::pow(at[c], static_cast<double>(j[c]));
        }
        std::size_t w = v;
        for (std::size_t c = 0; c < m.C; c++) w += j[c] * stride[c];
        next[w] += placed[v] * ways;
        std::size_t c = 0;
        for (; c < m.C; c++) {
          if (at[c] == 0) continue;
          if (n[c] + ++j[c] < dims[c]) break;
          j[c] = 0;
        }
        if (c == m.C) break;
      }
    }
    placed = std::move(next);
  }
  // Closed classes at their populations, open ones at any number.
  double states = 0;
  for (std::size_t v = 0; v < size; v++) {
    bool full = true;
    for (std::size_t c = 0, r = v; c < m.C; c++, r /= dims[c - 1])
      if (m.closed[c] && r % dims[c] != dims[c] - 1) full = false;
    if (full) states += placed[v];
  }
  return states;
}

// A lower count, from each class's jobs spread over its places alone,
// made before the lattice above is: it may hold far more numbers than
// there are states to build.
double least_states(const Plan &p) {
  const Dense &m = *p.m;
  double states = 1;
  for (std::size_t c = 0; c < m.C; c++) {
    const double places = static_cast<double>(p.round[c].size());
    states *= m.closed[c] ? binomial(m.population[c] + places - 1, places - 1)
                          : binomial(p.cap[c] + places, places);
  }
  return states;
}

// ---- The states

// States as rows of `width` counts, found by a table of their indexes.
class StateTable {
 public:
  explicit StateTable(std::size_t width) : width_(width) { slots_.assign(1024, empty); }

  std::size_t size() const { return count_; }
  const Count *at(std::size_t i) const { return &rows_[i * width_]; }

  // The index of `row`, added when new.
  std::size_t find_or_add(const Count *row) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    std::size_t slot = hash(row) & (slots_.size() - 1);
    for (;; slot = (slot + 1) & (slots_.size() - 1)) {
      const std::uint32_t i = slots_[slot];
      if (i == empty) break;
      if (std::equal(row, row + width_, at(i))) return i;
    }
    slots_[slot] = static_cast<std::uint32_t>(count_);
    rows_.insert(rows_.end(), row, row + width_);
    return count_++;
  }

 private:
  static constexpr std::uint32_t empty = std::numeric_limits<std::uint32_t>::max();

  std::uint64_t hash(const Count *row) const {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < width_; i++) h = (h ^ row[i]) * 1099511628211ull;
    return h ^ (h >> 29);
  }

  void grow() {
    std::vector<std::uint32_t> bigger(2 * slots_.size(), empty);
    for (std::size_t i = 0; i < count_; i++) {
      std::size_t slot = hash(at(i)) & (bigger.size() - 1);
      while (bigger[slot] != empty) slot = (slot + 1) & (bigger.size() - 1);
      bigger[slot] = static_cast<std::uint32_t>(i);
    }
    slots_ = std::move(bigger);
  }

  std::size_t width_;
  std::size_t count_ = 0;
  std::vector<Count> rows_;
  std::vector<std::uint32_t> slots_;
};

// Reading and changing what a station holds in a state row.
struct StationView {
  const Plan &p;
  const StationPlan &s;

  Count jobs_at(const Count *row, std::size_t local) const {
    if (s.holding != Holding::Ordered) return row[s.offset + local];
    Count n = 0;
    for (Count i = 0; i < row[s.offset]; i++) n += row[s.offset + 1 + i] == local;
    return n;
  }
  Count total(const Count *row) const {
    if (s.holding == Holding::Ordered) return row[s.offset];
    Count n = 0;
    for (std::size_t i = 0; i < s.places.size(); i++) n += row[s.offset + i];
    return n;
  }
  void arrive(Count *row, std::size_t local) const {
    if (s.holding == Holding::Ordered) {
      row[s.offset + 1 + row[s.offset]] = static_cast<Count>(local);
      row[s.offset]++;
      return;
    }
    row[s.offset + local]++;
    if (s.holding == Holding::InService && row[s.offset + s.places.size()] == 0)
      row[s.offset + s.places.size()] = static_cast<Count>(local + 1);
  }
};

// A job of `place` completes at `rate`, leaving its station at position
// `position` of an ordered queue.
struct Completion {
  std::size_t place;
  std::size_t position;
  double rate;
};

template <typename Emit>
void completions(const Plan &p, const StationPlan &s, const Count *row, Emit &&emit) {
  const StationView view{p, s};
  const std::size_t L = s.places.size();
  if (L == 0) return;
  const long n = view.total(row);
  if (n == 0) return;
  switch (s.holding) {
    case Holding::Ordered: {
      const long served = std::min<long>(n, s.servers);
      for (long i = 0; i < served; i++) {
        const std::size_t place = s.places[row[s.offset + 1 + i]];
        emit(Completion{place, static_cast<std::size_t>(i), 1 / p.places[place].service});
      }
      return;
    }
    case Holding::InService: {
      const Count serving = row[s.offset + L];
      const std::size_t place = s.places[serving - 1];
      emit(Completion{place, 0, 1 / p.places[place].service});
      return;
    }
    case Holding::Counts:
      break;
  }
  const Dense &m = *p.m;
  int top = std::numeric_limits<int>::min();
  long at_top = 0;
  if (s.kind == StationKind::PreemptiveResume) {
    for (std::size_t i = 0; i < L; i++)
      if (row[s.offset + i] > 0) top = std::max(top, m.priority[p.places[s.places[i]].cls]);
    for (std::size_t i = 0; i < L; i++)
      if (m.priority[p.places[s.places[i]].cls] == top) at_top += row[s.offset + i];
  }
  for (std::size_t i = 0; i < L; i++) {
    const double jobs = row[s.offset + i];
    if (jobs == 0) continue;
    const Place &pl = p.places[s.places[i]];
    const double mu = 1 / pl.service;
    double rate = 0;
    switch (s.kind) {
      case StationKind::Delay:
        rate = jobs * mu;
        break;
      case StationKind::Queue:
        rate = jobs / static_cast<double>(n) * mu;
        break;
      case StationKind::MultiServer:
        rate = jobs / static_cast<double>(n) * static_cast<double>(std::min<long>(n, s.servers)) *
               mu;
        break;
      case StationKind::LoadDependent:
        rate = jobs / static_cast<double>(n) * class_rate_with(m, pl.station, pl.cls, n) * mu;
        break;
      case StationKind::PreemptiveResume:
        if (m.priority[pl.cls] == top) rate = jobs / static_cast<double>(at_top) * mu;
        break;
      case StationKind::HeadOfLine:
        break;
    }
    if (rate > 0) emit(Completion{s.places[i], 0, rate});
  }
}

// The row after a job of c.place leaves its station, with the probability
// of each way the station goes on (a head-of-line station's next job).
template <typename Emit>
void leave(const Plan &p, const StationPlan &s, const Count *row, const Completion &c,
           Count *out, Emit &&emit) {
  std::copy(row, row + p.width, out);
  const std::size_t local = p.local[c.place];
  if (s.holding == Holding::Ordered) {
    Count *q = out + s.offset + 1;
    std::copy(q + c.position + 1, q + out[s.offset], q + c.position);
    out[s.offset]--;
    q[out[s.offset]] = 0;
    emit(1.0);
    return;
  }
  out[s.offset + local]--;
  if (s.holding != Holding::InService) {
    emit(1.0);
    return;
  }
  const Dense &m = *p.m;
  const std::size_t L = s.places.size();
  int top = std::numeric_limits<int>::min();
  double waiting = 0;
  for (std::size_t i = 0; i < L; i++)
    if (out[s.offset + i] > 0) top = std::max(top, m.priority[p.places[s.places[i]].cls]);
  for (std::size_t i = 0; i < L; i++)
    if (out[s.offset + i] > 0 && m.priority[p.places[s.places[i]].cls] == top)
      waiting += out[s.offset + i];
  if (waiting == 0) {
    out[s.offset + L] = 0;
    emit(1.0);
    return;
  }
  for (std::size_t i = 0; i < L; i++) {
    if (out[s.offset + i] == 0 || m.priority[p.places[s.places[i]].cls] != top) continue;
    out[s.offset + L] = static_cast<Count>(i + 1);
    emit(out[s.offset + i] / waiting);
  }
}

// Where a job of class c goes after `from` (none: it arrives), with the
// probability of each place; `none` to leave the network.
constexpr std::size_t outside = std::numeric_limits<std::size_t>::max();

template <typename Emit>
void next_places(const Plan &p, std::size_t c, std::size_t from, Emit &&emit) {
  const std::vector<std::size_t> &round = p.round[c];
  const bool open = !p.m->closed[c];
  if (p.route == Route::InOrder) {
    if (from == outside) return emit(round.front(), 1.0);
    const std::size_t at = static_cast<std::size_t>(
        std::find(round.begin(), round.end(), from) - round.begin());
    if (at + 1 < round.size()) return emit(round[at + 1], 1.0);
    return emit(open ? outside : round.front(), 1.0);
  }
  const double total = p.per_round[c];
  double stay = 1;
  if (open && from != outside) {
    emit(outside, 1 / total);
    stay = 1 - 1 / total;
  }
  for (std::size_t i : round) emit(i, stay * p.places[i].weight / total);
}

int jobs_of(const Plan &p, const Count *row, std::size_t c) {
  int n = 0;
  for (const StationPlan &s : p.stations) {
    const StationView view{p, s};
    for (std::size_t i = 0; i < s.places.size(); i++)
      if (p.places[s.places[i]].cls == c) n += view.jobs_at(row, i);
  }
  return n;
}

// The chain: states and the rates between them, as columns of the
// transposed generator without its diagonal.
struct Chain {
  StateTable states;
  Transitions moves;
  explicit Chain(std::size_t width) : states(width) {}
};

Chain build_chain(const Plan &p, Interruption &stop) {
  const Dense &m = *p.m;
  Chain chain(p.width);
  std::vector<Count> start(p.width, 0), moved(p.width), arrived(p.width);
  for (std::size_t c = 0; c < m.C; c++) {
    if (!m.closed[c]) continue;
    const std::size_t first = p.round[c].front();
    const StationPlan &s = p.stations[p.places[first].station];
    for (double j = 0; j < m.population[c]; j++)
      StationView{p, s}.arrive(start.data(), p.local[first]);
  }
  chain.states.find_or_add(start.data());
  for (std::size_t i = 0; i < chain.states.size(); i++) {
    if (i % 4096 == 4095) stop.after(4096.0 * static_cast<double>(p.width));
    // A copy: adding states may move the rows.
    const std::vector<Count> row(chain.states.at(i), chain.states.at(i) + p.width);
    auto add = [&](const Count *target, double r) {
      const std::size_t j = chain.states.find_or_add(target);
      if (j == i || r <= 0) return;
      chain.moves.from.push_back(static_cast<std::uint32_t>(i));
      chain.moves.to.push_back(static_cast<std::uint32_t>(j));
      chain.moves.rate.push_back(r);
    };
    auto go_to = [&](const Count *after, std::size_t place, double r) {
      std::copy(after, after + p.width, arrived.begin());
      const StationPlan &s = p.stations[p.places[place].station];
      StationView{p, s}.arrive(arrived.data(), p.local[place]);
      add(arrived.data(), r);
    };
    for (std::size_t c = 0; c < m.C; c++) {
      if (m.closed[c] || jobs_of(p, row.data(), c) >= p.cap[c]) continue;
      next_places(p, c, outside, [&](std::size_t place, double q) {
        go_to(row.data(), place, m.arrival[c] * q);
      });
    }
    for (const StationPlan &s : p.stations)
      completions(p, s, row.data(), [&](const Completion &done) {
        leave(p, s, row.data(), done, moved.data(), [&](double share) {
          const std::size_t c = p.places[done.place].cls;
          next_places(p, c, done.place, [&](std::size_t place, double q) {
            if (place == outside)
              add(moved.data(), done.rate * share * q);
            else
              go_to(moved.data(), place, done.rate * share * q);
          });
        });
      });
  }
  return chain;
}

// ---- Figures

// What an open class's jobs beyond its cap may add to its mean number,
// as a share, before the result notes the truncation.
constexpr double kNegligibleTail = 1e-12;

struct Figures {
  Table Q;            // classes × stations
  Table done;         // completions per time unit, classes × (stations + terminals)
  std::vector<double> idle;            // [k] probability of no job there
  std::vector<std::vector<double>> held;  // [c] open class: probability of j jobs, j <= cap
};

Figures figures(const Plan &p, const Chain &chain, const std::vector<double> &pi) {
  const Dense &m = *p.m;
  Figures f{Table(m.C, m.K), Table(m.C, m.K + 1), std::vector<double>(m.K, 0.0),
            std::vector<std::vector<double>>(m.C)};
  for (std::size_t c = 0; c < m.C; c++)
    if (!m.closed[c]) f.held[c].assign(static_cast<std::size_t>(p.cap[c]) + 1, 0.0);
  for (std::size_t i = 0; i < chain.states.size(); i++) {
    const Count *row = chain.states.at(i);
    const double q = pi[i];
    for (std::size_t k = 0; k <= m.K; k++) {
      const StationPlan &s = p.stations[k];
      const StationView view{p, s};
      if (k < m.K && (s.places.empty() || view.total(row) == 0)) f.idle[k] += q;
      for (std::size_t l = 0; l < s.places.size(); l++)
        if (k < m.K) f.Q(p.places[s.places[l]].cls, k) += q * view.jobs_at(row, l);
      completions(p, s, row, [&](const Completion &done) {
        f.done(p.places[done.place].cls, k) += q * done.rate;
      });
    }
    for (std::size_t c = 0; c < m.C; c++)
      if (!m.closed[c]) f.held[c][static_cast<std::size_t>(jobs_of(p, row, c))] += q;
  }
  return f;
}

// What the jobs of open class c beyond its cap would add to its mean
// number, from the tail of the probabilities held (taken to fall on as
// they fall at the cap); infinite where they do not fall there.
struct Tail {
  double at_cap = 0, beyond = 0, mean = 0;
};

Tail tail(const std::vector<double> &held) {
  Tail t;
  const std::size_t cap = held.size() - 1;
  for (std::size_t j = 0; j <= cap; j++) t.mean += static_cast<double>(j) * held[j];
  t.at_cap = held[cap];
  const double ratio = cap > 0 && held[cap - 1] > 0 ? held[cap] / held[cap - 1] : 1;
  if (!(ratio < 1)) {
    t.beyond = std::numeric_limits<double>::infinity();
    return t;
  }
  const double c = static_cast<double>(cap);
  t.beyond = held[cap] * ratio * (c + 1 / (1 - ratio)) / (1 - ratio);
  return t;
}

}  // namespace

// The open classes' caps to start from: where the class's own jobs at its
// busiest station, an M/M/1 queue there with every open load counted,
// would leave a share below the tolerance beyond (its number there is
// geometric, of ratio its load over what the other classes leave free).
std::vector<int> markov_first_caps(const Dense &m, const Options &options) {
  const std::vector<double> load = open_loads(m);
  std::vector<int> cap(m.C, 0);
  const double tol = std::max(options.tolerance, 1e-15);
  for (std::size_t c = 0; c < m.C; c++) {
    if (m.closed[c]) continue;
    double ratio = 0;
    for (std::size_t k = 0; k < m.K; k++) {
      if (m.D(k, c) <= 0 || !can_saturate(m, k)) continue;
      const double own = m.arrival[c] * m.D(k, c) / open_capacity(m, k);
      const double others = load[k] / open_capacity(m, k) - own;
      ratio = std::max(ratio, own / (1 - others));
    }
    const double jobs = ratio > 0 ? std::log(tol * (1 - ratio)) / std::log(ratio) : 4;
    cap[c] = static_cast<int>(std::clamp(std::ceil(jobs) + 2, 4.0, most_jobs_held / 2));
  }
  return cap;
}

// The preconditioner's steps of a solve where BiCGSTAB's rough run
// reaches its cap of 2,000 iterations, two steps each, and the refinement
// that follows takes some 50: what chains with a priority station took,
// from 25,000 to 1,250,000 states (bench/README.md).  A chain that mixes
// fast takes a tenth of it; one whose refinement falls back on GMRES,
// more.
constexpr double preconditioner_steps = 4100;

namespace {

MarkovSize size_of(const Plan &p) {
  MarkovSize size;
  size.states = least_states(p);
  const double lattice_work = static_cast<double>(p.stations.size()) * size.states;
  if (size.states <= max_counted_states && lattice_work < 1e10) size.states = state_count(p);
  // Each state: its row, a slot of the table, its transitions (a few per
  // place, as triplets and in the matrix, twice that in the incomplete LU)
  // and a few vectors of the solve.
  const double transitions = 2.0 * static_cast<double>(p.places.size()) + 2;
  size.bytes = size.states * (2.0 * static_cast<double>(p.width) + 8 + 16 * transitions +
                              120);
  size.steps = size.states * transitions * preconditioner_steps;
  return size;
}

}  // namespace

void refuse_markov_size(const MarkovSize &size, const Options &options) {
  throw Error(ErrorKind::Budget, "MARKOV needs " + message_count(size.states) + " states and " +
              message_count(size.bytes) +
              " bytes, more than the memory budget of " +
              message_count(static_cast<double>(options.memory_budget)) + " bytes");
}

void refuse_markov_work(const MarkovSize &size, double most_steps) {
  throw Error(ErrorKind::Budget, "MARKOV needs " + message_count(size.states) + " states and " +
              message_count(size.steps) + " steps, more than the work budget of " +
              message_count(most_steps) + " steps");
}

Result solve_markov(const Dense &m, const Options &options, const MarkovLimits &most) {
  std::vector<int> cap = markov_first_caps(m, options);
  Interruption stop(options);
  const double most_steps = std::min(most.steps, static_cast<double>(options.work_budget));
  check_model(m);
  for (;;) {
    const Plan p = make_plan(m, options, cap);
    const MarkovSize size = size_of(p);
    if (size.bytes > static_cast<double>(options.memory_budget)) refuse_markov_size(size, options);
    if (size.steps > most_steps) refuse_markov_work(size, most_steps);
    if (size.states > most.states)
      throw Error(ErrorKind::Budget, "MARKOV needs " + message_count(size.states) +
                  " states, more than " +
                  message_count(most.states));
    const Chain chain = build_chain(p, stop);
    stop.ask();
    const std::vector<double> pi = stationary(chain.states.size(), chain.moves, stop);
    const Figures f = figures(p, chain, pi);
    // An open class whose tail beyond its cap still counts is held to
    // twice as many jobs, and the chain solved again.
    bool settled = true;
    std::vector<std::string> notes;
    for (std::size_t c = 0; c < m.C; c++) {
      if (m.closed[c]) continue;
      const Tail t = tail(f.held[c]);
      if (!(t.beyond <= options.tolerance * std::max(t.mean, 1e-300))) {
        settled = false;
        cap[c] *= 2;
        continue;
      }
      // Beyond a millionth of a millionth of the mean, no digit a report
      // carries to that depth moves: the truncation is noted past it.
      const double share = t.mean > 0 ? t.beyond / t.mean : 0;
      if (!(share > kNegligibleTail)) continue;
      notes.push_back("class " + quoted_name(m.class_names[c]) + ": held to " +
                      std::to_string(cap[c]) + " jobs, which it reaches with probability " +
                      message_number(t.at_cap, 2) + "; the jobs beyond would add about " +
                      message_number(share, 2) + " of its mean number");
    }
    if (!settled) continue;
    std::vector<double> X(m.C, 0.0);
    Table Q = f.Q, U(m.C, m.K), R(m.C, m.K);
    for (std::size_t c = 0; c < m.C; c++) {
      double done = 0;
      for (std::size_t k = 0; k <= m.K; k++) done += f.done(c, k);
      X[c] = m.closed[c] ? done / p.per_round[c] : m.arrival[c];
    }
    for (std::size_t k = 0; k < m.K; k++) {
      double load = 0;
      for (std::size_t c = 0; c < m.C; c++) load += X[c] * m.D(k, c);
      for (std::size_t c = 0; c < m.C; c++) {
        if (m.D(k, c) <= 0) continue;
        R(c, k) = X[c] > 0 ? Q(c, k) / X[c] : 0;
        const double busy = X[c] * m.D(k, c);
        U(c, k) = !utilization_is_busy_share(m, k) ? per_server(m, k, busy)
                  : load > 0                       ? (1 - f.idle[k]) * busy / load
                                                   : 0;
      }
    }
    Result r = assemble(m, X, Q, U, R, Method::Markov, 0, 0);
    r.approximations = std::move(notes);
    return r;
  }
}

}  // namespace vorn::v2::detail
