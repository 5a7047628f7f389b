// progress.cpp - the sweep progress bar: "[#####     ] 412 of 1000 points"
// redrawn in place at most ten times a second.
#include "progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace vorn {
namespace {

constexpr std::size_t kBarWidth = 30;

std::string bar(std::size_t done, std::size_t total) {
  const std::size_t filled = kBarWidth * done / total;
  std::string text(kBarWidth + 2, ' ');
  text.front() = '[';
  text.back() = ']';
  text.replace(1, filled, filled, '#');
  return text;
}
}  // namespace

Progress terminal_progress() {
  if (!isatty(STDERR_FILENO)) return nullptr;
  using Clock = std::chrono::steady_clock;
  struct State {
    Clock::time_point start = Clock::now(), shown_at;
    bool showing = false;
  };
  auto state = std::make_shared<State>();
  return [state](std::size_t done, std::size_t total) {
    const Clock::time_point now = Clock::now();
    if (done == total) {
      if (state->showing) std::fprintf(stderr, "\r\033[K");
      return;
    }
    if (now - state->start < std::chrono::seconds(1)) return;
    if (state->showing && now - state->shown_at < std::chrono::milliseconds(100)) return;
    std::fprintf(stderr, "\rvorn: sweep %s %zu of %zu points", bar(done, total).c_str(), done,
                 total);
    state->shown_at = now;
    state->showing = true;
  };
}

}  // namespace vorn
