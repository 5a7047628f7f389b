// sizing.cpp - the least-cost configuration: ranges read, configurations
// solved at every workload point, and the two searches, exhaustive and
// along the staircase of least configurations.
#include "capacity/sizing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>

#include "whatif/sweep.h"
#include "text/table.h"
#include "vorn_text.h"

namespace vorn::inline v2::studio {
namespace {

// Below this many solves the space is searched exhaustively whatever the
// targets; above the second, it is not searched exhaustively at all.
constexpr double kSmallSpace = 2000;
constexpr double kExhaustiveLimit = 2e6;

[[noreturn]] void refuse(const std::string &problem) { throw SizingError(problem); }

struct Named {
  std::size_t station;
  std::string values, costs;  // the texts either side of ':'
};

// "STATION=VALUES[:COSTS]".
std::size_t station_named(const Model &model, const std::string &name, const std::string &text) {
  try {
    return model.station_index(name);
  } catch (const Error &) {
    refuse(quoted_name(text) + ": no station " + quoted_name(name) + " in the model");
  }
}

Named split_station(const Model &model, const std::string &text, const char *form) {
  const std::size_t eq = text.rfind('=');
  if (eq == std::string::npos || eq == 0)
    refuse(quoted_name(text) + " is " + form);
  const std::string name = question_name(text.substr(0, eq), quoted_name(text));
  Named n{station_named(model, name, text), text.substr(eq + 1), ""};
  if (const std::size_t colon = n.values.find(':'); colon != std::string::npos) {
    n.costs = n.values.substr(colon + 1);
    n.values.resize(colon);
    if (n.costs.empty()) refuse(quoted_name(text) + ": no cost after ':'");
  }
  return n;
}

std::vector<double> number_list(const std::string &list, const std::string &place) {
  std::vector<double> numbers;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    numbers.push_back(question_number(list.substr(start, comma - start), place));
    if (comma == std::string::npos) return numbers;
    start = comma + 1;
  }
}

bool all_exact(const Result &r) { return exact_method(r.method) && r.approximations.empty(); }

bool at_least(const Levels &a, const Levels &b) {
  for (std::size_t d = 0; d < a.size(); d++)
    if (a[d] < b[d]) return false;
  return true;
}

// Whether more servers or a faster station can only help the target
// hold: true for a figure they lower held under a limit (R, U, Q) and a
// throughput held over one; false for the others, which hold up to some
// configuration instead.
bool capacity_helps(const Target &t) {
  const bool rises = t.figure == Figure::Throughput;
  return rises == (t.comparison == Comparison::AtLeast);
}

// Whether a configuration meets targets at every workload point, solved
// afresh (trying first the point where the last one failed), and whether
// any solve was approximate.
class Judge {
 public:
  Judge(const Model &model, const SizingQuestion &q) : model_(model), q_(q) {}

  bool meets(const Levels &levels, const std::vector<std::size_t> &targets) {
    check_stop(q_.options);
    const Model base = configured(model_, q_.dimensions, levels);
    const std::size_t points = q_.growth.factors.size();
    for (std::size_t i = 0; i < points; i++) {
      const std::size_t p = (first_ + i) % points;
      if (!point_meets(base, p, targets)) {
        first_ = p;
        return false;
      }
    }
    return true;
  }

  Result solve_at(const Model &base, double factor) {
    Model point = base;
    scale_workload(point, q_.growth.cls, factor);
    Result r = solve(point, q_.options);
    if (!all_exact(r)) inexact_ = true;
    return r;
  }

  bool inexact_seen() const { return inexact_; }

 private:
  bool point_meets(const Model &base, std::size_t p, const std::vector<std::size_t> &targets) {
    try {
      const Result r = solve_at(base, q_.growth.factors[p]);
      for (std::size_t t : targets)
        if (!target_holds(q_.targets[t], target_value(q_.targets[t], r))) return false;
      return true;
    } catch (const Error &e) {
      if (!refuses_the_point(e)) throw;
      return false;  // a saturated station meets nothing
    }
  }

