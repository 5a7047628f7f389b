// parallel.h - work over many items split into ranges, handed out to the
// threads of an executor (or threads of their own), in calibration's
// estimates and validation; each item's result goes to its own place, so
// the answer does not depend on the threads.
#ifndef VORN_PARALLEL_H
#define VORN_PARALLEL_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

#include "whatif/executor.h"

namespace vorn::inline v2::studio {

// Calls work(begin, end) over [0, count) in up to `jobs` ranges (0: the
// executor's concurrency, or without one available_threads()); the first
// exception thrown is thrown again here.
inline void for_ranges(std::size_t count, unsigned jobs,
                       const std::function<void(std::size_t, std::size_t)> &work,
                       Executor *executor = nullptr) {
  jobs = threads_for(jobs, executor);
  const std::size_t ranges = std::min<std::size_t>(jobs, count);
  if (ranges <= 1) {
    if (count) work(0, count);
    return;
  }
  std::vector<std::exception_ptr> failures(ranges);
  std::atomic<std::size_t> next{0};
  run_parallel(executor, static_cast<unsigned>(ranges), [&](unsigned) {
    for (std::size_t r = next++; r < ranges; r = next++) {
      try {
        work(count * r / ranges, count * (r + 1) / ranges);
      } catch (...) {
        failures[r] = std::current_exception();
      }
    }
  });
  for (const std::exception_ptr &f : failures)
    if (f) std::rethrow_exception(f);
}

}  // namespace vorn::v2::studio

#endif  // VORN_PARALLEL_H
