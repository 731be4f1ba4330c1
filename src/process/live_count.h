// A count of cases on standard error while a long step runs them, rewritten in place.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace zelvane::process {

/// One line on standard error, "<label>: <done>/<total> cases" with ", <n> timed out" once a
/// case timed out, shown only while live progress is on (a terminal). It is rewritten in place at
/// most ten times a second, and cleared when the count goes away, so that what the command
/// prints after it starts on a clean line. Never throws.
class LiveCount {
 public:
  LiveCount(std::string label, std::size_t total);
  LiveCount(const LiveCount&) = delete;
  LiveCount& operator=(const LiveCount&) = delete;
  ~LiveCount();

  /// Sets the cases done and the time-outs among them; shown when the last showing is 100 ms old
  /// or the count reached its total.
  void update(std::size_t done, std::size_t timed_out = 0);

  /// The line as it is shown, without the codes that rewrite it.
  static std::string text(std::string_view label, std::size_t done, std::size_t total,
                          std::size_t timed_out);

 private:
  void show();

  std::string label_;
  std::size_t total_ = 0;
  std::size_t done_ = 0;
  std::size_t timed_out_ = 0;
  bool on_ = false;
  bool shown_ = false;
  std::string shown_text_;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace zelvane::process
