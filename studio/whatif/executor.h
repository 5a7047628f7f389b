// executor.h - where the studio's parallel work runs: threads started for
// each question, or an executor a program hands it, so that a service
// running many questions at once shares one pool of threads instead of
// each question starting its own; and how many threads the process may
// use, from its CPU affinity and its cgroup's CPU quota.
#ifndef VORN_EXECUTOR_H
#define VORN_EXECUTOR_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vorn::inline v2::studio {

// Runs tasks on threads of its own.  A question hands it its helpers and
// works on the calling thread too; a helper that starts once the question
// has no work left returns at once, touching nothing of the question's,
// so a busy executor never holds a question up.
class Executor {
 public:
  virtual ~Executor() = default;
  // How many tasks it runs at once: the threads a question asks for by
  // default.
  virtual unsigned concurrency() const = 0;
  // Runs `task` on one of its threads, now or later; returns at once.
  // The task catches its own exceptions.
  virtual void submit(std::function<void()> task) = 0;
};

// A fixed number of threads taking tasks in the order submitted; the
// destructor runs the tasks still waiting, then joins the threads.
class ThreadPool final : public Executor {
 public:
  explicit ThreadPool(unsigned threads);
  ~ThreadPool() override;
  ThreadPool(const ThreadPool &) = delete;
  ThreadPool &operator=(const ThreadPool &) = delete;

  unsigned concurrency() const override { return static_cast<unsigned>(threads_.size()); }
  void submit(std::function<void()> task) override;

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

// The threads the process may use: the CPUs its affinity allows, no more
// than its cgroup's CPU quota rounded up (cgroup v2's cpu.max, or v1's
// cpu.cfs_quota_us over cpu.cfs_period_us, the least along the cgroup's
// path), at least 1.  What SweepSettings::jobs = 0 and the calibration's
// jobs = 0 start.
unsigned available_threads();

// The threads a question starts: `jobs`, or where that is 0 the
// executor's concurrency, or without one available_threads().
unsigned threads_for(unsigned jobs, const Executor *executor);

// What available_threads() reads, apart for tests: the CPU quota of the
// cgroup that `proc_self_cgroup` (the text of /proc/self/cgroup) names,
// under the cgroup file system mounted at `root` (/sys/fs/cgroup), in
// CPUs; none when no level of it sets one.
std::optional<double> cgroup_cpu_quota(const std::string &proc_self_cgroup,
                                       const std::string &root);
// min(cpus, quota rounded up), at least 1.
unsigned threads_within(unsigned cpus, std::optional<double> quota);

// Runs work(0) on this thread and work(1) ... work(count - 1) as helpers
// on the executor, or on threads started for them when it is null, and
// returns once work(0) has returned and no helper still works (a helper
// that has not started by then does nothing).  While helpers work,
// `waiting` is called about every 20 ms on this thread, when given.
// Each work(t) catches its own exceptions.
void run_parallel(Executor *executor, unsigned count, const std::function<void(unsigned)> &work,
                  const std::function<void()> &waiting = {});

}  // namespace vorn::v2::studio

#endif  // VORN_EXECUTOR_H
