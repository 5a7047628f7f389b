// parallel.h - work over many items split into ranges, one per thread, in
// calibration's estimates and validation; each item's result goes to its
// own place, so the answer does not depend on the threads.
#ifndef VORN_PARALLEL_H
#define VORN_PARALLEL_H

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace vorn {

// Calls work(begin, end) over [0, count) in up to `jobs` ranges (0: one per
// core); the first exception thrown is thrown again here.
inline void for_ranges(std::size_t count, unsigned jobs,
                       const std::function<void(std::size_t, std::size_t)> &work) {
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t ranges = std::min<std::size_t>(jobs, count);
  if (ranges <= 1) {
    if (count) work(0, count);
    return;
  }
  std::vector<std::exception_ptr> failures(ranges);
  std::vector<std::thread> threads;
  for (std::size_t r = 0; r < ranges; r++)
    threads.emplace_back([&, r] {
      try {
        work(count * r / ranges, count * (r + 1) / ranges);
      } catch (...) {
        failures[r] = std::current_exception();
      }
    });
  for (std::thread &t : threads) t.join();
  for (const std::exception_ptr &f : failures)
    if (f) std::rethrow_exception(f);
}

}  // namespace vorn

#endif  // VORN_PARALLEL_H
