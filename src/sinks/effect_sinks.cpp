/*
 * Runs loopback listeners that pass each accepted connection to a handler on its own detached
 * thread, and keeps the list the handlers append to. Stopping a sink joins only its accept loop,
 * so whatever a handler uses is held by shared ownership and can outlive the sink.
 */
#include "sinks/effect_sinks.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "sinks/http_sink.h"

namespace zelvane::sinks {
namespace {

using namespace std::chrono_literals;

constexpr auto kIdlePoll = 5ms;
constexpr auto kConnectionReadTimeout = std::chrono::milliseconds(5000);

void accept_loop(LoopbackListener listener, std::shared_ptr<std::atomic<bool>> stop,
                 std::shared_ptr<InFlight> in_flight, ConnectionHandler handler) {
  while (!stop->load()) {
    // At the limit nothing is accepted, but the loop keeps polling so that it still notices the
    // stop flag.
    if (in_flight->load() >= kMaxConnectionsInFlight) {
      std::this_thread::sleep_for(kIdlePoll);
      continue;
    }
    // Accepted sockets do not inherit the listener's non-blocking mode.
    UniqueFd fd(::accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd) {
      std::this_thread::sleep_for(kIdlePoll);
      continue;
    }
    http::TcpStream connection(std::move(fd));
    connection.set_read_timeout(kConnectionReadTimeout);
    // Counted before the thread starts. Otherwise a quick handler could subtract first and wrap
    // the unsigned count.
    in_flight->fetch_add(1);
    try {
      std::thread([connection = std::move(connection), in_flight, handler]() mutable {
        handler(std::move(connection));
        in_flight->fetch_sub(1);
      }).detach();
    } catch (const std::system_error&) {
      // No thread for the connection: it is closed unanswered and the sink stops accepting.
      in_flight->fetch_sub(1);
      return;
    }
  }
}

}  // namespace

void push_effect(CapturedEffects& captured, std::string entry) {
  std::lock_guard lock(captured.mutex);
  captured.entries.push_back(std::move(entry));
}

std::vector<std::string> take_effects(CapturedEffects& captured) {
  std::lock_guard lock(captured.mutex);
  // Swapping in an empty list under the lock means each entry is taken once.
  return std::exchange(captured.entries, {});
}

// `port_` is read in the initialiser list, before the listener is moved into the thread.
SinkHandle::SinkHandle(LoopbackListener listener, std::shared_ptr<InFlight> in_flight,
                       ConnectionHandler handler)
    : stop_(std::make_shared<std::atomic<bool>>(false)), port_(listener.port) {
  thread_ = std::thread(accept_loop, std::move(listener), stop_, std::move(in_flight),
                        std::move(handler));
}

void SinkHandle::stop() {
  // A moved-from handle has a null flag and no joinable thread, so stopping it, or stopping twice,
  // does nothing.
  if (stop_) stop_->store(true);
  if (thread_.joinable()) thread_.join();
}

void start_http_sink(EffectSinks& sinks) {
  auto rules =
      std::make_shared<const std::vector<model::HttpResponseRule>>(sinks.config.http_responses);
  std::shared_ptr<CapturedEffects> captured = sinks.captured;
  sinks.http.emplace(bind_loopback_listener(0), sinks.in_flight,
                     [captured, rules](http::TcpStream connection) {
                       serve_http_sink(std::move(connection), *captured, *rules);
                     });
}

}  // namespace zelvane::sinks
