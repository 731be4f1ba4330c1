// Loopback-only networking of the sinks and the recorder's servers: listeners bound to
// 127.0.0.1, a free port for a server to start on, and a probe of whether a port answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "base/unique_fd.h"
#include "http/stream.h"

namespace zelvane::sinks {

/// A non-blocking TCP listener on 127.0.0.1; closing it (going away) frees its port.
struct LoopbackListener {
  UniqueFd fd;
  std::uint16_t port = 0;
};

/// Binds a listener to 127.0.0.1 on `port` (0: a port the system chooses), non-blocking,
/// close-on-exec. Throws the OS error of the bind.
LoopbackListener bind_loopback_listener(std::uint16_t port = 0);

/// A TCP port free on 127.0.0.1 and, where IPv6 is available, on [::1] too. The port is free
/// again when this returns, so the caller must cope with losing it. Throws the OS error of the
/// IPv4 bind, or Error "could not find a free loopback port" after 16 tries.
std::uint16_t free_loopback_port();

/// The loopback address (127.0.0.1, then [::1]) that accepts a connection on `port` within
/// `timeout` each, or none. Nothing is sent; the connection is closed at once.
std::optional<http::SocketAddress> probe_loopback_port(std::uint16_t port,
                                                       std::chrono::milliseconds timeout);

}  // namespace zelvane::sinks
