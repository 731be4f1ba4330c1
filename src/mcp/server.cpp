#include "mcp/server.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "json/read.h"
#include "json/write.h"
#include "mcp/channels.h"
#include "mcp/methods.h"
#include "mcp/workers.h"

namespace zelvane::mcp {
namespace {

// What the reading thread, the writer and the call workers share; it lives as long as the
// last of them.
struct Shared {
  OutgoingQueue queue;
  InFlightCalls calls;
  CommandRunner run;
};

struct WriterOutcome {
  std::optional<Error> error;
  bool panicked = false;
};

struct CallWorker {
  std::shared_ptr<process::CancelToken> token;
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished;
};

template <typename Body>
std::thread start_thread(Body&& body) {
  try {
    return std::thread(std::forward<Body>(body));
  } catch (const std::system_error& error) {
    throw Error::from_code(error.code()).add_context("failed to spawn thread");
  }
}

// Writes every queued value as one line to `fd` until the stop marker.
void run_writer(Shared& shared, int fd, WriterOutcome& outcome) {
  try {
    for (;;) {
      json::Value value = shared.queue.pop();
      if (value.is_null()) return;
      std::string line = json::to_string(value);
      line += '\n';
      std::string_view rest = line;
      while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
          if (errno == EINTR) continue;
          outcome.error = Error::last_os_error().add_context("writing standard output");
          shared.queue.refuse_more();
          return;
        }
        rest.remove_prefix(static_cast<size_t>(n));
      }
    }
  } catch (...) {
    outcome.panicked = true;
    shared.queue.refuse_more();
  }
}

// The longest message line the server reads; a longer one is passed over unread, with an error
// answer, so that no client can make it hold more than this.
constexpr size_t kMaxMessageBytes = size_t{16} << 20;

// One line of input, or the mark of one longer than kMaxMessageBytes, whose bytes were dropped.
struct InputLine {
  std::string text;
  bool too_long = false;
};

// Reads lines from a descriptor: the bytes up to a line feed, which is dropped with one
// carriage return before it; the last line may lack the line feed. A line longer than
// kMaxMessageBytes is read to its end and dropped a block at a time.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line; none at the end of input. Throws the read error.
  std::optional<InputLine> next() {
    for (;;) {
      const size_t end = buffer_.find('\n', scanned_);
      if (end != std::string::npos) {
        if (skipping_) {
          buffer_.erase(0, end + 1);
          scanned_ = 0;
          skipping_ = false;
          return InputLine{.too_long = true};
        }
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        scanned_ = 0;
        if (line.ends_with('\r')) line.pop_back();
        if (line.size() > kMaxMessageBytes) return InputLine{.too_long = true};
        return InputLine{.text = std::move(line)};
      }
      if (skipping_ || buffer_.size() > kMaxMessageBytes) {
        skipping_ = true;
        buffer_.clear();
      }
      scanned_ = buffer_.size();
      if (at_end_) {
        if (skipping_) {
          skipping_ = false;
          return InputLine{.too_long = true};
        }
        if (buffer_.empty()) return std::nullopt;
        std::string line = std::move(buffer_);
        buffer_.clear();
        scanned_ = 0;
        return InputLine{.text = std::move(line)};
      }
      char chunk[65536];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw Error::last_os_error().add_context("reading standard input");
      }
      if (n == 0) {
        at_end_ = true;
      } else {
        buffer_.append(chunk, static_cast<size_t>(n));
      }
    }
  }

 private:
  int fd_;
  std::string buffer_;
  size_t scanned_ = 0;
  bool at_end_ = false;
  bool skipping_ = false;  // the line being read is too long: its bytes are dropped
};

class Server {
 public:
  Server(int in_fd, int out_fd, const CommandRunner& run)
      : in_fd_(in_fd),
        out_fd_(out_fd),
        shared_(std::make_shared<Shared>()),
        writer_outcome_(std::make_shared<WriterOutcome>()) {
    shared_->run = run;
  }

  void serve() {
    writer_ = start_thread([shared = shared_, outcome = writer_outcome_, fd = out_fd_] {
      run_writer(*shared, fd, *outcome);
    });
    LineReader reader(in_fd_);
    try {
      while (std::optional<InputLine> line = reader.next()) {
        if (line->too_long) {
          shared_->queue.push(
              error_response(nullptr, -32700,
                             fmt::format("parse error: a message longer than {} MiB is not read",
                                         kMaxMessageBytes >> 20)));
          continue;
        }
        handle_line(line->text);
      }
    } catch (...) {
      abandon();
      throw;
    }
    drain();
  }

