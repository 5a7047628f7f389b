// executor.cpp - the pool of threads, the helpers a question hands an
// executor, and the threads the process may use.
#include "whatif/executor.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

namespace vorn::inline v2::studio {

// Runs helper work in parallel and works out how many threads to use. Pool threads loop in
// serve(), taking tasks from one queue under mutex_; run_parallel() submits its helpers there, or
// starts a thread for each, and does share 0 itself. It then closes the Helpers record it shares
// with them, so late helpers return at once, and waits for the running ones before the caller's
// work can go out of scope. The thread count comes from the CPU affinity, cut to the smallest
// cgroup quota found.
ThreadPool::ThreadPool(unsigned threads) {
  // Starts one thread even for 0, or submitted tasks would never run. threads_ is the last member
  // declared, so the queue and its mutex exist before a thread enters serve().
  for (unsigned t = 0; t < std::max(1u, threads); t++) threads_.emplace_back([this] { serve(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so a worker that has just found nothing to do cannot miss the notify
    // and sleep for good.
    closing_ = true;
  }
  ready_.notify_all();
  for (std::thread &t : threads_) t.join();
}

void ThreadPool::submit(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void ThreadPool::serve() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
      // Reached with an empty queue only when closing, so tasks still queued at destruction are
      // run first.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs unlocked so that other threads can take tasks meanwhile; an exception leaving the task
    // would end the process.
    task();
  }
}

namespace {

// What a question's helpers share with it, kept alive by the helpers that
// have not run yet: once it is closed, they return without touching the
// question's work.
struct Helpers {
  std::mutex mutex;
  std::condition_variable idle;
  bool closed = false;
  unsigned running = 0;
  // Points at the caller's function, so a helper reads it only after counting itself in running
  // while closed was false.
  const std::function<void(unsigned)> *work = nullptr;
};

void help(const std::shared_ptr<Helpers> &helpers, unsigned t) {
  {
    std::lock_guard<std::mutex> lock(helpers->mutex);
    if (helpers->closed) return;
    // Counted under the same lock that checked closed, so close_and_wait() either sees this helper
    // or has already turned it away.
    helpers->running++;
  }
  (*helpers->work)(t);
  std::lock_guard<std::mutex> lock(helpers->mutex);
  helpers->running--;
  helpers->idle.notify_all();
}

// Closes the helpers and waits for those still working, calling `waiting`
// meanwhile; what `waiting` throws is thrown once none works.
void close_and_wait(Helpers &helpers, const std::function<void()> &waiting) {
  std::exception_ptr failure;
  std::unique_lock<std::mutex> lock(helpers.mutex);
  helpers.closed = true;
  while (helpers.running > 0) {
    if (!waiting || failure) {
      helpers.idle.wait(lock, [&] { return helpers.running == 0; });
      break;
    }
    if (helpers.idle.wait_for(lock, std::chrono::milliseconds(20),
                              [&] { return helpers.running == 0; }))
      break;
    // Helpers need the mutex to count themselves out, so it is not held during waiting().
    lock.unlock();
    try {
      waiting();
    } catch (...) {
      // Kept rather than thrown now, since helpers may still be using the caller's work; from here
      // on the loop just waits for them.
      failure = std::current_exception();
    }
    lock.lock();
  }
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

std::string text_of(const std::string &path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return in ? text.str() : std::string();
}

// A quota in CPUs from cgroup v2's "QUOTA PERIOD" ("max PERIOD": none).
std::optional<double> v2_quota(const std::string &cpu_max) {
  std::istringstream in(cpu_max);
  std::string quota;
  double period = 0;
  // "150000 100000" gives 1.5 CPUs; an empty text, as from a file that cannot be read, gives none.
  if (!(in >> quota >> period) || quota == "max" || !(period > 0)) return std::nullopt;
  try {
    const double q = std::stod(quota);
    if (q > 0) return q / period;
  } catch (const std::exception &) {
  }
  return std::nullopt;
}

// From cgroup v1's quota and period in microseconds (a quota of -1: none).
std::optional<double> v1_quota(const std::string &quota_us, const std::string &period_us) {
  try {
    const double q = std::stod(quota_us), p = std::stod(period_us);
    if (q > 0 && p > 0) return q / p;
  } catch (const std::exception &) {
  }
  return std::nullopt;
}

std::optional<double> least(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// The quota of `dir` and of every folder above it up to `top`.
template <typename QuotaAt>
std::optional<double> least_along(const std::string &top, std::string path, QuotaAt quota_at) {
  std::optional<double> found;
  for (;;) {
    found = least(found, quota_at(top + path));
    if (path.empty() || path == "/") return found;
    const std::size_t slash = path.rfind('/');
    // For "/a/b" the folders read are /a/b, /a and then top itself, as a parent's quota also
    // limits its children.
    path = slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
  }
}

unsigned affinity_cpus() {
#ifndef __EMSCRIPTEN__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  // hardware_concurrency() may return 0 when the count is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::optional<double> cgroup_cpu_quota(const std::string &proc_self_cgroup,
                                       const std::string &root) {
  std::istringstream lines(proc_self_cgroup);
  std::optional<double> found;
  for (std::string line; std::getline(lines, line);) {
    // "ID:CONTROLLERS:PATH"
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    // cgroup v2 lines name no controllers, as in "0::/path".
    if (controllers.empty()) {
      found = least(found, least_along(root, path, [](const std::string &dir) {
                      return v2_quota(text_of(dir + "/cpu.max"));
                    }));
      continue;
    }
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) {
      if (name != "cpu") continue;
      for (const std::string &mount : {root + "/cpu", root + "/cpu,cpuacct", root + "/cpuacct,cpu"})
        found = least(found, least_along(mount, path, [](const std::string &dir) {
                        return v1_quota(text_of(dir + "/cpu.cfs_quota_us"),
                                        text_of(dir + "/cpu.cfs_period_us"));
                      }));
    }
  }
  return found;
}

unsigned threads_within(unsigned cpus, std::optional<double> quota) {
  unsigned threads = std::max(1u, cpus);
  // 8 CPUs and a quota of 1.5 give 2 threads; a quota of 0.5 still gives 1.
  if (quota && *quota > 0)
    threads = std::min(threads, static_cast<unsigned>(std::max(1.0, std::ceil(*quota))));
  return threads;
}

unsigned threads_for(unsigned jobs, const Executor *executor) {
  if (jobs) return jobs;
  return executor ? std::max(1u, executor->concurrency()) : available_threads();
}

unsigned available_threads() {
  return threads_within(affinity_cpus(),
                        cgroup_cpu_quota(text_of("/proc/self/cgroup"), "/sys/fs/cgroup"));
}

void run_parallel(Executor *executor, unsigned count, const std::function<void(unsigned)> &work,
                  const std::function<void()> &waiting) {
  if (count == 0) return;
  auto helpers = std::make_shared<Helpers>();
  helpers->work = &work;
  std::vector<std::thread> started;
  std::vector<unsigned> left;
  for (unsigned t = 1; t < count; t++) {
    try {
      if (executor)
        executor->submit([helpers, t] { help(helpers, t); });
      else
        started.emplace_back([helpers, t] { help(helpers, t); });
    } catch (const std::exception &) {  // no thread to be had: this one does it
      left.push_back(t);
    }
  }
  work(0);
  for (unsigned t : left) work(t);
  std::exception_ptr failure;
  try {
    close_and_wait(*helpers, waiting);
  } catch (...) {
    failure = std::current_exception();
  }
  // Joined before rethrowing, as destroying a joinable thread ends the process.
  for (std::thread &helper : started) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vorn::v2::studio
