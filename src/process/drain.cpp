/*
 * Reads pipes on detached threads, so that a writer is not held up while its output is collected.
 * Each thread shares a state object with the handle its starter returned, and either side may go
 * first because both own it. A handle that goes away only sets a flag, which the thread sees
 * between short polls. The drains gather bytes in one string, while the line reader queues whole
 * lines and wakes its receiver.
 */
#include "process/drain.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/console.h"
#include "base/utf8.h"
#include "process/live_progress.h"

namespace zelvane::process {
namespace {

constexpr size_t kReadBlock = 8192;
constexpr int kStopCheckMs = 100;

// The body must own everything it uses, since nobody joins the thread.
template <typename Body>
void start_detached(Body&& body) {
  try {
    std::thread(std::forward<Body>(body)).detach();
  } catch (const std::system_error&) {
    throw std::runtime_error("failed to spawn thread");
  }
}

// Reads what `fd` has, waiting for data but looking at `stop` every 100 ms. Returns the bytes
// read; 0 at the end of the pipe, on a read error, or when `stop` said so.
template <typename Stop>
size_t read_some(int fd, char* buffer, size_t size, const Stop& stop) {
  for (;;) {
    if (stop()) return 0;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, kStopCheckMs);
    if (polled < 0 && errno != EINTR) return 0;
    // A timeout or an interrupted poll goes round again, which is what brings `stop` back into
    // view while the pipe is silent.
    if (polled <= 0) continue;
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n < 0 ? 0 : static_cast<size_t>(n);
  }
}

}  // namespace

// The mutex guards `tail`; the flags are atomic so they can be asked without it. `cap` and `limit`
// are set before the thread starts and stay fixed, so they need no lock.
struct DrainHandle::State {
  std::mutex mutex;
  std::string tail;
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> over{false};
  size_t cap = kNoCap;
  size_t limit = kNoCap;

  // Keeps the head of the output up to `limit`; false once more came than that.
  bool push_head(std::string_view bytes) {
    const std::lock_guard lock(mutex);
    // Cannot wrap, as the tail never grows past `limit`. With a limit of 10000 and two blocks of
    // 8192, the second finds room for 1808, keeps those and reports the excess. Output of exactly
    // `limit` bytes is not over.
    const size_t room = limit - tail.size();
    tail.append(bytes.substr(0, room));
    if (bytes.size() <= room) return true;
    over = true;
    return false;
  }

  // Between calls the tail may hold up to twice the cap; `take` makes the final cut. The division
  // guards `2 * cap` against overflow, and makes `kNoCap` skip trimming altogether.
  void push(std::string_view bytes) {
    const std::lock_guard lock(mutex);
    tail.append(bytes);
    // Trimming only past twice the cap costs one move per cap's worth of output.
    if (cap <= std::numeric_limits<size_t>::max() / 2 && tail.size() > 2 * cap) {
      tail.erase(0, tail.size() - cap);
    }
  }

  std::string take() {
    const std::lock_guard lock(mutex);
    std::string taken = std::move(tail);
    tail.clear();
    if (taken.size() > cap) taken.erase(0, taken.size() - cap);
    return taken;
  }
};

DrainHandle& DrainHandle::operator=(DrainHandle&& other) noexcept {
  if (this != &other) {
    // The drain held until now loses its handle here, so its thread must be told to stop just as
    // the destructor would.
    if (state_) state_->stop = true;
    state_ = std::move(other.state_);
  }
  return *this;
}

DrainHandle::~DrainHandle() {
  if (state_) state_->stop = true;
}

bool DrainHandle::finished() const {
  return !state_ || state_->finished.load();
}

bool DrainHandle::over_limit() const {
  return state_ && state_->over.load();
}

// The handle must still hold a state, and is empty afterwards. A block the thread adds after
// `take` lands in a state nobody reads, which the thread's own reference keeps alive.
std::string DrainHandle::finish() && {
  const auto state = std::move(state_);
  state->stop = true;
  return state->take();
}

