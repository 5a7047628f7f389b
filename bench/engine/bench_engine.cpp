// bench_engine.cpp - solve times of the engine's exact solver: the C
// calls' 3 × 100 model at ten stations (also with an interruption check
// that never stops it), six classes of six, one class of a thousand with
// load-dependent stations, one class of a million at two stations, and
// independent solves on every core at once.  Each benchmark builds its model once and times
// vorn::solve, which checks and flattens the model and assembles the
// Result as well.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine_models.h"
#include "vorn_engine.h"

namespace {

double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

// Times one exact solve; reports the population vectors, the time per
// vector and station ("per_vector_station", seconds with an SI prefix) and
// per step of the work budget ("per_step").
void exact_solve(benchmark::State &state, const vorn::Model &model,
                 const vorn::Options &options = {vorn::Method::Exact}) {
  for (auto _ : state) {
    vorn::Result r = vorn::solve(model, options);
    benchmark::DoNotOptimize(r);
  }
  const vorn::ExactCost cost = vorn::exact_cost(model);
  state.counters["vectors"] = cost.vectors;
  state.counters["per_vector_station"] = benchmark::Counter(
      cost.vectors * static_cast<double>(model.station_count()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["per_step"] = benchmark::Counter(
      cost.steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Engine_Exact_3x100_10stations(benchmark::State &state) {
  exact_solve(state, engine_models::closed_model(10, 3, 100));
}
BENCHMARK(BM_Engine_Exact_3x100_10stations)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

// The same with Options::interrupted set to a check that never stops the
// solve: what asking it costs.
void BM_Engine_Exact_3x100_10stations_checked(benchmark::State &state) {
  std::atomic<bool> stop{false};
  vorn::Options options{vorn::Method::Exact};
  options.interrupted = [&stop] { return stop.load(std::memory_order_relaxed); };
  exact_solve(state, engine_models::closed_model(10, 3, 100), options);
}
BENCHMARK(BM_Engine_Exact_3x100_10stations_checked)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

void BM_Engine_Exact_6x6_10stations(benchmark::State &state) {
  exact_solve(state, engine_models::closed_model(10, 6, 6));
}
BENCHMARK(BM_Engine_Exact_6x6_10stations)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

void BM_Engine_Exact_1x1000_10stations_3ld(benchmark::State &state) {
  exact_solve(state, engine_models::load_dependent_model(1000));
}
BENCHMARK(BM_Engine_Exact_1x1000_10stations_3ld)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

// One class at two stations: each vector waits for the one before it, so
// that a step takes longest here.
void BM_Engine_Exact_1x1000000_2stations(benchmark::State &state) {
  exact_solve(state, engine_models::closed_model(2, 1, 1000000));
}
BENCHMARK(BM_Engine_Exact_1x1000000_2stations)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

// Independent solves of one model each, on 1 thread, on half the CPUs and
// on every CPU at once; compare items_per_second (solves per second, all
// threads).
void BM_Engine_Exact_Parallel_3x30_10stations(benchmark::State &state) {
  const vorn::Model model = engine_models::closed_model(10, 3, 30);
  const vorn::Options options{vorn::Method::Exact};
  for (auto _ : state) {
    vorn::Result r = vorn::solve(model, options);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Engine_Exact_Parallel_3x30_10stations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2)))
    ->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->ComputeStatistics("min", fastest);

// Tasks per second of `tasks` runs of `task` on `threads` threads at once.
// In a pool the threads take the tasks from one count, as the sweeps'
// workers do, so that a slower CPU does fewer; else each thread does its
// even share and the last one to finish sets the time.
template <typename Task>
double rate_of(const Task &task, int threads, long tasks, bool pool) {
  std::atomic<long> taken{0};
  const long share = tasks / threads;
  auto worker = [&] {
    for (long i = 0; pool ? taken.fetch_add(1, std::memory_order_relaxed) < tasks : i < share;
         i++)
      task();
  };
  const auto start = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> others;
    for (int t = 1; t < threads; t++) others.emplace_back(worker);
    worker();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(pool ? tasks : share * threads) / seconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// How a task scales over N threads.  Each iteration measures one thread's
// rate before and after each N-thread measurement, so that a shared
// machine's slow moments fall on both sides of the ratio.  "scaling": N
// threads' rate in a pool over N times one thread's; "even_shares": the
// same with each thread doing an even share, as the threads of
// BM_Engine_Exact_Parallel_3x30_10stations do; the medians of the
// iterations.
template <typename Task>
void scaling(benchmark::State &state, const Task &task, long per_thread) {
  const int threads = static_cast<int>(state.range(0));
  std::vector<double> pooled, even;
  for (auto _ : state) {
    const double before = rate_of(task, 1, per_thread, true);
    const double pool = rate_of(task, threads, per_thread * threads, true);
    const double between = rate_of(task, 1, per_thread, true);
    const double shares = rate_of(task, threads, per_thread * threads, false);
    const double after = rate_of(task, 1, per_thread, true);
    pooled.push_back(pool / (threads * (before + between) / 2));
    even.push_back(shares / (threads * (between + after) / 2));
  }
  state.counters["scaling"] = median(pooled);
  state.counters["even_shares"] = median(even);
}

void BM_Engine_Exact_Scaling_3x30_10stations(benchmark::State &state) {
  const vorn::Model model = engine_models::closed_model(10, 3, 30);
  const vorn::Options options{vorn::Method::Exact};
  scaling(
      state,
      [&] {
        vorn::Result r = vorn::solve(model, options);
        benchmark::DoNotOptimize(r);
      },
      400);
}

// The same for pure arithmetic, what the machine's CPUs give at once with
// no memory: twelve independent chains of multiplications and additions,
// about as long as one solve of the model above.
void BM_Arithmetic_Scaling(benchmark::State &state) {
  scaling(
      state,
      [] {
        double x[12];
        for (int i = 0; i < 12; i++) x[i] = 1 + i * 1e-9;
        for (long k = 0; k < 360000; k++)
          for (double &v : x) v = v * 0.9999999 + 1e-7;
        for (double &v : x) benchmark::DoNotOptimize(v);
      },
      400);
}

#define VORN_SCALING_THREADS(b)                                                          \
  BENCHMARK(b)                                                                           \
      ->ArgName("threads")                                                               \
      ->Arg(1)                                                                           \
      ->Arg(2)                                                                           \
      ->Arg(4)                                                                           \
      ->Arg(7)                                                                           \
      ->Arg(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))         \
      ->Iterations(7)                                                                    \
      ->Unit(benchmark::kMillisecond)                                                    \
      ->UseRealTime()
VORN_SCALING_THREADS(BM_Engine_Exact_Scaling_3x30_10stations);
VORN_SCALING_THREADS(BM_Arithmetic_Scaling);
#undef VORN_SCALING_THREADS

}  // namespace