  const Model &model_;
  const SizingQuestion &q_;
  std::size_t first_ = 0;
  bool inexact_ = false;
};

// Configurations solved at every workload point, each once: whether it
// meets the targets, every one or those more capacity helps, and its full
// figures for reports.
class Evaluator {
 public:
  Evaluator(const Model &model, const SizingQuestion &q) : model_(model), q_(q), judge_(model, q) {
    for (std::size_t t = 0; t < q.targets.size(); t++) {
      (capacity_helps(q.targets[t]) ? helped_ : hurt_).push_back(t);
      all_.push_back(t);
    }
  }

  const std::vector<std::size_t> &every_target() const { return all_; }

  double cost(const Levels &levels) const {
    double total = 0;
    for (std::size_t d = 0; d < levels.size(); d++) total += q_.dimensions[d].costs[levels[d]];
    return total;
  }

  // Every target at every point.
  bool meets(const Levels &levels) {
    // Failing a target more capacity helps, it fails them all.
    if (const auto it = helped_known_.find(levels); it != helped_known_.end() && !it->second)
      return false;
    return meets_in(levels, known_, all_, helped_known_);
  }

  // The targets more capacity helps, at every point: an up-set of
  // configurations where the targets are monotone.
  bool meets_helped(const Levels &levels) {
    if (hurt_.empty()) return meets(levels);
    if (const auto it = known_.find(levels); it != known_.end() && it->second) return true;
    return meets_in(levels, helped_known_, helped_, known_);
  }

  Configuration evaluate(const Levels &levels) {
    check_stop(q_.options);
    Configuration c;
    c.levels = levels;
    c.cost = cost(levels);
    const std::size_t T = q_.targets.size();
    c.targets.assign(T, TargetStanding{0, 1, -std::numeric_limits<double>::infinity()});
    const Model base = configured(model_, q_.dimensions, levels);
    for (double factor : q_.growth.factors) {
      std::vector<double> figures(T, std::numeric_limits<double>::quiet_NaN());
      try {
        const Result r = judge_.solve_at(base, factor);
        for (std::size_t t = 0; t < T; t++) {
          figures[t] = target_value(q_.targets[t], r);
          const double excess = target_excess(q_.targets[t], figures[t]);
          if (excess > c.targets[t].excess) c.targets[t] = {figures[t], factor, excess};
        }
      } catch (const Error &e) {
        if (!refuses_the_point(e)) throw;
        if (c.refusal.empty()) {
          c.refusal = e.what();
          c.refusal_factor = factor;
        }
      }
      c.figures.push_back(std::move(figures));
    }
    return c;
  }

  // Whether the configuration meets every target, where that is known.
  std::optional<bool> known(const Levels &levels) const {
    if (const auto it = known_.find(levels); it != known_.end()) return it->second;
    const auto it = helped_known_.find(levels);
    if (it != helped_known_.end() && !it->second) return false;
    return std::nullopt;
  }

  // What a batch found for a configuration not yet known.
  void learn(const Levels &levels, bool meets) {
    if (known_.try_emplace(levels, meets).second && !helped_known_.count(levels)) solved_++;
  }

  // Configurations solved elsewhere, by judges of their own.
  void solved_elsewhere(std::size_t count, bool inexact) {
    solved_ += count;
    inexact_elsewhere_ = inexact_elsewhere_ || inexact;
  }

  std::size_t solved() const { return solved_; }
  bool inexact_seen() const { return judge_.inexact_seen() || inexact_elsewhere_; }

 private:
  // The configuration against `targets`, remembered in `cache`; counted
  // among those solved unless `other`, the cache of the other targets,
  // has it already.
  bool meets_in(const Levels &levels, std::map<Levels, bool> &cache,
                const std::vector<std::size_t> &targets, const std::map<Levels, bool> &other) {
    const auto [it, fresh] = cache.try_emplace(levels, false);
    if (!fresh) return it->second;
    if (!other.count(levels)) solved_++;
    return it->second = judge_.meets(levels, targets);
  }

