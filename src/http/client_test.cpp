/*
 * Checks request serialisation against exact byte strings, then runs whole exchanges over loopback
 * sockets. The serialisation tests need no network, as they call `request_bytes` directly. The
 * exchange test starts a Python server as a child process, learns its port from the child's
 * standard output and has it echo back what it received, so the assertions cover both what was
 * sent and how the answer was parsed.
 */
#include "http/client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/error.h"
#include "process/child.h"
#include "process/command.h"

namespace zelvane::http {
namespace {

using namespace std::chrono_literals;

// Gives "" when `op` does not throw, so a case that expects a message fails if the request is
// accepted. Exceptions that are not an Error pass through.
std::string error_of(const std::function<void()>& op) {
  try {
    op();
  } catch (const Error& e) {
    return e.render();
  }
  return "";
}

TEST(RequestBytes, WritesTheHeadAndBodyAsTheServerMustSeeThem) {
  struct Case {
    HttpInput request;
    std::string want;
  };
  // Each `want` is the complete output, so an extra header, a changed order or a missing blank
  // line fails the case. The first two differ only in the case of the method, which decides
  // whether an empty body gets "Content-Length: 0".
  const Case cases[] = {
      {{.method = "POST", .path = "/a"},
       "POST /a HTTP/1.1\r\nHost: h:1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
      {{.method = "post", .path = "/a"},
       "post /a HTTP/1.1\r\nHost: h:1\r\nConnection: close\r\n\r\n"},
      {{.method = "GET", .path = "/a", .body = "hello"},
       "GET /a HTTP/1.1\r\nHost: h:1\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello"},
      // Framing headers never reach the wire; keep-alive and expect do; names in byte order.
      {{.method = "PUT",
        .path = "/x",
        .headers = {{"content-length", "99"},
                    {"HOST", "evil"},
                    {"Connection", "keep-alive"},
                    {"Transfer-Encoding", "chunked"},
                    {"keep-alive", "5"},
                    {"expect", "100-continue"},
                    {"Zeta", "z"}},
        .body = "abc"},
       "PUT /x HTTP/1.1\r\nHost: h:1\r\nConnection: close\r\nZeta: z\r\nexpect: 100-continue\r\n"
       "keep-alive: 5\r\nContent-Length: 3\r\n\r\nabc"},
      // The Base64 body wins over a text body; a body file is not read here.
      {{.method = "POST", .path = "/b", .body = "text", .body_base64 = "//4="},
       "POST /b HTTP/1.1\r\nHost: h:1\r\nConnection: close\r\nContent-Length: 2\r\n\r\n\xFF\xFE"},
      {{.method = "GET", .path = "/f", .body_file = "body.json"},
       "GET /f HTTP/1.1\r\nHost: h:1\r\nConnection: close\r\n\r\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(request_bytes(c.request, "h:1"), c.want) << c.want;
}

TEST(RequestBytes, RefusesLineBreaksAndBadBase64) {
  struct Case {
    HttpInput request;
    std::string host;
    std::string error;
  };
  // Covers the method, path, host, header name and header value separately, since each could
  // otherwise start a new line in the head. The "Host" case shows that a header is checked even
  // though it would not be sent. "abc" fails in the decoder because its length is 3.
  const Case cases[] = {
      {{.method = "GET", .path = "/a\r\nX: y"},
       "h",
       "invalid CR/LF in HTTP request line or Host header"},
      {{.method = "GET\n", .path = "/"}, "h", "invalid CR/LF in HTTP request line or Host header"},
      {{.method = "GET", .path = "/"},
       "h\r\nX: 1",
       "invalid CR/LF in HTTP request line or Host header"},
      {{.method = "GET", .path = "/", .headers = {{"X-A", "1\r\nInjected: 1"}}},
       "h",
       "invalid CR/LF in HTTP header `X-A`"},
      {{.method = "GET", .path = "/", .headers = {{"Host", "a\nb"}}},
       "h",
       "invalid CR/LF in HTTP header `Host`"},
      {{.method = "GET", .path = "/", .headers = {{"X\r\n", "1"}}},
       "h",
       "invalid CR/LF in HTTP header `X\r\n`"},
      {{.method = "POST", .path = "/", .body_base64 = "abc"},
       "h",
       "base64 length must be a multiple of 4"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of([&] { request_bytes(c.request, c.host); }), c.error) << c.error;
}

// A real HTTP server from Python's standard library on a loopback port the system picks.
class PythonServer {
 public:
  // Returns only once the child has printed its port. The script creates the server, and with it
  // the listening socket, before it prints, so a test can connect straight away without retrying.
  PythonServer() : child_(start()) {
    UniqueFd out = child_.take_stdout();
    std::string line;
    char c;
    // Reads byte by byte up to the newline and also stops at end of stream or on an error. If the
    // child dies before printing, `line` stays empty and std::stoi throws, which fails the test
    // instead of leaving port 0 in use.
    while (::read(out.get(), &c, 1) == 1 && c != '\n')
      line += c;
    port_ = static_cast<std::uint16_t>(std::stoi(line));
  }
  SocketAddress address() const { return {"127.0.0.1", port_}; }

 private:
  static process::Child start() {
    process::Command command("python3");
    // The raw string keeps the "\r\n" escapes for Python to interpret. The script prints with
    // flush=True because Python buffers its output when it goes to a pipe, and the constructor
    // would otherwise wait forever. Chunked replies are cut into pieces of 3 bytes, so even a
    // short JSON body arrives as many chunks.
    command.args_from({"-c", R"PY(
import http.server, json, sys
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def reply(self, body, chunked=False, status=200):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif self.command != "HEAD":
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if chunked:
            for i in range(0, len(body), 3):
                piece = body[i:i + 3]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.wfile.write(body)
    def do_GET(self):
        self.reply(json.dumps({"path": self.path, "host": self.headers["Host"]}).encode(),
                   chunked=self.path.startswith("/chunked"))
    def do_HEAD(self):
        self.reply(b"")
    def do_POST(self):
        data = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.reply(json.dumps({"body": data.hex(), "x": self.headers.get("X-Test")}).encode(),
                   status=201)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY"});
    // Without the pipe the constructor would have nothing to read the port from.
    command.set_stdout(process::Stdio::piped());
    return process::start_child(command);
  }

  process::Child child_;
  std::uint16_t port_ = 0;
};

TEST(ClientExchange, TalksToARealServer) {
  PythonServer server;
  SocketAddress address = server.address();
  // One deadline shared by the four `read_http_response` calls below, while the 5000ms applies to
  // each connection on its own.
  auto deadline = Clock::now() + 10s;

  HttpResponse plain =
      read_http_response(address, {.method = "GET", .path = "/a?b=1"}, 5000ms, deadline);
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.headers.at("content-type"), "application/json");
  EXPECT_EQ(plain.body, "{\"path\": \"/a?b=1\", \"host\": \"" + address.text() + "\"}");

  HttpResponse chunked =
      read_http_response(address, {.method = "GET", .path = "/chunked"}, 5000ms, deadline);
  EXPECT_EQ(chunked.headers.at("transfer-encoding"), "chunked");
  EXPECT_EQ(chunked.body, "{\"path\": \"/chunked\", \"host\": \"" + address.text() + "\"}");

  // "AP8=" decodes to the bytes 0x00 0xFF. The zero byte shows that the body is not cut at a NUL,
  // and the server answers in hex, so the JSON stays plain ASCII.
  HttpResponse posted = read_http_response(
      address,
      {.method = "POST", .path = "/p", .headers = {{"X-Test", "yes"}}, .body_base64 = "AP8="},
      5000ms, deadline);
  EXPECT_EQ(posted.status, 201);
  EXPECT_EQ(posted.body, "{\"body\": \"00ff\", \"x\": \"yes\"}");

  // The server answers HEAD with neither a length nor chunking; the client returns right after the
  // head with an empty body.
  HttpResponse head =
      read_http_response(address, {.method = "HEAD", .path = "/"}, 5000ms, deadline);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");

  // A proxied request keeps its own Host and brings back the bytes as they came.
  ForwardedResponse forwarded = forward_http_request(
      address, {.method = "GET", .path = "/chunked", .headers = {{"host", "app.test"}}}, 5000ms);
  // The parsed body has its chunks joined, while `raw` still holds the framing: it ends with the
  // CR LF of the last data chunk, then the zero-size chunk and the blank line.
  EXPECT_EQ(forwarded.response.body, "{\"path\": \"/chunked\", \"host\": \"app.test\"}");
  EXPECT_TRUE(forwarded.raw.starts_with("HTTP/1.1 200 OK\r\n")) << forwarded.raw;
  EXPECT_TRUE(forwarded.raw.ends_with("\r\n0\r\n\r\n")) << forwarded.raw;
}

TEST(ClientExchange, ReportsARefusedConnection) {
  // Port 1 on loopback has no listener here.
  EXPECT_EQ(
      error_of([] {
        // The error comes from connecting, before the request is serialised, so the missing
        // deadline plays no part. The expected text holds Linux's number for ECONNREFUSED, 111.
        read_http_response({"127.0.0.1", 1}, {.method = "GET", .path = "/"}, 1000ms, std::nullopt);
      }),
      "Connection refused (os error 111)");
}

}  // namespace
}  // namespace zelvane::http
