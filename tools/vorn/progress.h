// progress.h - a sweep's or a search's progress on standard error: shown
// only when that is a terminal and the work has run for more than a
// second, with an estimate of the time left, and cleared when it ends.
#ifndef VORN_PROGRESS_H
#define VORN_PROGRESS_H

#include <chrono>
#include <cstdio>
#include <string>

#include "whatif/sweep.h"

namespace vorn {

// A bar on `out`, first drawn once `delay` has passed since the call,
// redrawn at most ten times a second, and erased at the last point:
// "vorn: TASK [####   ] 412 of 1000 UNITS, about 3 s left".
studio::Progress progress_bar(std::FILE *out, std::chrono::milliseconds delay, const char *task = "sweep",
                      const char *units = "points");

// The time the rest takes at the pace so far, once a second has given a
// pace to go by, as the bar ends with it: ", about 40 s left" (and an
// erase to the line's end, the estimate's length changing), or nothing.
std::string time_left(std::chrono::steady_clock::duration elapsed, std::size_t done,
                      std::size_t total);

// progress_bar(stderr, one second, ...) when standard error is a
// terminal; an empty Progress otherwise.
studio::Progress terminal_progress(const char *task = "sweep", const char *units = "points");

}  // namespace vorn

#endif  // VORN_PROGRESS_H