  const Model &model_;
  const SizingQuestion &q_;
  Judge judge_;
  std::vector<std::size_t> helped_, hurt_, all_;
  std::map<Levels, bool> known_, helped_known_;
  std::size_t solved_ = 0;
  bool inexact_elsewhere_ = false;
};

Levels top_levels(const SizingQuestion &q) {
  Levels top;
  for (const Dimension &d : q.dimensions) top.push_back(d.options.size() - 1);
  return top;
}

double configuration_count(const SizingQuestion &q) {
  double count = 1;
  for (const Dimension &d : q.dimensions) count *= static_cast<double>(d.options.size());
  return count;
}

// Candidates in order of cost, then of their options, dimension by
// dimension.
bool cheaper(const std::pair<double, Levels> &a, const std::pair<double, Levels> &b) {
  if (a.first != b.first) return a.first < b.first;
  return a.second < b.second;
}

// The least of the candidates, and the least of the rest that is not the
// least with more added: the runner-up.
struct Pick {
  std::optional<Levels> best, runner_up;
};

Pick pick(std::vector<std::pair<double, Levels>> candidates) {
  Pick p;
  std::sort(candidates.begin(), candidates.end(), cheaper);
  for (const auto &[cost, levels] : candidates) {
    if (!p.best) {
      p.best = levels;
    } else if (!at_least(levels, *p.best)) {
      p.runner_up = levels;
      break;
    }
  }
  return p;
}

// Calls `visit` with every configuration of the dimensions from `first`
// to `last` (exclusive) between `low` and `high`, the others as in `levels`.
template <typename Visit>
void each_configuration(Levels levels, const Levels &low, const Levels &high, std::size_t first,
                        std::size_t last, Visit visit) {
  for (std::size_t d = first; d < last; d++) levels[d] = low[d];
  for (;;) {
    visit(levels);
    std::size_t d = first;
    for (; d < last && levels[d] == high[d]; d++) levels[d] = low[d];
    if (d == last) return;
    levels[d]++;
  }
}

// Every configuration not yet known, solved by the batch.
void learn_all(Evaluator &ev, const SizingQuestion &q, const MeetsBatch &batch) {
  std::vector<Levels> unknown;
  const Levels top = top_levels(q), none(top.size(), 0);
  each_configuration(none, none, top, 0, top.size(), [&](const Levels &levels) {
    if (!ev.known(levels)) unknown.push_back(levels);
  });
  if (unknown.empty()) return;
  const std::vector<bool> meets = batch(unknown);
  if (meets.size() != unknown.size())
    throw std::logic_error("a batch of configurations answered for another number of them");
  for (std::size_t i = 0; i < unknown.size(); i++) ev.learn(unknown[i], meets[i]);
}

// Every configuration solved through the batch.
Pick exhaustive_by_batch(Evaluator &ev, const SizingQuestion &q, const MeetsBatch &batch) {
  learn_all(ev, q, batch);
  std::vector<std::pair<double, Levels>> met;
  const Levels top = top_levels(q), none(top.size(), 0);
  each_configuration(none, none, top, 0, top.size(), [&](const Levels &levels) {
    if (ev.meets(levels)) met.emplace_back(ev.cost(levels), levels);
  });
  return pick(std::move(met));
}

// The configuration of an ordinal, the first dimension counting fastest.
Levels levels_of(std::size_t ordinal, const Levels &top) {
  Levels levels(top.size());
  for (std::size_t d = 0; d < top.size(); d++) {
    levels[d] = ordinal % (top[d] + 1);
    ordinal /= top[d] + 1;
  }
  return levels;
}

// The models of the heaviest configuration, at every workload point: no
// solve of the question takes more memory than the largest of them.
PointSet heaviest_points(const SizingQuestion &q, const Model &top) {
  return {q.growth.factors.size(),
          [&q, &top](std::size_t i) {
            Model point = top;
            scale_workload(point, q.growth.cls, q.growth.factors[i]);
            return point;
          },
          [&q](std::size_t i) { return q.growth.factors[i]; }};
}

// Whether each configuration, by its ordinal, meets every target: those
// the evaluator knows as it knows them, the others solved on the question's
// threads (as many as the memory budget holds solves of the heaviest
// configuration at once), each thread with a judge of its own.
class ExhaustiveSearch {
 public:
  ExhaustiveSearch(Evaluator &ev, const Model &model, const SizingQuestion &q)
      : ev_(ev), model_(model), q_(q), top_(top_levels(q)),
        count_(static_cast<std::size_t>(configuration_count(q))), meets_(count_, 0) {}

