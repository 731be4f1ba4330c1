/*
 * Opens TCP connections and moves bytes over them, with time limits kept by poll and not by socket
 * options. A connection is made on a non-blocking socket, which then goes back to blocking and
 * takes the connect timeout as its read and write limits. Each read waits for the shorter of the
 * read limit and the caller's deadline before it receives; a write repeats until the whole buffer
 * has gone out. The recording wrapper passes calls to another stream and keeps a copy of what its
 * reads return.
 */
#include "http/stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace zelvane::http {
namespace {

using std::chrono::milliseconds;

// Waits until `fd` is ready for `events`, for at most `wait` (none: without limit). False when
// the time ran out.
bool wait_ready(int fd, short events, std::optional<milliseconds> wait) {
  for (;;) {
    pollfd p{fd, events, 0};
    int ms = -1;
    // poll takes an int, so the wait is capped at 1 << 30 ms, about 12 days, to keep the cast from
    // overflowing.
    if (wait) ms = static_cast<int>(std::min<milliseconds::rep>(wait->count(), 1 << 30));
    int n = ::poll(&p, 1, ms);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) throw Error::last_os_error();
  }
}

std::optional<milliseconds> time_left(std::optional<Deadline> deadline,
                                      std::optional<milliseconds> timeout) {
  if (!deadline) return timeout;
  auto now = Clock::now();
  // Throws before the socket is touched, so bytes that have already arrived stay unread.
  if (now >= *deadline) throw_timed_out();
  // Round up so that a wait never ends just before the deadline.
  auto left = std::chrono::ceil<milliseconds>(*deadline - now);
  // With 300 ms to the deadline, a 500 ms timeout gives a wait of 300 ms and a 100 ms timeout
  // gives 100 ms.
  if (timeout && *timeout < left) return timeout;
  return left;
}

}  // namespace

void throw_timed_out() {
  // EAGAIN is what recv itself reports when a socket's own receive time-out runs out; a connect
  // that runs out of time throws ETIMEDOUT instead.
  throw Error::os(EAGAIN);
}

std::string SocketAddress::text() const {
  return is_v6() ? fmt::format("[{}]:{}", ip, port) : fmt::format("{}:{}", ip, port);
}

TcpStream TcpStream::connect(const SocketAddress& address, milliseconds timeout) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = address.is_v6() ? AF_INET6 : AF_INET;
  if (family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(address.port);
    if (::inet_pton(AF_INET6, address.ip.c_str(), &a->sin6_addr) != 1)
      throw Error(fmt::format("invalid IP address `{}`", address.ip));
    length = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(address.port);
    if (::inet_pton(AF_INET, address.ip.c_str(), &a->sin_addr) != 1)
      throw Error(fmt::format("invalid IP address `{}`", address.ip));
    length = sizeof(sockaddr_in);
  }
  // Non-blocking so that connect returns at once and poll can bound the attempt.
  UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) throw Error::last_os_error();
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    if (errno != EINPROGRESS) throw Error::last_os_error();
    if (!wait_ready(fd.get(), POLLOUT, timeout)) throw Error::os(ETIMEDOUT);
    // A failed attempt also makes the socket ready, so SO_ERROR has to tell the outcome: 0 when
    // connected, otherwise a code such as ECONNREFUSED.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
      throw Error::last_os_error();
    if (error != 0) throw Error::os(error);
  }
  // Blocking again, because read_some and write_all treat EAGAIN as a failure and, with no limit
  // set, rely on the call itself to wait.
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    throw Error::last_os_error();
  int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  TcpStream stream(std::move(fd));
  stream.set_read_timeout(timeout);
  stream.set_write_timeout(timeout);
  return stream;
}

void TcpStream::set_read_timeout(std::optional<milliseconds> timeout) {
  read_timeout_ = timeout;
}
void TcpStream::set_write_timeout(std::optional<milliseconds> timeout) {
  write_timeout_ = timeout;
}

size_t TcpStream::read_some(char* out, size_t size, std::optional<Deadline> deadline) {
  std::optional<milliseconds> wait = time_left(deadline, read_timeout_);
  for (;;) {
    if (wait && !wait_ready(fd_.get(), POLLIN, wait)) throw_timed_out();
    ssize_t n = ::recv(fd_.get(), out, std::min(size, kReadChunk), 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) throw Error::last_os_error();
  }
}

void TcpStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    if (write_timeout_ && !wait_ready(fd_.get(), POLLOUT, write_timeout_)) throw_timed_out();
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process.
    ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error::last_os_error();
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::uint16_t TcpStream::local_port() const {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&storage), &length) != 0) return 0;
  if (storage.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

size_t RecordingStream::read_some(char* out, size_t size, std::optional<Deadline> deadline) {
  size_t n = inner_.read_some(out, size, deadline);
  // Reached only when the inner read returned, so a read that throws leaves `raw` as it was.
  raw.append(out, n);
  return n;
}

}  // namespace zelvane::http
