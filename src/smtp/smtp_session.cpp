/*
 * Plays the server side of SMTP on one blocking socket. serve_smtp splits the connection into a
 * reading and a writing descriptor, and run_dialogue then answers one line at a time, gathering
 * sender and recipients in an Envelope until DATA hands the reader to read_message. Commands and
 * message data come through the same LineReader, because its buffer may already hold the lines
 * that follow. The session ends on QUIT, a failed read or write, a line that is not UTF-8, or the
 * message bound.
 */
#include "smtp/smtp_session.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/text.h"
#include "base/utf8.h"
#include "mime/mail.h"

namespace zelvane::smtp {
namespace {

constexpr std::size_t kReadBuffer = 8192;
constexpr std::string_view kTooManyRecipientsReply = "452 4.5.3 Too many recipients";
constexpr std::string_view kTooManyMessagesReply =
    "421 4.7.0 Too many messages on one connection, closing";

// Reads lines, each up to and including its LF, through a buffer of its own.
class LineReader {
 public:
  LineReader(int fd, std::size_t max_line) : fd_(fd), max_line_(max_line) {}

  // The next line; none on a failed read, at the end of input with nothing read, or past the
  // line bound. A last line without LF is returned as it is.
  std::optional<std::string> next() {
    std::string line;
    for (;;) {
      // Equal offsets mean the buffer is used up. Otherwise bytes after the last LF are still
      // waiting, so a client that sends several commands at once gets them all served.
      if (start_ == end_) {
        const ssize_t got = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          if (got == 0 && !line.empty()) return line;
          return std::nullopt;
        }
        start_ = 0;
        end_ = static_cast<std::size_t>(got);
      }
      const std::string_view window(buffer_.data() + start_, end_ - start_);
      const std::size_t newline = window.find('\n');
      const std::size_t take = newline == std::string_view::npos ? window.size() : newline + 1;
      // Checked before the append, so `line` never outgrows the bound. The line end counts: with a
      // bound of 64, 62 characters plus CR LF pass and 63 do not.
      if (line.size() + take > max_line_) return std::nullopt;
      line.append(window.substr(0, take));
      start_ += take;
      if (newline != std::string_view::npos) return line;
    }
  }

 private:
  int fd_;
  std::size_t max_line_;
  std::vector<char> buffer_ = std::vector<char>(kReadBuffer);
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

std::string too_large_reply(const SmtpLimits& limits) {
  return "552 5.3.4 Message size exceeds fixed maximum message size (" +
         std::to_string(limits.max_message) + " bytes)";
}

struct Envelope {
  std::string sender;
  std::vector<std::string> recipients;

