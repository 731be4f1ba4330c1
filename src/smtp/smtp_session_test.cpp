/*
 * Checks the SMTP dialogue from the client's side, by the replies it reads and the entries the
 * sink records. Most tests go through converse, which plays a fixed input over a socket pair with
 * the sink on a thread of its own; the last one lets Python's smtplib talk to it over TCP. The
 * recorded results are compared only after the threads are joined, so they need no lock.
 */
#include "smtp/smtp_session.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "process/process.h"
#include "support/cargo_shim.h"

namespace zelvane::smtp {
namespace {

struct Dialogue {
  std::string replies;               // everything the sink wrote
  std::vector<std::string> entries;  // what it captured
};

// Feeds `input` to the sink over a socket pair, then ends the input, and collects the result.
Dialogue converse(const std::string& input, bool raw, const SmtpLimits& limits = {}) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  UniqueFd client(fds[0]);
  Dialogue result;
  // `server` is captured by value because serve_smtp takes ownership of the descriptor and closes
  // it, while `client` stays with this function.
  std::thread sink([&, server = fds[1]] {
    serve_smtp(
        UniqueFd(server), raw,
        [&](std::string entry) { result.entries.push_back(std::move(entry)); }, limits);
  });
  // Replies are drained while the input is still being sent, so that neither side can block for
  // good on a full socket buffer.
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::recv(client.get(), buffer, sizeof buffer, 0);
      if (got <= 0) break;
      result.replies.append(buffer, static_cast<size_t>(got));
    }
  });
  ::send(client.get(), input.data(), input.size(), MSG_NOSIGNAL);
  ::shutdown(client.get(), SHUT_WR);
  // The half-close above gives the sink its end of input while replies can still arrive. Once the
  // sink returns, its descriptors are closed, and that ends the reader thread's loop, so the
  // second join returns too.
  sink.join();
  reader.join();
  return result;
}

constexpr const char* kGreeting = "220 zelvane ESMTP\r\n";

TEST(SmtpSession, FullSessionRepliesAndEntry) {
  // The blank in `RCPT TO: <b@y>` is trimmed from the recipient, while `SIZE=120` stays in the
  // sender.
  const Dialogue d = converse(
      "EHLO client\r\nMAIL FROM:<Ann@X.org> SIZE=120\r\nRCPT TO: <b@y>\r\nRCPT TO:<c@z>\r\n"
      "DATA\r\nSubject: Hi\r\n\r\nbody line\r\n.\r\nQUIT\r\n",
      true);
  EXPECT_EQ(d.replies, std::string(kGreeting) +
                           "250-zelvane\r\n250 AUTH PLAIN LOGIN\r\n250 OK\r\n250 OK\r\n250 OK\r\n"
                           "354 End data with <CR><LF>.<CR><LF>\r\n250 OK queued\r\n221 Bye\r\n");
  // ASSERT rather than EXPECT, since the next check indexes the first entry.
  ASSERT_EQ(d.entries.size(), 1u);
  EXPECT_EQ(d.entries[0],
            "smtp from <Ann@X.org> SIZE=120 to <b@y>, <c@z>\nSubject: Hi\n\nbody line\n");
}

