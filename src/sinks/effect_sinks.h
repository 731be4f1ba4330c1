// The running effect sinks of one case: the captured-effects list they share, the count of
// connections still being handled, and one accept loop per sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/stream.h"
#include "model/app_cases.h"
#include "sinks/loopback.h"

namespace zelvane::sinks {

/// The effect entries of one case in the order their handlers appended them.
struct CapturedEffects {
  std::mutex mutex;
  std::vector<std::string> entries;
};

/// Appends one whole entry under the list's lock.
void push_effect(CapturedEffects& captured, std::string entry);

/// Takes every entry out of the list, in order.
std::vector<std::string> take_effects(CapturedEffects& captured);

/// Connections accepted by a case's sinks whose handler has not returned yet.
using InFlight = std::atomic<std::size_t>;

/// The most connections one sink handles at once; further clients wait in the listen queue.
inline constexpr std::size_t kMaxConnectionsInFlight = 256;

/// Handles one accepted connection (blocking, with a 5-second read time-out set).
using ConnectionHandler = std::function<void(http::TcpStream)>;

/// One running sink: its accept loop polls the non-blocking listener every 5 ms and hands each
/// connection to `handler` on a detached thread of its own. Stopping (or going away) ends the
/// loop within about 5 ms and closes the listener, which frees the port; handlers still running
/// finish on their own within their time-outs.
class SinkHandle {
 public:
  SinkHandle(LoopbackListener listener, std::shared_ptr<InFlight> in_flight,
             ConnectionHandler handler);
  SinkHandle(SinkHandle&&) = default;
  SinkHandle& operator=(SinkHandle&&) = delete;
  ~SinkHandle() { stop(); }

  std::uint16_t port() const { return port_; }
  /// Sets the stop flag and waits for the accept loop to end.
  void stop();

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
  std::uint16_t port_ = 0;
};

/// The sinks of one case run. Going away stops the HTTP sink, then the SMTP sink.
struct EffectSinks {
  model::EffectsConfig config;
  std::shared_ptr<CapturedEffects> captured = std::make_shared<CapturedEffects>();
  std::shared_ptr<InFlight> in_flight = std::make_shared<InFlight>(0);
  std::optional<SinkHandle> http;
  std::optional<SinkHandle> smtp;
  /// Cleared once a dump after a server's answer kept changing for the whole wait: that
  /// server's later dumps are read once.
  bool dump_settles = true;

  EffectSinks() = default;
  EffectSinks(EffectSinks&&) = default;
  ~EffectSinks() {
    http.reset();
    smtp.reset();
  }
};

/// Starts the HTTP sink of `sinks` on a port the system chooses, answering from a copy of
/// `sinks.config.http_responses`. Throws the OS error of the bind.
void start_http_sink(EffectSinks& sinks);

}  // namespace zelvane::sinks