// Unlike `finish`, this does not ask the thread to stop first, so it lasts until the pipe ends,
// however long some process holds the write end open.
std::string DrainHandle::join() && {
  const auto state = std::move(state_);
  while (!state->finished.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string tail = state->take();
  state->stop = true;
  return tail;
}

DrainHandle start_drain(UniqueFd pipe, size_t cap, bool echo) {
  auto state = std::make_shared<DrainHandle::State>();
  state->cap = cap;
  start_detached([state, pipe = std::move(pipe), echo] {
    if (pipe) {
      char buffer[kReadBlock];
      const auto stop = [&] { return state->stop.load(); };
      while (const size_t n = read_some(pipe.get(), buffer, sizeof buffer, stop)) {
        if (stop()) break;  // told to stop: what was just read is dropped
        state->push(std::string_view(buffer, n));
        if (echo) {
          print_err(std::string_view(buffer, n));
          note_live_output();
        }
      }
    }
    // Set after the last push, so whoever sees it true can take the complete output.
    state->finished = true;
  });
  return DrainHandle(std::move(state));
}

DrainHandle start_limited_drain(UniqueFd pipe, size_t limit) {
  auto state = std::make_shared<DrainHandle::State>();
  state->limit = limit;
  start_detached([state, pipe = std::move(pipe)]() mutable {
    if (pipe) {
      char buffer[kReadBlock];
      const auto stop = [&] { return state->stop.load(); };
      while (const size_t n = read_some(pipe.get(), buffer, sizeof buffer, stop)) {
        if (stop() || !state->push_head(std::string_view(buffer, n))) break;
      }
      // Closed before `finished` is set: once the drain reports its end, the read end is already
      // gone.
      pipe.reset();
    }
    state->finished = true;
  });
  return DrainHandle(std::move(state));
}

// Returns nothing about the outcome: after the deadline the drains are still running, and the
// caller has to ask `finished`.
void wait_for_drains(const DrainHandle& first, const DrainHandle& second,
                     std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!(first.finished() && second.finished()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The reading thread fills `lines` and the receiver empties it, both under the mutex. Sending
// never waits for the receiver to catch up.
struct LineReader::State {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> lines;
  bool closed = false;
  std::atomic<bool> receiver_gone{false};

  // Hands `line` on; false when nobody receives any more.
  bool send(std::string line) {
    if (receiver_gone) return false;
    {
      const std::lock_guard lock(mutex);
      lines.push_back(std::move(line));
    }
    ready.notify_one();
    return true;
  }

  void close() {
    {
      // Changed under the mutex so that a receiver between testing its condition and going to
      // sleep cannot miss the wake-up.
      const std::lock_guard lock(mutex);
      closed = true;
    }
    ready.notify_one();
  }
};

namespace {

// The body of the line reader's thread.
void read_lines(const UniqueFd& pipe, LineReader::State& state) {
  char buffer[kReadBlock];
  std::string pending;
  const auto stop = [&] { return state.receiver_gone.load(); };
  // Hands on one line (the text before its "\n"); false when reading must end.
  const auto hand_on = [&](std::string line) {
    // Checked on whole lines, not blocks, so a character split across two reads is complete by
    // now.
    if (!is_valid_utf8(line)) return false;
    if (line.ends_with('\r')) line.pop_back();
    return state.send(std::move(line));
  };
  for (;;) {
    const size_t n = read_some(pipe.get(), buffer, sizeof buffer, stop);
    if (n == 0) {
      if (!pending.empty() && !stop()) hand_on(std::move(pending));
      return;
    }
    pending.append(buffer, n);
    // With "ab\ncd\r\nef" pending, this hands on "ab" and "cd" and leaves `start` at 7, so "ef"
    // waits for the next block.
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      if (!hand_on(pending.substr(start, end - start))) return;
    }
    pending.erase(0, start);
  }
}

}  // namespace

LineReader::LineReader(UniqueFd pipe) : state_(std::make_shared<State>()) {
  start_detached([state = state_, pipe = std::move(pipe)] {
    if (pipe) read_lines(pipe, *state);
    // Also reached for an empty pipe, so the receiver gets `Closed` instead of timing out forever.
    state->close();
  });
}

LineReader::~LineReader() {
  if (state_) state_->receiver_gone = true;
}

LineReader::Next LineReader::next(std::string& line, std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  if (!state_->ready.wait_for(lock, timeout,
                              [&] { return !state_->lines.empty() || state_->closed; })) {
    return Next::TimedOut;
  }
  // Lines are looked at before `closed`, so those still queued when reading ended are delivered
  // first.
  if (state_->lines.empty()) return Next::Closed;
  line = std::move(state_->lines.front());
  state_->lines.pop_front();
  return Next::Line;
}

}  // namespace zelvane::process