  void clear() {
    sender.clear();
    recipients.clear();
  }
};

enum class DataEnd { Complete, TooLarge, TooLargeSessionOver, SessionOver };

// Collects one message after DATA into `data`. Past the message bound the rest of the data is
// read and dropped, so that the client, which sends it all before it reads a reply, gets one.
DataEnd read_message(LineReader& reader, const SmtpLimits& limits, std::string& data) {
  bool too_large = false;
  for (;;) {
    std::optional<std::string> line = reader.next();
    if (!line || !is_valid_utf8(*line))
      return too_large ? DataEnd::TooLargeSessionOver : DataEnd::SessionOver;
    std::string_view text = *line;
    // Strips every CR and LF at the end, so `plain\r\r\n` is stored as `plain`, and a lone LF ends
    // a line as well as CR LF does.
    while (text.ends_with('\r') || text.ends_with('\n'))
      text.remove_suffix(1);
    // Tested before the skip below, or a message that is too large would never find its end.
    if (text == ".") return too_large ? DataEnd::TooLarge : DataEnd::Complete;
    if (too_large) continue;
    // Undoes the client's dot stuffing: `..two` becomes `.two`, while `.one` stays as it is.
    if (text.starts_with("..")) text.remove_prefix(1);
    // The 1 is the LF added below. With a bound of 100, three lines of 30 characters take 93
    // bytes, and a fourth would make 124.
    if (data.size() + text.size() + 1 > limits.max_message) {
      too_large = true;
      data.clear();
      data.shrink_to_fit();
      continue;
    }
    data += text;
    data.push_back('\n');
  }
}

std::string envelope_line(const Envelope& envelope) {
  return "smtp from " + envelope.sender + " to " + join(envelope.recipients, ", ") + "\n";
}

std::string effect_entry(const Envelope& envelope, const std::string& data, bool raw) {
  return envelope_line(envelope) + (raw ? data : mime::parse_mail(data));
}

void run_dialogue(int writer, LineReader& reader, bool raw,
                  const std::function<void(std::string)>& push_entry, const SmtpLimits& limits) {
  if (!send_smtp_reply(writer, "220 zelvane ESMTP")) return;
  Envelope envelope;
  std::size_t messages = 0;
  for (;;) {
    const std::optional<std::string> raw_line = reader.next();
    if (!raw_line || !is_valid_utf8(*raw_line)) return;
    const std::string_view line = trim_end(*raw_line);
    // Upper case serves the matching only; arguments are cut from `line`, so addresses keep their
    // case.
    const std::string command = ascii_upper(line);
    bool written = true;
    if (command.size() < 4) {
      written = send_smtp_reply(writer, "250 OK");
    } else if (command.starts_with("EHLO")) {
      // The hyphen after 250 says that another line follows; the space marks the last one.
      written =
          send_smtp_reply(writer, "250-zelvane") && send_smtp_reply(writer, "250 AUTH PLAIN LOGIN");
    } else if (command.starts_with("HELO")) {
      written = send_smtp_reply(writer, "250 zelvane");
    } else if (command.size() >= 10 && command.starts_with("MAIL FROM:")) {
      // Parameters such as `SIZE=120` stay part of the sender. A second MAIL FROM replaces the
      // sender but keeps the recipients.
      envelope.sender = std::string(trim(line.substr(10)));
      written = send_smtp_reply(writer, "250 OK");
    } else if (command.size() >= 8 && command.starts_with("RCPT TO:")) {
      if (envelope.recipients.size() >= limits.max_recipients) {
        written = send_smtp_reply(writer, std::string(kTooManyRecipientsReply));
      } else {
        envelope.recipients.emplace_back(trim(line.substr(8)));
        written = send_smtp_reply(writer, "250 OK");
      }
    } else if (command == "DATA") {
      // Trailing blanks are trimmed by now, so `DATA   ` gets here, while `DATAX` falls through to
      // the last branch.
      if (!send_smtp_reply(writer, "354 End data with <CR><LF>.<CR><LF>")) return;
      std::string data;
      const DataEnd end = read_message(reader, limits, data);
      if (end == DataEnd::SessionOver) return;
      if (end != DataEnd::Complete) {
        const std::string reply = too_large_reply(limits);
        // The app tried to send this message: the recording says so, refused.
        push_entry(envelope_line(envelope) + "refused: " + reply + "\n");
        envelope.clear();
        if (end == DataEnd::TooLargeSessionOver) return;
        written = send_smtp_reply(writer, reply);
      } else {
        // Recorded before the reply goes out, so a client that has read "250 OK queued" can count
        // on the entry being there.
        push_entry(effect_entry(envelope, data, raw));
        envelope.clear();
        written = send_smtp_reply(writer, "250 OK queued");
      }
      // Refused messages count too. The client first gets the reply to its last message, then the
      // 421.
      if (++messages >= limits.max_messages) {
        send_smtp_reply(writer, std::string(kTooManyMessagesReply));
        return;
      }
    } else if (command.starts_with("AUTH")) {
      // Success comes at once, without a challenge, even for `AUTH LOGIN`; whatever the client
      // sends next is matched as a command.
      written = send_smtp_reply(writer, "235 Authentication succeeded");
    } else if (command == "RSET") {
      envelope.clear();
      written = send_smtp_reply(writer, "250 OK");
    } else if (command == "QUIT") {
      send_smtp_reply(writer, "221 Bye");
      return;
    } else if (command.size() >= 8 && command.starts_with("STARTTLS")) {
      written = send_smtp_reply(writer, "454 TLS not available");
    } else {
      written = send_smtp_reply(writer, "250 OK");
    }
    if (!written) return;
  }
}

}  // namespace

bool send_smtp_reply(int connection, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  std::string_view rest = line;
  while (!rest.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE, which
    // by default ends the process. A send may take only part of the text, hence the loop.
    const ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void serve_smtp(UniqueFd connection, bool raw, const std::function<void(std::string)>& push_entry,
                const SmtpLimits& limits) {
  // LineReader only borrows this descriptor, so `reading` has to outlive `reader`. Both
  // descriptors close on return, which is when the client sees the end.
  UniqueFd reading(::fcntl(connection.get(), F_DUPFD_CLOEXEC, 0));
  if (!reading) return;
  LineReader reader(reading.get(), limits.max_line);
  run_dialogue(connection.get(), reader, raw, push_entry, limits);
}

}  // namespace zelvane::smtp
