#include "process/live_count.h"

#include <fmt/format.h>
#include <unistd.h>

#include <string_view>

#include "process/live_progress.h"

namespace zelvane::process {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Back to the start of the line, and the rest of it cleared.
constexpr std::string_view kRewrite = "\r\x1b[K";

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

LiveCount::LiveCount(std::string label, std::size_t total)
    : label_(std::move(label)), total_(total), on_(live_progress_on() && total > 0) {}

LiveCount::~LiveCount() {
  if (shown_) write_stderr(kRewrite);
}

std::string LiveCount::text(std::string_view label, std::size_t done, std::size_t total,
                            std::size_t timed_out) {
  std::string line = fmt::format("{}: {}/{} cases", label, done, total);
  if (timed_out > 0) line += fmt::format(", {} timed out", timed_out);
  return line;
}

void LiveCount::update(std::size_t done, std::size_t timed_out) {
  if (!on_) return;
  done_ = done;
  timed_out_ = timed_out;
  if (shown_ && shown_text_ == text(label_, done_, total_, timed_out_)) return;
  const auto now = std::chrono::steady_clock::now();
  if (shown_ && now - last_ < kRedrawInterval && done_ < total_) return;
  last_ = now;
  show();
}

void LiveCount::show() {
  shown_text_ = text(label_, done_, total_, timed_out_);
  write_stderr(fmt::format("{}{}", kRewrite, shown_text_));
  shown_ = true;
}

}  // namespace zelvane::process