TEST(SmtpSession, DialogueEdgeCases) {
  // Most inputs stop without QUIT, so they also show that the end of input closes a session
  // quietly. In the first case `..two` loses one dot, `.one` keeps its own, and `plain` loses both
  // CRs. An envelope without MAIL FROM or RCPT TO leaves its places empty, hence the double blank
  // in `from  to`.
  const struct {
    const char* name;
    std::string input;
    bool raw;
    std::vector<std::string> entries;
  } cases[] = {
      {"lower case, LF only, dot stuffing",
       "ehlo x\nmail from:<Me@X>\ndata\n..two\n.one\nplain\r\r\n.\nquit\n",
       true,
       {"smtp from <Me@X> to \n.two\n.one\nplain\n"}},
      {"decoded mode renders the summary",
       "DATA\r\nFrom: a@x\r\nSubject: =?utf-8?q?caf=C3=A9?=\r\n\r\nhello\r\n.\r\n",
       false,
       {"smtp from  to \nFrom: a@x\nSubject: caf\u00e9\npart text/plain\nhello\n"}},
      {"two messages, second keeps only its own recipients",
       "RCPT TO:<a>\r\nDATA\r\none\r\n.\r\nRCPT TO:<b>\r\nDATA\r\ntwo\r\n.\r\n",
       true,
       {"smtp from  to <a>\none\n", "smtp from  to <b>\ntwo\n"}},
      {"RSET empties the envelope",
       "MAIL FROM:<s>\r\nRCPT TO:<a>\r\nRSET\r\nDATA\r\nx\r\n.\r\n",
       true,
       {"smtp from  to \nx\n"}},
      {"closed inside DATA records nothing", "DATA\r\npartial\r\n", true, {}},
      {"bytes that are not UTF-8 end the session", "DATA\r\nok\r\n\xff\xfe\r\n.\r\n", true, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(converse(c.input, c.raw).entries, c.entries) << c.name;
}

TEST(SmtpSession, CommandReplies) {
  // `DATAX`, the line after `AUTH LOGIN` and the empty line all get the plain 250 OK. The NOOP
  // after QUIT gets no reply, as the session is over by then.
  const Dialogue d = converse(
      "HELO x\r\nDATA   \r\n.\r\nDATAX\r\nAUTH LOGIN\r\ndXNlcg==\r\nSTARTTLS\r\nNOOP\r\n\r\n"
      "QUIT\r\nNOOP\r\n",
      true);
  EXPECT_EQ(d.replies, std::string(kGreeting) +
                           "250 zelvane\r\n354 End data with <CR><LF>.<CR><LF>\r\n250 OK queued\r\n"
                           "250 OK\r\n235 Authentication succeeded\r\n250 OK\r\n"
                           "454 TLS not available\r\n250 OK\r\n250 OK\r\n221 Bye\r\n");
  // The message was empty, a lone dot right after DATA, and is still recorded.
  EXPECT_EQ(d.entries.size(), 1u);
}

// Each bound answers the client with its reply; a message refused for its size is still
// recorded, as refused, and the session goes on.
TEST(SmtpSession, ClientsPastTheBoundsGetTheirReply) {
  SmtpLimits limits;
  // Small bounds keep the inputs short. Each line of `big` is 32 bytes with its CR LF, within the
  // line bound, so only the message bound can refuse it.
  limits.max_line = 64;
  limits.max_message = 100;
  limits.max_recipients = 2;
  limits.max_messages = 2;
  const std::string data = "354 End data with <CR><LF>.<CR><LF>\r\n";
  const std::string too_large =
      "552 5.3.4 Message size exceeds fixed maximum message size (100 bytes)";
  // Holds no closing dot, so that one case can add it and another can leave the message without an
  // end. Stored lines take 31 bytes each: three make 93, the fourth would pass 100, and the fifth
  // is dropped unread into the data.
  std::string big = "DATA\r\n";
  for (int i = 0; i < 5; ++i)
    big += std::string(30, 'b') + "\r\n";
  struct Case {
    const char* name;
    std::string input;
    std::string replies;  // after the greeting
    std::vector<std::string> entries;
  };
  // In the last case the 421 follows the second message's own reply, and the third DATA gets no
  // 354 at all.
  const Case cases[] = {
      {"a line past its bound ends the session",
       "DATA\r\n" + std::string(80, 'a') + "\r\n.\r\n",
       data,
       {}},
      {"a message past its bound is refused and the session goes on",
       "MAIL FROM:<a@x>\r\nRCPT TO:<b@y>\r\n" + big + ".\r\nNOOP\r\nQUIT\r\n",
       "250 OK\r\n250 OK\r\n" + data + too_large + "\r\n250 OK\r\n221 Bye\r\n",
       {"smtp from <a@x> to <b@y>\nrefused: " + too_large + "\n"}},
      {"a message past its bound whose end never comes is still recorded as refused",
       big,
       data,
       {"smtp from  to \nrefused: " + too_large + "\n"}},
      {"recipients past their bound",
       "RCPT TO:a\r\nRCPT TO:b\r\nRCPT TO:c\r\nDATA\r\n.\r\n",
       "250 OK\r\n250 OK\r\n452 4.5.3 Too many recipients\r\n" + data + "250 OK queued\r\n",
       {"smtp from  to a, b\n"}},
      {"messages past their bound",
       "DATA\r\none\r\n.\r\nDATA\r\ntwo\r\n.\r\nDATA\r\nthree\r\n.\r\n",
       data + "250 OK queued\r\n" + data + "250 OK queued\r\n" +
           "421 4.7.0 Too many messages on one connection, closing\r\n",
       {"smtp from  to \none\n", "smtp from  to \ntwo\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Dialogue d = converse(c.input, true, limits);
    EXPECT_EQ(d.replies, kGreeting + c.replies);
    EXPECT_EQ(d.entries, c.entries);
  }
}

// Python's smtplib, a real client, sends two mails over loopback TCP, one with an attachment,
// authenticating first; the sink captures both, decoded.
TEST(SmtpSession, ServesPythonSmtplib) {
  if (!testing::find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(listener);
  // The port stays zero, which lets the system choose a free one; getsockname below reads back
  // which it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);

  std::vector<std::string> entries;
  std::thread sink([&] {
    UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) return;
    // A client that stalls makes the read fail after five seconds, so the join further down cannot
    // wait forever.
    timeval timeout{5, 0};
    ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    serve_smtp(std::move(connection), false,
               [&](std::string entry) { entries.push_back(std::move(entry)); });
  });
  // Prints the EHLO reply and the STARTTLS answer for the check on stdout. The login relies on the
  // AUTH line of the EHLO reply. smtplib doubles the leading dot of the second mail, and the sink
  // has to undo that.
  const std::string script = R"(
import smtplib, sys
from email.message import EmailMessage
m = EmailMessage()
m["From"] = "Zoë <zoe@example.org>"
m["To"] = "bob@example.com"
m["Subject"] = "Grüße"
m.set_content("Hallo\n")
m.add_attachment(b"\x00\x01\x02", maintype="application", subtype="octet-stream", filename="a.bin")
with smtplib.SMTP("127.0.0.1", int(sys.argv[1]), timeout=10) as s:
    print(s.ehlo()[1].decode())
    s.login("user", "secret")
    print(s.docmd("STARTTLS"))
    s.send_message(m)
    s.sendmail("<x@y>", ["<p@q>"], ".leading dot\r\nsecond\r\n")
)";
  const process::CapturedOutput python = process::run_with_capture(
      process::Command("python3").arg("-c").arg(script).arg(std::to_string(port)),
      process::kShortRunTimeout);
  ::shutdown(listener.get(), SHUT_RDWR);
  // The shutdown above wakes an accept that is still waiting, as when Python failed before it
  // connected; otherwise this join would hang.
  sink.join();
  // Comes after the join because a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the process.
  ASSERT_TRUE(python.status.success()) << python.stderr;
  EXPECT_EQ(python.stdout, "zelvane\nAUTH PLAIN LOGIN\n(454, b'TLS not available')\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0],
            "smtp from <zoe@example.org> to <bob@example.com>\nFrom: Zoë <zoe@example.org>\n"
            "To: bob@example.com\nSubject: Grüße\npart text/plain\nHallo\n"
            "attachment a.bin (application/octet-stream, 3 bytes, "
            "sha256:ae4b3280e56e2faf83f414a6e3dabe9d5fbe18976544c05fed121accb85b53fc)\n");
  // This mail has no headers at all, so the summary goes straight to its text part.
  EXPECT_EQ(entries[1], "smtp from <x@y> to <p@q>\npart text/plain\n.leading dot\nsecond\n");
}

}  // namespace
}  // namespace zelvane::smtp
