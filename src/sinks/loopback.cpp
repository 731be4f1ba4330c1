/*
 * Opens, picks and probes TCP ports on the loopback addresses only. A free port is found by
 * letting the system choose one for an IPv4 listener and then trying the same number on [::1]
 * while that listener still holds it. Each socket sits in an owner that closes it, also when an
 * error is thrown.
 */
#include "sinks/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "base/error.h"

namespace zelvane::sinks {
namespace {

constexpr int kBacklog = 128;

// As listeners usually are: a port whose earlier connections linger may be bound again at once.
void reuse_address(int fd) {
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

UniqueFd bind_v6_loopback(std::uint16_t port, int& error) {
  UniqueFd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    error = errno;
    return fd;
  }
  reuse_address(fd.get());
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  address.sin6_addr = in6addr_loopback;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), kBacklog) != 0) {
    // Saved before the reset, because closing the socket can overwrite errno.
    error = errno;
    fd.reset();
  }
  return fd;
}

}  // namespace

LoopbackListener bind_loopback_listener(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) throw Error::last_os_error();
  reuse_address(fd.get());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), kBacklog) != 0)
    throw Error::last_os_error();
  // With port 0 the number is chosen by the system, so it is read back from the socket; a fixed
  // port comes back unchanged.
  socklen_t length = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw Error::last_os_error();
  return {std::move(fd), ntohs(address.sin_port)};
}

std::uint16_t free_loopback_port() {
  for (int attempt = 0; attempt < 16; ++attempt) {
    LoopbackListener v4 = bind_loopback_listener(0);
    int error = 0;
    UniqueFd v6 = bind_v6_loopback(v4.port, error);
    // Only a port already taken on [::1] is worth another try; no IPv6 at all is fine.
    if (v6 || error != EADDRINUSE) return v4.port;
  }
  throw Error("could not find a free loopback port");
}

std::optional<http::SocketAddress> probe_loopback_port(std::uint16_t port,
                                                       std::chrono::milliseconds timeout) {
  for (const char* ip : {"127.0.0.1", "::1"}) {
    http::SocketAddress address{ip, port};
    try {
      // The temporary stream is gone at the end of this statement, which closes the connection. A
      // failed attempt throws and leads to the next address, so a silent port can cost twice the
      // timeout.
      http::TcpStream::connect(address, timeout);
      return address;
    } catch (const Error&) {
    }
  }
  return std::nullopt;
}

}  // namespace zelvane::sinks
