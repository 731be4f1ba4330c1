// Byte streams the HTTP readers work over: connected loopback TCP sockets, a stream that keeps
// every byte it reads, and socket addresses.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace zelvane::http {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

/// The most one read asks for.
inline constexpr size_t kReadChunk = 8192;

/// An IPv4 or IPv6 address and a port.
struct SocketAddress {
  std::string ip;  // "127.0.0.1", "::1"
  std::uint16_t port = 0;

  /// "127.0.0.1:8080", "[::1]:8080".
  std::string text() const;
  bool is_v6() const { return ip.find(':') != std::string::npos; }
  bool operator==(const SocketAddress&) const = default;
};

/// A source and sink of bytes that the readers and writers use.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  /// One read of at most `size` bytes; 0 at the end of the stream. Reads no byte and throws a
  /// time-out Error when `deadline` has passed; throws the OS error on any other failure.
  virtual size_t read_some(char* out, size_t size, std::optional<Deadline> deadline) = 0;
  /// Writes all of `bytes`; throws the OS error (a send time-out included).
  virtual void write_all(std::string_view bytes) = 0;
};

/// A connected TCP socket, blocking, with optional receive and send time-outs.
class TcpStream : public ByteStream {
 public:
  explicit TcpStream(UniqueFd fd) : fd_(std::move(fd)) {}

  /// Connects to `address`, giving up after `timeout`; the time-out then also bounds every
  /// read and write. Throws the OS error of the attempt ("Connection refused (os error 111)").
  static TcpStream connect(const SocketAddress& address, std::chrono::milliseconds timeout);

  /// Every blocking read waits at most `timeout` (none: as long as it takes).
  void set_read_timeout(std::optional<std::chrono::milliseconds> timeout);
  void set_write_timeout(std::optional<std::chrono::milliseconds> timeout);

  size_t read_some(char* out, size_t size, std::optional<Deadline> deadline) override;
  void write_all(std::string_view bytes) override;

  /// The port of this side of the connection.
  std::uint16_t local_port() const;
  int fd() const { return fd_.get(); }
  void close() { fd_.reset(); }

 private:
  UniqueFd fd_;
  std::optional<std::chrono::milliseconds> read_timeout_;
  std::optional<std::chrono::milliseconds> write_timeout_;
};

/// A stream that appends every byte read through it to `raw`.
class RecordingStream : public ByteStream {
 public:
  explicit RecordingStream(ByteStream& inner) : inner_(inner) {}

  size_t read_some(char* out, size_t size, std::optional<Deadline> deadline) override;
  void write_all(std::string_view bytes) override { inner_.write_all(bytes); }

  std::string raw;

 private:
  ByteStream& inner_;
};

/// The Error a read raises when its time runs out.
[[noreturn]] void throw_timed_out();

}  // namespace zelvane::http
