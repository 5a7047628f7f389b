// progress.h - a sweep's progress on standard error: shown only when that
// is a terminal and the sweep has run for more than a second, and cleared
// when the sweep ends.
#ifndef VORN_PROGRESS_H
#define VORN_PROGRESS_H

#include "sweep.h"

namespace vorn {

// An empty Progress when standard error is not a terminal.
Progress terminal_progress();

}  // namespace vorn

#endif  // VORN_PROGRESS_H
