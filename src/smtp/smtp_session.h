// The SMTP dialogue of the local mail sink: it greets, accepts every command, collects each
// message's data and hands one effect entry per completed message to the caller. Nothing is
// delivered, TLS is refused and authentication always succeeds.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace zelvane::smtp {

/// Bounds of one connection. A message past its bound is read to its end and dropped, answered
/// "552 5.3.4 Message size exceeds fixed maximum message size ({} bytes)" and recorded as
/// "smtp from <sender> to <recipients>\nrefused: <that reply>\n"; a recipient past its bound gets
/// "452 4.5.3 Too many recipients"; after the last message a connection may send, the client gets
/// "421 4.7.0 Too many messages on one connection, closing" and the connection is closed; a line
/// past its bound ends the session like a failed read, and its unfinished message leaves no
/// entry.
struct SmtpLimits {
  std::size_t max_line = 1 << 20;       // bytes of one line, its line end included
  std::size_t max_message = 32u << 20;  // bytes of one message's collected data
  std::size_t max_recipients = 1000;    // RCPT TO lines of one message
  std::size_t max_messages = 1000;      // messages of one connection
};

/// Writes `text` and CR LF in one piece; false when that fails.
bool send_smtp_reply(int connection, std::string_view text);

/// Runs the whole dialogue on `connection` (a blocking socket whose reads time out), calling
/// `push_entry` with "smtp from <sender> to <recipients>\n<message>" for every completed
/// message: the message as collected when `raw`, its `parse_mail` summary otherwise. Closes the
/// connection at the end; never reports an error.
void serve_smtp(UniqueFd connection, bool raw, const std::function<void(std::string)>& push_entry,
                const SmtpLimits& limits = {});

}  // namespace zelvane::smtp