  std::vector<unsigned char> run() {
    const Model heaviest = configured(model_, q_.dimensions, top_);
    SweepSettings settings{q_.options, q_.jobs, {}};
    settings.executor = q_.executor;
    const unsigned threads = solving_threads(model_, heaviest_points(q_, heaviest),
                                             (count_ + kChunk - 1) / kChunk, settings);
    // While helpers solve, this thread asks the stop too: a check may
    // answer on it alone.
    std::function<void()> waiting;
    if (stops_from_outside(q_.options)) waiting = [this] { ask_stop(); };
    run_parallel(q_.executor, threads, [this](unsigned) { work(); }, waiting);
    if (failure_) std::rethrow_exception(failure_);
    ev_.solved_elsewhere(solved_, inexact_);
    if (q_.progress) q_.progress(count_, count_);
    return std::move(meets_);
  }

 private:
  static constexpr std::size_t kChunk = 64;

  void work() {
    Judge judge(model_, q_);
    std::size_t solved = 0;
    try {
      for (;;) {
        const std::size_t first = next_.fetch_add(kChunk);
        if (first >= count_ || stop_) break;
        const std::size_t last = std::min(first + kChunk, count_);
        for (std::size_t i = first; i < last; i++) {
          check_stop(q_.options);
          const Levels levels = levels_of(i, top_);
          std::optional<bool> meets = ev_.known(levels);
          if (!meets) {
            meets = judge.meets(levels, ev_.every_target());
            solved++;
          }
          meets_[i] = *meets;
        }
        report(last - first);
      }
    } catch (...) {
      fail(std::current_exception());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    solved_ += solved;
    inexact_ = inexact_ || judge.inexact_seen();
  }

  void report(std::size_t done) {
    if (!q_.progress) return;
    std::lock_guard<std::mutex> lock(mutex_);
    done_ += done;
    if (done_ < count_) q_.progress(done_, count_);
  }

  void fail(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_ = failure;
    stop_ = true;
  }

  void ask_stop() {
    try {
      check_stop(q_.options);
    } catch (const Interrupted &) {
      fail(std::current_exception());
    }
  }

  Evaluator &ev_;
  const Model &model_;
  const SizingQuestion &q_;
  const Levels top_;
  const std::size_t count_;
  std::vector<unsigned char> meets_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::size_t done_ = 0, solved_ = 0;
  bool inexact_ = false;
  std::exception_ptr failure_;
};

// The least of the configurations that meet, by cost and then option by
// option, and the least of the others that is not the least with more
// added: as pick() chooses them, without keeping every one.
Pick pick_by_ordinal(const Evaluator &ev, const std::vector<unsigned char> &meets,
                     const Levels &top) {
  const auto least = [&](const std::function<bool(const Levels &)> &eligible) {
    std::optional<std::pair<double, Levels>> found;
    for (std::size_t i = 0; i < meets.size(); i++) {
      if (!meets[i]) continue;
      std::pair<double, Levels> candidate{0, levels_of(i, top)};
      candidate.first = ev.cost(candidate.second);
      if (eligible(candidate.second) && (!found || cheaper(candidate, *found)))
        found = std::move(candidate);
    }
    return found ? std::optional<Levels>(found->second) : std::nullopt;
  };
  Pick p;
  p.best = least([](const Levels &) { return true; });
  if (p.best) p.runner_up = least([&](const Levels &l) { return !at_least(l, *p.best); });
  return p;
}

Pick exhaustive(Evaluator &ev, const Model &model, const SizingQuestion &q,
                const MeetsBatch &batch) {
  if (batch) return exhaustive_by_batch(ev, q, batch);
  return pick_by_ordinal(ev, ExhaustiveSearch(ev, model, q).run(), top_levels(q));
}

// The least option of dimension `d` that meets the targets more capacity
// helps with `levels` elsewhere, between `low` and `high` (which meets them).
std::size_t least_meeting(Evaluator &ev, Levels levels, std::size_t d, std::size_t low,
                          std::size_t high) {
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    levels[d] = mid;
    if (ev.meets_helped(levels)) high = mid;
    else low = mid + 1;
  }
  return high;
}

// Where the configurations meeting the targets more capacity helps form an
// up-set (more of anything still meets them), and those meeting the others
// a down-set, the answer and the runner-up are least configurations of the
// up-set that meet the others too: below any configuration that meets
// every target lies a least one, which still meets the others.  Every
// least configuration is the least of its line in the last dimension,
// which falls as the one before it rises: the staircase walked, step by
// step, for every setting of the dimensions before those two, inside the
// box of each dimension's least option with the others at their top, and
// past no cost above the second least found.
class Staircase {
 public:
  Staircase(Evaluator &ev, const SizingQuestion &q) : ev_(ev), top_(top_levels(q)) {}

