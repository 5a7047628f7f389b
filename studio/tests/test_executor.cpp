// test_executor.cpp - where the studio's parallel work runs: the threads
// the process may use from its affinity and its cgroup's quota, sweeps
// sharing one pool with the same rows as a serial run, and a pool busy
// with other work holding no question up.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "cli_support.h"
#include "document/engine_model.h"
#include "document/json_format.h"
#include "whatif/executor.h"
#include "whatif/sweep.h"

namespace {

namespace fs = std::filesystem;

// A cgroup file system laid out under a scratch folder.
class CgroupTree {
 public:
  CgroupTree() : root_(fs::temp_directory_path() / ("vorn-cgroup-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~CgroupTree() { fs::remove_all(root_); }

  void write(const std::string &path, const std::string &text) {
    const fs::path file = root_ / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  std::string root() const { return root_.string(); }

 private:
  fs::path root_;
};

TEST(AvailableThreads, TheQuotaIsTheLeastAlongTheCgroupsPath) {
  const struct {
    const char *what;
    std::vector<std::pair<const char *, const char *>> files;
    const char *proc_self_cgroup;
    std::optional<double> quota;
  } cases[] = {
      {"v2 without a limit", {{"svc/cpu.max", "max 100000\n"}}, "0::/svc\n", std::nullopt},
      {"v2, a quota of one and a half CPUs", {{"svc/cpu.max", "150000 100000\n"}}, "0::/svc\n", 1.5},
      {"v2, a parent's quota below its child's",
       {{"a/cpu.max", "200000 100000\n"}, {"a/b/cpu.max", "400000 100000\n"}}, "0::/a/b\n", 2.0},
      {"v2, a child's quota below its parent's",
       {{"a/cpu.max", "800000 100000\n"}, {"a/b/cpu.max", "50000 100000\n"}}, "0::/a/b\n", 0.5},
      {"v2 at the root, which has no cpu.max", {}, "0::/\n", std::nullopt},
      {"v2, a file that is not a quota", {{"svc/cpu.max", "lots\n"}}, "0::/svc\n", std::nullopt},
      {"v1's quota and period",
       {{"cpu,cpuacct/job/cpu.cfs_quota_us", "300000\n"},
        {"cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
       "4:cpu,cpuacct:/job\n3:memory:/job\n", 3.0},
      {"v1 without a limit",
       {{"cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n"},
        {"cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
       "4:cpu,cpuacct:/job\n", std::nullopt},
      {"v1's memory controller alone", {{"memory/job/cpu.cfs_quota_us", "100000\n"}},
       "3:memory:/job\n", std::nullopt},
  };
  for (const auto &c : cases) {
    CgroupTree tree;
    for (const auto &[path, text] : c.files) tree.write(path, text);
    EXPECT_EQ(vorn::studio::cgroup_cpu_quota(c.proc_self_cgroup, tree.root()), c.quota) << c.what;
  }
}

TEST(AvailableThreads, NoMoreThanTheQuotaRoundedUpNorTheCpus) {
  EXPECT_EQ(vorn::studio::threads_within(12, std::nullopt), 12u);
  EXPECT_EQ(vorn::studio::threads_within(12, 1.5), 2u);
  EXPECT_EQ(vorn::studio::threads_within(12, 0.2), 1u);
  EXPECT_EQ(vorn::studio::threads_within(4, 16.0), 4u);
  EXPECT_EQ(vorn::studio::threads_within(0, std::nullopt), 1u);
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const unsigned threads = vorn::studio::available_threads();
  EXPECT_GE(threads, 1u);
  EXPECT_LE(threads, static_cast<unsigned>(CPU_COUNT(&set)));
}

vorn::Model central_server() {
  return vorn::studio::to_model(vorn::studio::read_model_file(cli_test::example("central-server.json")));
}

std::vector<double> populations(int most) {
  std::vector<double> values;
  for (int n = 1; n <= most; n++) values.push_back(n);
  return values;
}

std::string rows_text(const vorn::studio::Sweep &s) {
  std::string out;
  char cell[40];
  for (const vorn::studio::SweepRow &r : s.rows)
    for (const std::vector<double> *figures : {&r.throughput, &r.response_time, &r.utilization})
      for (double v : *figures) {
        std::snprintf(cell, sizeof cell, "%a ", v);
        out += cell;
      }
  return out;
}

// Eight sweeps asked at once from eight threads share a pool of three:
// each has the rows of a serial sweep, and only the pool's threads and
// the askers solve.
TEST(Executor, SweepsSharingOnePoolKeepTheirRows) {
  const vorn::Model m = central_server();
  const vorn::studio::WhatIf w = vorn::studio::what_if_of(m, vorn::studio::Parameter::Population, "users", "");
  vorn::studio::SweepSettings serial;
  serial.jobs = 1;
  const std::string expected = rows_text(vorn::studio::run_sweep(m, w, populations(400), serial));

  vorn::studio::ThreadPool pool(3);
  EXPECT_EQ(pool.concurrency(), 3u);
  std::mutex mutex;
  std::set<std::thread::id> solvers, askers;
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); i++)
    threads.emplace_back([&, i] {
      {
        std::lock_guard<std::mutex> lock(mutex);
        askers.insert(std::this_thread::get_id());
      }
      vorn::studio::SweepSettings shared;
      shared.executor = &pool;
      shared.progress = [&](std::size_t, std::size_t) {
        std::lock_guard<std::mutex> lock(mutex);
        solvers.insert(std::this_thread::get_id());
      };
      got[i] = rows_text(vorn::studio::run_sweep(m, w, populations(400), shared));
    });
  for (std::thread &t : threads) t.join();
  for (const std::string &rows : got) EXPECT_EQ(rows, expected);
  std::size_t helpers = 0;
  for (const std::thread::id &id : solvers) helpers += askers.count(id) == 0;
  EXPECT_LE(helpers, 3u);
}

// A pool whose only thread is held by other work: the sweep is solved on
// the asking thread, and its helpers, run once the pool is free, do
// nothing.
TEST(Executor, ABusyPoolHoldsNoQuestionUp) {
  const vorn::Model m = central_server();
  const vorn::studio::WhatIf w = vorn::studio::what_if_of(m, vorn::studio::Parameter::Population, "users", "");
  vorn::studio::ThreadPool pool(1);
  std::mutex mutex;
  std::condition_variable released;
  bool free = false;
  pool.submit([&] {
    std::unique_lock<std::mutex> lock(mutex);
    released.wait(lock, [&] { return free; });
  });
  vorn::studio::SweepSettings settings;
  settings.executor = &pool;
  settings.jobs = 4;
  const vorn::studio::Sweep s = vorn::studio::run_sweep(m, w, populations(50), settings);
  EXPECT_EQ(s.rows.size(), 50u);
  {
    std::lock_guard<std::mutex> lock(mutex);
    free = true;
  }
  released.notify_all();
  vorn::studio::SweepSettings serial;
  serial.jobs = 1;
  EXPECT_EQ(rows_text(s), rows_text(vorn::studio::run_sweep(m, w, populations(50), serial)));
}

// The asking thread alone answers the check (as Python's signals do):
// a sweep on a pool still stops while the pool's threads solve.
TEST(Executor, AStopAnsweredOnTheAskingThreadStopsThePoolsHelpers) {
  const vorn::Model m = central_server();
  const vorn::studio::WhatIf w = vorn::studio::what_if_of(m, vorn::studio::Parameter::Population, "users", "");
  vorn::studio::ThreadPool pool(2);
  const std::thread::id asker = std::this_thread::get_id();
  std::atomic<int> asked{0};
  vorn::studio::SweepSettings settings;
  settings.executor = &pool;
  settings.jobs = 3;
  settings.options.interrupted = [&] {
    return std::this_thread::get_id() == asker && ++asked >= 3;
  };
  EXPECT_THROW(vorn::studio::run_sweep(m, w, populations(200000), settings), vorn::Interrupted);
}

}  // namespace
