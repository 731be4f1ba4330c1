/*
 * Draws a running count on standard error and redraws it from two sides: calls of `update`, and a
 * watcher thread that wakes once a second to say how long the count has stood still. Both draw
 * through `show` with `mutex_` held, as it reads the counts and sets the shown state without
 * locking. The destructor joins the watcher before it clears the line, so nothing is drawn after
 * the clearing.
 */
#include "process/live_count.h"

#include <fmt/format.h>
#include <unistd.h>

#include <string_view>
#include <system_error>

#include "process/live_progress.h"

namespace zelvane::process {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// How long the count may stay put before the line says how long it has waited.
constexpr auto kStillAfter = std::chrono::seconds(5);
// Back to the start of the line, and the rest of it cleared.
constexpr std::string_view kRewrite = "\r\x1b[K";

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    // A failed write drops the rest of the text without a word: a lost progress line must not fail
    // the step it describes.
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

LiveCount::LiveCount(std::string label, std::size_t total)
    : label_(std::move(label)), total_(total), on_(live_progress_on() && total > 0) {
  if (!on_) return;
  try {
    watcher_ = std::thread([this] { watch(); });
  } catch (const std::system_error&) {
    // Without the watcher the count still moves; it only does not say that it waits.
  }
}

LiveCount::~LiveCount() {
  {
    // Set under the lock, so that the watcher cannot test `stop_`, miss the notification and sleep
    // on for another second.
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  if (shown_) write_stderr(kRewrite);
}

std::string LiveCount::text(std::string_view label, std::size_t done, std::size_t total,
                            std::size_t timed_out, long long waited, std::size_t too_large) {
  std::string line = fmt::format("{}: {}/{} cases", label, done, total);
  if (timed_out > 0) line += fmt::format(", {} timed out", timed_out);
  if (too_large > 0) line += fmt::format(", {} too large to record", too_large);
  if (waited > 0) {
    line += done == 0 ? fmt::format("; {} s since the start", waited)
                      : fmt::format("; {} s since the last case", waited);
  }
  return line;
}

void LiveCount::update(std::size_t done, std::size_t timed_out, std::size_t too_large) {
  if (!on_) return;
  const std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  const bool moved = done != done_ || timed_out != timed_out_ || too_large != too_large_;
  // A repeated count must not be drawn again: it would wipe the waiting time that the watcher
  // added.
  if (shown_ && !moved) return;
  if (moved) moved_ = now;
  done_ = done;
  timed_out_ = timed_out;
  too_large_ = too_large;
  // The counts are stored by now, so a skipped drawing loses nothing: of updates at 0, 40 and 120
  // ms, the third shows the second's cases too.
  if (shown_ && now - last_ < kRedrawInterval && done_ < total_) return;
  last_ = now;
  show();
}

void LiveCount::show(long long waited) {
  shown_text_ = text(label_, done_, total_, timed_out_, waited, too_large_);
  write_stderr(fmt::format("{}{}", kRewrite, shown_text_));
  note_live_output();
  shown_ = true;
}

void LiveCount::watch() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::seconds(1), [&] { return stop_; })) {
    const auto still = std::chrono::steady_clock::now() - moved_;
    if (still < kStillAfter || done_ >= total_) continue;
    show(std::chrono::duration_cast<std::chrono::seconds>(still).count());
  }
}

}  // namespace zelvane::process