  Pick run() {
    const std::size_t D = top_.size();
    low_ = top_;
    for (std::size_t d = 0; d < D; d++) low_[d] = least_meeting(ev_, top_, d, 0, top_[d]);
    // The box's least corner, when it meets the targets more capacity
    // helps, is below every other configuration that does: the only least
    // one.
    if (D == 1 || ev_.meets_helped(low_)) {
      if (!ev_.meets(low_)) return {};
      return pick({{ev_.cost(low_), low_}});
    }
    each_configuration(low_, low_, top_, 0, D - 2, [&](const Levels &prefix) { walk(prefix); });
    return pick(least_);
  }

 private:
  // Each step down the staircase: the least option of the next to last
  // dimension at which the last can be as low as `ceiling`, then the least
  // of the last there; a least configuration is such a step, for it can
  // lower neither.
  void walk(Levels levels) {
    const std::size_t a = levels.size() - 2, b = a + 1;
    levels[a] = low_[a];
    levels[b] = low_[b];
    for (std::size_t ceiling = top_[b];; ceiling--) {
      if (ev_.cost(levels) > bound()) return;
      levels[b] = ceiling;
      Levels widest = levels;
      widest[a] = top_[a];
      if (!ev_.meets_helped(widest)) return;
      levels[a] = least_meeting(ev_, levels, a, levels[a], top_[a]);
      ceiling = least_meeting(ev_, levels, b, low_[b], ceiling);
      levels[b] = ceiling;
      if (is_least(levels) && ev_.meets(levels)) least_.emplace_back(ev_.cost(levels), levels);
      if (ceiling == low_[b]) return;
      levels[b] = low_[b];
    }
  }

  // No dimension but the last (already the least of its line) can step down.
  bool is_least(Levels levels) {
    for (std::size_t d = 0; d + 1 < levels.size(); d++) {
      if (levels[d] == 0) continue;
      levels[d]--;
      if (ev_.meets_helped(levels)) return false;
      levels[d]++;
    }
    return true;
  }

  // The second least cost of the candidates found so far: least
  // configurations are pairwise incomparable, so the runner-up costs no
  // more.
  double bound() const {
    if (least_.size() < 2) return std::numeric_limits<double>::infinity();
    std::vector<double> costs;
    for (const auto &candidate : least_) costs.push_back(candidate.first);
    std::nth_element(costs.begin(), costs.begin() + 1, costs.end());
    return costs[1];
  }

  Evaluator &ev_;
  Levels top_, low_;
  std::vector<std::pair<double, Levels>> least_;
};

void check_question(const Model &model, const SizingQuestion &q) {
  if (q.targets.empty()) refuse("no target given; for example R(class)<=2");
  if (q.dimensions.empty())
    refuse("nothing may change: give a station's servers or its speeds to choose from");
  std::vector<std::pair<std::size_t, bool>> seen;
  for (const Dimension &d : q.dimensions) {
    const std::pair<std::size_t, bool> what{d.station, d.servers};
    if (std::find(seen.begin(), seen.end(), what) != seen.end())
      refuse("station " + quoted_name(model.stations()[d.station].name) + " has its " +
             (d.servers ? "servers" : "speeds") + " given twice");
    seen.push_back(what);
  }
  if (q.growth.factors.empty()) refuse("no workload point to hold");
  // Summed costs that overflow would all compare equal.
  double dearest = 0;
  for (const Dimension &d : q.dimensions) dearest += d.costs.back();
  if (!std::isfinite(dearest))
    refuse("the dearest configuration costs more than a number holds; give the costs in a "
           "larger unit");
}

// The servers of a range: a what-if of the station's servers, and its values.
Dimension servers_options(const Model &model, std::size_t station, const Range &range,
                          const std::string &place) {
  Dimension d;
  d.station = station;
  const WhatIf what_if = what_if_of(model, Parameter::Servers, "", model.stations()[station].name);
  d.options = range_values(what_if, range, {"the first count", "the last count", "step", "server counts"}, place);
  return d;
}

void cost_servers(Dimension &d, double cost, const std::string &place) {
  if (!(cost > 0)) refuse(place + "a server costs more than 0");
  for (double servers : d.options) {
    if (!std::isfinite(servers * cost))
      refuse(place + exact_number(servers) + " servers at " + exact_number(cost) +
             " each cost more than a number holds; give the costs in a larger unit");
    d.costs.push_back(servers * cost);
  }
}

std::string quoted_place(const std::string &text) { return quoted_name(text) + ": "; }

std::string number_list_text(const std::vector<double> &numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); i++) {
    if (i) text += ',';
    text += exact_number(numbers[i]);
  }
  return text;
}

