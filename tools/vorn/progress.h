// progress.h - a sweep's progress on standard error: shown only when that
// is a terminal and the sweep has run for more than a second, and cleared
// when the sweep ends.
#ifndef VORN_PROGRESS_H
#define VORN_PROGRESS_H

#include <chrono>
#include <cstdio>

#include "whatif/sweep.h"

namespace vorn {

// A bar on `out`, first drawn once `delay` has passed since the call,
// redrawn at most ten times a second, and erased at the last point.
Progress progress_bar(std::FILE *out, std::chrono::milliseconds delay);

// progress_bar(stderr, one second) when standard error is a terminal; an
// empty Progress otherwise.
Progress terminal_progress();

}  // namespace vorn

#endif  // VORN_PROGRESS_H