 private:
  void handle_line(const std::string& line) {
    if (!is_valid_utf8(line)) {
      shared_->queue.push(
          error_response(nullptr, -32700, "parse error: stream did not contain valid UTF-8"));
      return;
    }
    if (trim(line).empty()) return;
    json::Value request;
    try {
      request = json::parse(line);
    } catch (const Error& error) {
      shared_->queue.push(error_response(nullptr, -32700, "parse error: " + error.render()));
      return;
    }
    const json::Value* method = request.find("method");
    const std::string_view name =
        method != nullptr && method->is_string() ? std::string_view(method->as_string()) : "";
    if (method != nullptr && method->is_string() && name == "notifications/cancelled") {
      cancel(request);
    } else if (name == "tools/call" && request.find("id") != nullptr) {
      start_worker(std::move(request));
    } else if (std::optional<json::Value> answer = handle_request(request, shared_->run)) {
      shared_->queue.push(std::move(*answer));
    }
  }

  void cancel(const json::Value& request) {
    const json::Value* params = request.find("params");
    const std::string key = id_key(params != nullptr ? params->find("requestId") : nullptr);
    const std::lock_guard lock(shared_->calls.mutex);
    const auto entry = shared_->calls.calls.find(key);
    if (entry != shared_->calls.calls.end()) entry->second->cancel();
  }

  void start_worker(json::Value request) {
    std::erase_if(workers_, [](CallWorker& worker) {
      if (!worker.finished->load()) return false;
      worker.thread.join();
      return true;
    });
    std::string key = id_key(request.find("id"));
    auto token = std::make_shared<process::CancelToken>();
    {
      const std::lock_guard lock(shared_->calls.mutex);
      shared_->calls.calls.insert_or_assign(key, token);
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread = start_thread(
        [shared = shared_, request = std::move(request), key = std::move(key), token, finished] {
          run_call_worker(request, shared->queue, shared->calls, key, token, shared->run);
          finished->store(true);
        });
    workers_.push_back(CallWorker{std::move(token), std::move(thread), std::move(finished)});
  }

  // End of input: wait for the calls that were not cancelled, give the cancelled ones a few
  // seconds more, then stop the writer after everything queued.
  void drain() {
    for (CallWorker& worker : workers_)
      if (!worker.token->cancelled()) worker.thread.join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (CallWorker& worker : workers_) {
      if (!worker.thread.joinable()) continue;
      while (!worker.finished->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (worker.finished->load()) {
        worker.thread.join();
      } else {
        worker.token->cancel();
        worker.thread.detach();
      }
    }
    shared_->queue.push(nullptr);
    writer_.join();
    if (writer_outcome_->error) throw *writer_outcome_->error;
    if (writer_outcome_->panicked) bail("the MCP writer thread panicked");
  }

  // A failed read: every running call is cancelled (its child trees killed) and left behind
  // with the writer.
  void abandon() {
    {
      const std::lock_guard lock(shared_->calls.mutex);
      for (auto& [key, token] : shared_->calls.calls)
        token->cancel();
    }
    for (CallWorker& worker : workers_)
      worker.thread.detach();
    shared_->queue.push(nullptr);
    writer_.detach();
  }

  int in_fd_;
  int out_fd_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<WriterOutcome> writer_outcome_;
  std::thread writer_;
  std::vector<CallWorker> workers_;
};

// While it lives, the protocol has private copies of standard input and output; descriptor 0
// reads /dev/null and descriptor 1 writes to standard error, so children that inherit them
// and anything else that writes there never touch the protocol.
class ProtocolStreams {
 public:
  ProtocolStreams()
      : in_(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)),
        out_(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)) {
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd >= 0) {
      ::dup2(null_fd, STDIN_FILENO);
      if (null_fd != STDIN_FILENO) ::close(null_fd);
    }
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
      // No standard error either: what would go there is dropped.
      const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (sink >= 0 && sink != STDOUT_FILENO) {
        ::dup2(sink, STDOUT_FILENO);
        ::close(sink);
      }
    }
  }
  ~ProtocolStreams() {
    restore(in_, STDIN_FILENO);
    restore(out_, STDOUT_FILENO);
  }
  ProtocolStreams(const ProtocolStreams&) = delete;
  ProtocolStreams& operator=(const ProtocolStreams&) = delete;

  int in() const { return in_; }
  int out() const { return out_; }

 private:
  static void restore(int copy, int fd) {
    if (copy < 0) {
      ::close(fd);
      return;
    }
    ::dup2(copy, fd);
    ::close(copy);
  }

  int in_;
  int out_;
};

}  // namespace

void serve_mcp(int in_fd, int out_fd, const CommandRunner& run) {
  Server(in_fd, out_fd, run).serve();
}

void serve_mcp_stdio(const CommandRunner& run) {
  const ProtocolStreams streams;
  serve_mcp(streams.in(), streams.out(), run);
}

}  // namespace zelvane::mcp