Dimension speeds_options(std::size_t station, std::vector<double> scales,
                         std::vector<double> costs, const std::string &place) {
  if (costs.empty()) {
    for (std::size_t i = 0; i < scales.size(); i++) costs.push_back(static_cast<double>(i));
    std::sort(scales.begin(), scales.end(), std::greater<>());
  } else if (costs.size() != scales.size()) {
    refuse(place + std::to_string(scales.size()) + " scales but " +
           std::to_string(costs.size()) + " costs");
  }
  for (double s : scales)
    if (!(s > 0)) refuse(place + "a scale of the demands is greater than 0, not " + exact_number(s));
  std::vector<std::size_t> order(scales.size());
  for (std::size_t i = 0; i < order.size(); i++) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return scales[x] > scales[y]; });
  Dimension d;
  d.station = station;
  d.servers = false;
  for (std::size_t i : order) {
    if (!d.options.empty() && scales[i] == d.options.back())
      refuse(place + "the scale " + exact_number(scales[i]) + " is given twice");
    if (!d.costs.empty() && !(costs[i] > d.costs.back()))
      refuse(place + "a faster scale costs more: " + exact_number(scales[i]) + " costs " +
             exact_number(costs[i]) + ", no more than a slower one");
    d.options.push_back(scales[i]);
    d.costs.push_back(costs[i]);
  }
  return d;
}

}  // namespace

bool Configuration::meets() const {
  if (!refusal.empty()) return false;
  return std::all_of(targets.begin(), targets.end(),
                     [](const TargetStanding &t) { return t.holds(); });
}


std::string servers_text(const ServersRange &r) {
  std::string text = r.station + "=" + exact_number(r.from) + ".." + exact_number(r.to);
  if (r.cost != 1) text += ':' + exact_number(r.cost);
  return text;
}

std::string speeds_text(const SpeedList &s) {
  std::string text = s.station + "=" + number_list_text(s.scales);
  if (!s.costs.empty()) text += ':' + number_list_text(s.costs);
  return text;
}

Dimension servers_dimension(const Model &model, const ServersRange &r) {
  const std::string text = servers_text(r);
  const std::string place = quoted_place(text);
  Dimension d = servers_options(model, station_named(model, r.station, text), {r.from, r.to, 1.0},
                                place);
  cost_servers(d, r.cost, place);
  return d;
}

Dimension parse_servers(const Model &model, const std::string &text) {
  const Named n = split_station(model, text, "STATION=FROM..TO[:COST], as CPU=1..8:2");
  what_if_of(model, Parameter::Servers, "", model.stations()[n.station].name);
  const std::size_t dots = n.values.find("..");
  if (dots == std::string::npos)
    refuse(quoted_name(text) + ": servers are a range FROM..TO, as CPU=1..8");
  const std::string place = quoted_place(text);
  const Range range{question_number(n.values.substr(0, dots), place + "the first count"),
                    question_number(n.values.substr(dots + 2), place + "the last count"), 1.0};
  Dimension d = servers_options(model, n.station, range, place);
  cost_servers(d, n.costs.empty() ? 1.0 : question_number(n.costs, place + "the cost"), place);
  return d;
}

Dimension speed_dimension(const Model &model, const SpeedList &s) {
  const std::string text = speeds_text(s);
  return speeds_options(station_named(model, s.station, text), s.scales, s.costs,
                        quoted_place(text));
}

Dimension parse_speeds(const Model &model, const std::string &text) {
  const Named n = split_station(model, text, "STATION=SCALE,SCALE,...[:COST,COST,...], as Disk=1,0.5:0,3");
  const std::string place = quoted_place(text);
  const std::vector<double> scales = number_list(n.values, place + "a scale");
  const std::vector<double> costs =
      n.costs.empty() ? std::vector<double>{} : number_list(n.costs, place + "a cost");
  return speeds_options(n.station, scales, costs, place);
}

