// stations.h - what each kind of station does, in one place: its rate
// with n jobs present and how far below a population that rate varies,
// when it acts as a delay, what its utilization means, how an open load
// saturates it and stretches a job's time there, what it adds to the
// bounds, and the word messages use for it.  The solvers ask these
// functions instead of testing the kind, and the predicates about a
// Station in vorn_engine.h (defined at the end of stations.cpp) ask the
// same rules for the code above the engine.  Not installed.
#ifndef VORN_ENGINE_STATIONS_H
#define VORN_ENGINE_STATIONS_H

#include <cstddef>
#include <vector>

#include "solvers.h"

namespace vorn::inline v2::detail {

// ---- The station as the solvers read it

// Appends the station's kind, servers (1 unless it has several) and rate
// multipliers (none unless they are given per number present) to m.
void flatten_station(const Station &s, Dense &m);

// The classes' own rate multipliers of every station into m.class_rates
// (after its classes and demands): at a station where the classes that
// visit it differ in them, each class's list as it takes it; where they
// all take one profile, that profile as the station's rates and none per
// class.
void flatten_class_rates(const Model &model, Dense &m);

// The first station whose classes differ in rate multipliers, or K.
std::size_t class_rates_station(const Dense &m);

// "queueing", "delay", "multi-server", "load-dependent",
// "preemptive-resume priority" or "head-of-line priority".
const char *kind_word(StationKind kind);

// ---- The kinds, as the solvers and vorn_engine.h's predicates ask them

// Whether the kind is a delay (as many servers as jobs, no queue).
bool is_delay(StationKind kind);

// Whether the station serves its classes by priority (one server).
bool serves_by_priority(StationKind kind);

// Whether its rate follows the jobs present through its rate multipliers.
bool varies_with_load(StationKind kind);

// Whether a station of the kind with `servers` has more than one.
bool several_servers(StationKind kind, int servers);

// Whether it has a capacity that a load can exhaust (not a delay).
bool can_saturate(StationKind kind);

// Why a what-if may not set a station's servers, as the words after its
// name in the refusal; null at a queue and at a multi-server station.
const char *servers_fixed(StationKind kind);

// Whether population_walk() takes the station (a queue or a delay).
bool population_walk_takes(StationKind kind);

// Whether product form needs every class to have one service time there.
bool needs_one_service_time(StationKind kind);

// ---- Rates

// Multiplier of station k's nominal rate with n >= 1 jobs present.
double rate_with(const Dense &m, std::size_t k, long n);

// The multiplier of class c's own rate at station k with n >= 1 jobs
// present: its own list where the classes' differ, else rate_with.
double class_rate_with(const Dense &m, std::size_t k, std::size_t c, long n);

// Whether station k's classes have rate multipliers of their own.
bool has_class_rates(const Dense &m, std::size_t k);

// Number of rate multipliers that matter below `population` jobs: trailing
// repeats of the last value and values beyond the population do not.
long varying_length(const Dense &m, std::size_t k, long population);

// r(1) ... r(L) where the rate varies with the jobs present, as the
// approximate solvers read it (r(L) beyond), or empty: at a queue or a
// delay, and at m servers that `jobs` jobs can never fill.
std::vector<double> varying_rates(const Dense &m, std::size_t k, double jobs);

// The first j at which the rate falls as jobs join, r(j + 1) < r(j); 0
// where it never does.
std::size_t falling_rate(const Dense &m, std::size_t k);

// ---- Queueing and utilization

// Whether nobody ever waits at station k with `jobs` jobs in the network:
// a delay, or at least as many servers as jobs.
bool acts_as_delay(const Dense &m, std::size_t k, double jobs);

// Whether station k has a capacity that a load can exhaust (not a delay).
bool can_saturate(const Dense &m, std::size_t k);

// The utilization that `busy` (throughput × demand) makes at station k:
// per server at a multi-server station.
double per_server(const Dense &m, std::size_t k, double busy);

// Whether a class's utilization of station k is its share, by its load,
// of the probability that the station is busy (at a load-dependent one).
bool utilization_is_busy_share(const Dense &m, std::size_t k);

// ---- Open classes

// The work per time unit that station k does at most, in demand units.
double open_capacity(const Dense &m, std::size_t k);

// How a saturation refusal qualifies the utilization: "", " per server",
// " of its highest rate".
const char *capacity_words(const Dense &m, std::size_t k);

// Whether an open load at station k slows the closed classes there by
// 1 / (1 - load) (at a queue); elsewhere a mixed model has them apart.
bool slowed_by_open_load(const Dense &m, std::size_t k);

// Whether open and closed classes may share station k in a mixed model.
bool shared_by_open_and_closed(const Dense &m, std::size_t k);

// At station k offered `load` by the open classes, with `closed_jobs`
// closed jobs queued there: the factor that turns an open job's demand
// into its residence time (M/M/1, Erlang's C formula, or the birth-death
// solution), and the probability that the station is busy where that is
// how its utilization reads.
struct OpenStretch {
  double stretch = 1, busy = 0;
};
OpenStretch open_stretch(const Dense &m, std::size_t k, double load, double closed_jobs);

// ---- Bounds

// A closed job's residence per unit of demand at station k lies between
// the least and the largest j / r(j) over the j <= jobs present; capacity
// is the largest rate it reaches.
struct ClosedStretch {
  double least = 1, largest = 1, capacity = 1;
};
ClosedStretch closed_stretch(const Dense &m, std::size_t k, long jobs);

// The least j / r(j) over any number present.
double least_open_stretch(const Dense &m, std::size_t k);

// Whether balanced job bounds hold at station k (a queue or a delay).
bool balanced_bounds_apply(StationKind kind);
bool balanced_bounds_apply(const Dense &m, std::size_t k);

}  // namespace vorn::v2::detail

#endif  // VORN_ENGINE_STATIONS_H
