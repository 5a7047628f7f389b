// progress.cpp - the progress bar: "vorn: sweep [#####     ] 412 of 1000
// points, about 3 s left" redrawn in place.
#include "progress.h"

#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>

namespace vorn {
namespace {

// Marks between the brackets; the text that bar() builds is two characters longer.
constexpr std::size_t kBarWidth = 30;
constexpr std::chrono::milliseconds kRedraw{100};

// The integer division rounds down, so 412 of 1000 gives 30 * 412 / 1000 = 12 marks and the bar is
// full only at the end. total must not be zero; progress_bar has already returned for 0 of 0,
// where done equals total.
std::string bar(std::size_t done, std::size_t total) {
  const std::size_t filled = kBarWidth * done / total;
  std::string text(kBarWidth + 2, ' ');
  text.front() = '[';
  text.back() = ']';
  text.replace(1, filled, filled, '#');
  return text;
}
}  // namespace

std::string time_left(std::chrono::steady_clock::duration elapsed, std::size_t done,
                      std::size_t total) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // This return also keeps a zero done away from the division below.
  if (seconds < 1 || done == 0) return "";
  // The points still to do, at the average time per finished point: 5 s for 412 of 1000 leaves 5 *
  // 588 / 412 = 7.1 s, which is rounded up to "about 8 s".
  const double left = seconds * static_cast<double>(total - done) / static_cast<double>(done);
  const auto about = [](double amount, const char *unit) {
    return ", about " + std::to_string(static_cast<long long>(std::ceil(amount))) + " " + unit +
           " left\033[K";
  };
  if (left < 60) return about(left, "s");
  if (left < 3600) return about(left / 60, "min");
  return about(left / 3600, "h");
}

studio::Progress progress_bar(std::FILE *out, std::chrono::milliseconds delay, const char *task,
                      const char *units) {
  using Clock = std::chrono::steady_clock;
  struct State {
    Clock::time_point start = Clock::now(), shown_at;
    bool showing = false;
  };
  // Held by shared pointer so that copies of the returned callback agree on the start time and on
  // whether a bar is on the screen.
  auto state = std::make_shared<State>();
  return [state, out, delay, task, units](std::size_t done, std::size_t total) {
    const Clock::time_point now = Clock::now();
    // The last call erases a bar only if one was drawn, so work that ends within the delay leaves
    // no trace.
    if (done == total) {
      if (state->showing) std::fprintf(out, "\r\033[K");
      std::fflush(out);
      return;
    }
    if (now - state->start < delay) return;
    if (state->showing && now - state->shown_at < kRedraw) return;
    std::fprintf(out, "\rvorn: %s %s %zu of %zu %s%s", task, bar(done, total).c_str(), done, total,
                 units, time_left(now - state->start, done, total).c_str());
    std::fflush(out);
    state->shown_at = now;
    state->showing = true;
  };
}

studio::Progress terminal_progress(const char *task, const char *units) {
  if (!isatty(STDERR_FILENO)) return nullptr;
  return progress_bar(stderr, std::chrono::seconds(1), task, units);
}

}  // namespace vorn
