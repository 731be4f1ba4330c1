/*
 * Takes mail connections on a loopback port and runs the SMTP dialogue on each, adding the entries
 * to the effects that the sinks share. The listener's handler holds its own reference to those
 * effects and hands each connection on as a descriptor with its timeouts already set.
 */
#include "sinks/smtp_sink.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <memory>
#include <utility>

#include "smtp/smtp_session.h"

namespace zelvane::sinks {
namespace {

// A client that stops sending, or stops reading the replies, is let go after this long.
constexpr timeval kSocketTimeout{5, 0};

}  // namespace

void serve_smtp_sink(http::TcpStream connection, CapturedEffects& captured, bool raw) {
  // Duplicated before the close, since a socket stays open only while some descriptor refers to
  // it.
  UniqueFd fd(::fcntl(connection.fd(), F_DUPFD_CLOEXEC, 0));
  connection.close();
  if (!fd) return;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &kSocketTimeout, sizeof kSocketTimeout);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &kSocketTimeout, sizeof kSocketTimeout);
  smtp::serve_smtp(std::move(fd), raw,
                   [&captured](std::string entry) { push_effect(captured, std::move(entry)); });
}

void start_smtp_sink(EffectSinks& sinks) {
  const bool raw = !sinks.config.smtp_parts;
  std::shared_ptr<CapturedEffects> captured = sinks.captured;
  sinks.smtp.emplace(bind_loopback_listener(0), sinks.in_flight,
                     [captured, raw](http::TcpStream connection) {
                       serve_smtp_sink(std::move(connection), *captured, raw);
                     });
}

}  // namespace zelvane::sinks
