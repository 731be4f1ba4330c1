// Output drains: one thread per pipe of a child, reading it to its end and keeping the newest
// bytes up to a cap, so that a chatty child never blocks on a full pipe. And the line reader,
// which hands a child's output to another thread line by line.
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>

#include "base/unique_fd.h"

namespace zelvane::process {

/// The most a captured run keeps of each stream: 1 MiB.
inline constexpr size_t kCaptureCap = 1024 * 1024;
/// The cap that keeps every byte.
inline constexpr size_t kNoCap = std::numeric_limits<size_t>::max();

/// One running drain. Dropping the handle tells the thread to stop and lets it end on its own.
class DrainHandle {
 public:
  struct State;
  explicit DrainHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  DrainHandle(DrainHandle&&) noexcept = default;
  DrainHandle& operator=(DrainHandle&&) noexcept;
  DrainHandle(const DrainHandle&) = delete;
  DrainHandle& operator=(const DrainHandle&) = delete;
  ~DrainHandle();

  /// True once the thread has ended (end of the pipe, a read error, or told to stop).
  bool finished() const;
  /// Tells the thread to stop and returns the tail read so far (at most the cap), without
  /// waiting for the thread.
  std::string finish() &&;
  /// Waits for the thread to end, then returns the tail (at most the cap).
  std::string join() &&;
  /// True once a drain started with a limit has seen more than it: it then keeps the first
  /// `limit` bytes and reads no further.
  bool over_limit() const;

 private:
  std::shared_ptr<State> state_;
};

/// Starts a thread that reads `pipe` to its end in 8 KiB blocks, keeping the last `cap` bytes
/// (`kNoCap`: all of them). An empty `pipe` gives a drain that ends at once with nothing.
/// A stopped drain ends within about 100 ms even when another process keeps the pipe open.
/// With `echo`, what is read is also written to this program's standard error as it arrives.
/// Throws std::runtime_error("failed to spawn thread") when no thread can be started.
DrainHandle start_drain(UniqueFd pipe, size_t cap, bool echo = false);

/// Starts a thread that reads `pipe` in 8 KiB blocks and keeps its first `limit` bytes. Once
/// more arrives it keeps `limit` of them, marks the drain over the limit and stops reading (the
/// pipe is closed, so a writer still writing gets EPIPE), so memory stays at `limit` however
/// much the other side writes. Throws as `start_drain`.
DrainHandle start_limited_drain(UniqueFd pipe, size_t limit);

/// Waits until both drains have finished, looking every 5 ms, for at most `limit`.
void wait_for_drains(const DrainHandle& first, const DrainHandle& second,
                     std::chrono::milliseconds limit);

/// Lines of a child's output, read on a thread of their own: each line without its "\n" and
/// the "\r" before it; a last line without a line break counts too. Reading ends at the end of
/// the output, a read error, or the first line that is not UTF-8 (which is not handed on).
class LineReader {
 public:
  struct State;
  /// Starts the reading thread on `pipe`. Throws std::runtime_error("failed to spawn thread").
  explicit LineReader(UniqueFd pipe);
  LineReader(LineReader&&) noexcept = default;
  LineReader& operator=(LineReader&&) noexcept = default;
  /// The thread is not joined: it ends at its next line, or within about 100 ms.
  ~LineReader();

  enum class Next {
    Line,      // `line` holds the next line
    TimedOut,  // no line came within the time given
    Closed,    // reading has ended and every line was handed on
  };
  /// Waits up to `timeout` for the next line.
  Next next(std::string& line, std::chrono::milliseconds timeout);

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zelvane::process