Model configured(const Model &model, const std::vector<Dimension> &dimensions,
                 const Levels &levels) {
  Model m = model;
  for (std::size_t d = 0; d < dimensions.size(); d++) {
    WhatIf w;
    w.parameter = dimensions[d].servers ? Parameter::Servers : Parameter::DemandFactor;
    w.station = dimensions[d].station;
    apply(m, w, dimensions[d].options[levels[d]]);
  }
  return m;
}

std::string monotone_doubt(const Model &model, const SizingQuestion &q) {
  for (const Station &s : model.stations())
    if (serves_by_priority(s))
      return "station " + quoted_name(s.name) + " serves by priority";
  if (q.options.method != Method::Auto && !exact_method(q.options.method))
    return std::string("the method ") + method_name(q.options.method) + " is approximate";
  std::size_t closed = 0, open = 0;
  for (const Class &c : model.classes()) (c.kind == ClassKind::Closed ? closed : open)++;
  if (closed == 0) return "";
  if (closed > 1 || open > 0)
    return "with several classes sharing stations, a class can lose throughput when a "
           "station gets faster";
  for (const Target &t : q.targets)
    if (t.figure == Figure::Utilization || t.figure == Figure::QueueLength)
      return "target " + t.text + ": more servers elsewhere raise a closed class's "
             "throughput, and with it a station's load";
  return "";
}

std::vector<bool> configurations_meet(const Model &model, const SizingQuestion &q,
                                      const std::vector<Levels> &configurations) {
  check_question(model, q);
  const Levels top = top_levels(q);
  Evaluator ev(model, q);
  std::vector<bool> meets;
  for (const Levels &levels : configurations) {
    if (levels.size() != top.size() || !at_least(top, levels))
      throw SizingError("a configuration outside the question's ranges");
    meets.push_back(ev.meets(levels));
  }
  return meets;
}

SizingAnswer size(const Model &model, const SizingQuestion &q, const MeetsBatch &batch) {
  check_question(model, q);
  model.validate();
  SizingAnswer answer;
  const double count = configuration_count(q);
  const double solves = count * static_cast<double>(q.growth.factors.size());
  answer.configurations = static_cast<std::size_t>(std::min(count, 1e18));
  const std::string doubt = monotone_doubt(model, q);
  bool staircase = q.method == SearchMethod::Staircase;
  if (q.method == SearchMethod::Auto) staircase = solves > kSmallSpace && (doubt.empty() || solves > kExhaustiveLimit);
  if (!staircase && solves > kExhaustiveLimit)
    refuse("the ranges hold " + readable(count) + " configurations, too many to search one by one");

  Evaluator ev(model, q);
  const Levels top = top_levels(q);
  answer.method = staircase ? "staircase" : "exhaustive";
  Pick found;
  if (!staircase || ev.meets_helped(top))
    found = staircase ? Staircase(ev, q).run() : exhaustive(ev, model, q, batch);
  // An approximate solve along the way leaves the staircase unproven; where
  // the space allows, search it all instead.
  if (staircase && q.method == SearchMethod::Auto && ev.inexact_seen() &&
      solves <= kExhaustiveLimit) {
    staircase = false;
    answer.method = "exhaustive";
    found = exhaustive(ev, model, q, batch);
  }
  if (staircase && (!doubt.empty() || ev.inexact_seen())) {
    answer.proven = false;
    answer.unproven = doubt.empty() ? "some solves were approximate" : doubt;
  }
  answer.met = found.best.has_value();
  if (!answer.met) {
    answer.largest = ev.evaluate(top);
    answer.solved = ev.solved();
    return answer;
  }
  answer.best = ev.evaluate(*found.best);
  if (found.runner_up) answer.runner_up = ev.evaluate(*found.runner_up);
  for (std::size_t d = 0; d < top.size(); d++) {
    if (answer.best->levels[d] == 0) continue;
    Levels down = answer.best->levels;
    down[d]--;
    answer.bindings.push_back({d, ev.evaluate(down)});
  }
  answer.solved = ev.solved();
  return answer;
}

}  // namespace vorn::v2::studio
