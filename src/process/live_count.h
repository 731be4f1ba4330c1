// A count of cases on standard error while a long step runs them, rewritten in place.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace zelvane::process {

/// One line on standard error, "<label>: <done>/<total> cases" with ", <n> timed out" once a
/// case timed out and ", <n> too large to record" once a result was too large, shown only while
/// live progress is on (a terminal). It is rewritten in place at most ten times a second, and
/// cleared when the count goes away, so that what the command prints after it starts on a clean
/// line. A count that stays put for five seconds (a case running into its time limit) says how long
/// it has waited, "; 7 s since the last case", so that the line is never still for longer. Never
/// throws.
class LiveCount {
 public:
  LiveCount(std::string label, std::size_t total);
  LiveCount(const LiveCount&) = delete;
  LiveCount& operator=(const LiveCount&) = delete;
  ~LiveCount();

  /// Sets the cases done and the time-outs and results too large among them; shown when the last
  /// showing is 100 ms old or the count reached its total.
  void update(std::size_t done, std::size_t timed_out = 0, std::size_t too_large = 0);

  /// The line as it is shown, without the codes that rewrite it; `waited` seconds since the
  /// count last moved, when it is worth saying.
  static std::string text(std::string_view label, std::size_t done, std::size_t total,
                          std::size_t timed_out, long long waited = 0, std::size_t too_large = 0);

 private:
  void show(long long waited = 0);
  void watch();

  std::string label_;
  std::size_t total_ = 0;
  std::size_t done_ = 0;
  std::size_t timed_out_ = 0;
  std::size_t too_large_ = 0;
  bool on_ = false;
  bool shown_ = false;
  std::string shown_text_;
  std::chrono::steady_clock::time_point last_{};
  std::chrono::steady_clock::time_point moved_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread watcher_;
};

}  // namespace zelvane::process
