// progress.cpp - the sweep progress bar: "vorn: sweep [#####     ] 412 of
// 1000 points" redrawn in place.
#include "progress.h"

#include <unistd.h>

#include <memory>
#include <string>

namespace vorn {
namespace {

constexpr std::size_t kBarWidth = 30;
constexpr std::chrono::milliseconds kRedraw{100};

std::string bar(std::size_t done, std::size_t total) {
  const std::size_t filled = kBarWidth * done / total;
  std::string text(kBarWidth + 2, ' ');
  text.front() = '[';
  text.back() = ']';
  text.replace(1, filled, filled, '#');
  return text;
}
}  // namespace

Progress progress_bar(std::FILE *out, std::chrono::milliseconds delay) {
  using Clock = std::chrono::steady_clock;
  struct State {
    Clock::time_point start = Clock::now(), shown_at;
    bool showing = false;
  };
  auto state = std::make_shared<State>();
  return [state, out, delay](std::size_t done, std::size_t total) {
    const Clock::time_point now = Clock::now();
    if (done == total) {
      if (state->showing) std::fprintf(out, "\r\033[K");
      std::fflush(out);
      return;
    }
    if (now - state->start < delay) return;
    if (state->showing && now - state->shown_at < kRedraw) return;
    std::fprintf(out, "\rvorn: sweep %s %zu of %zu points", bar(done, total).c_str(), done, total);
    std::fflush(out);
    state->shown_at = now;
    state->showing = true;
  };
}

Progress terminal_progress() {
  if (!isatty(STDERR_FILENO)) return nullptr;
  return progress_bar(stderr, std::chrono::seconds(1));
}

}  // namespace vorn
