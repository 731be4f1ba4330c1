/*
 * Checks the sink from both ends: the bytes a client gets back and the effect entry the same
 * request leaves behind. Rule matching is tested by direct calls; the other tests start a sink,
 * send it raw requests or run a Python client against it, and compare answer and entry. The
 * exchange comes first and the entries are taken afterwards, because an idle counter before the
 * connection would look like finished work. Taking the entries empties the store, so a request can
 * be compared with its own entry alone.
 */
#include "sinks/http_sink.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/error.h"
#include "process/command.h"
#include "process/process.h"
#include "sinks/effect_sinks.h"

namespace zelvane::sinks {
namespace {

using namespace std::chrono_literals;
using model::HttpResponseRule;

TEST(SinkRules, MatchPatternsMethodsAndQueries) {
  struct Case {
    std::string pattern;
    std::string text;
    bool want;
  };
  // Matching is case-sensitive and "?" stands for itself, so "/a?b" misses "/aXb". A star may take
  // no bytes at all, as in "/a*b" against "/ab". In "*x*y" against "axbxcy" the first star can
  // take "a" and the second "bxc".
  const Case patterns[] = {
      {"/api/*", "/api/", true}, {"/api/*", "/api/x/y", true},
      {"*", "/anything", true},  {"", "", true},
      {"", "/", false},          {"/a*b", "/ab", true},
      {"/a*b", "/aXXb", true},   {"/a*b", "/abX", false},
      {"/a?b", "/aXb", false},   {"/A", "/a", false},
      {"*x*y", "axbxcy", true},  {"/a**", "/a", true},
  };
  for (const Case& c : patterns)
    EXPECT_EQ(sink_pattern_matches(c.pattern, c.text), c.want) << c.pattern << " " << c.text;

  const std::vector<HttpResponseRule> rules = {
      {.method = "POST", .path = "/q?id=*", .status = 202},
      {.method = "*", .path = "/api/*", .status = 201},
      {.method = "GET", .path = "/", .status = 404},
      {.method = "*", .path = "/api/v1", .status = 500},
  };
  struct Lookup {
    std::string method;
    std::string target;
    std::optional<std::uint16_t> status;
  };
  // A pattern that contains "?" is compared with path and query together: "/q?id=3" meets
  // "/q?id=*" and gives 202. A status of nullopt means that no rule may answer.
  const Lookup lookups[] = {
      {"POST", "/api/v1?x=1", 201},  // the query goes before matching a pattern without "?"
      {"post", "/q?id=3", std::nullopt},
      {"POST", "/q?id=3", 202},
      {"GET", "http://Example.com", 404},  // an absolute target without a path is "/"
      {"GET", "HTTPS://h:1/api/z", 201},
      {"POST", "http://h?id=1", std::nullopt},  // "/?id=1"
      {"GET", "?x", 404},                       // "/?x"        {"GET", "/other", std::nullopt},
  };
  for (const Lookup& l : lookups) {
    const HttpResponseRule* rule = find_response_rule(rules, l.method, l.target);
    // A null rule becomes nullopt, so a missing match and a status compare as one type and the
    // null pointer is not followed.
    EXPECT_EQ(rule ? std::optional(rule->status) : std::nullopt, l.status) << l.target;
  }
}

// Sends `raw` to the sink, half-closes, and returns every byte of the answer.
std::string send_to_sink(std::uint16_t port, const std::string& raw, bool half_close = true) {
  http::TcpStream stream = http::TcpStream::connect({"127.0.0.1", port}, 5000ms);
  stream.write_all(raw);
  // Ends the client's input but keeps its reading side open. Without this, a request that declares
  // 10 bytes and sends 4 could leave the sink waiting for the other 6 while this side waits for
  // the answer.
  if (half_close) ::shutdown(stream.fd(), SHUT_WR);
  std::string answer;
  char buffer[4096];
  // Reads until the sink closes the connection, not until Content-Length is met, so surplus bytes
  // after the body would show up in the comparison. A request the sink drops gives an empty
  // string.
  while (size_t n = stream.read_some(buffer, sizeof buffer, std::nullopt))
    answer.append(buffer, n);
  return answer;
}

// The entries of the case once every accepted connection was handled.
std::string collected(EffectSinks& sinks) {
  // Waits at most 400 times 5 ms, about 2 seconds, and then takes what is there, so a stuck
  // handler shows up as a mismatch and not as a hang. At zero the wait ends at once; call this
  // only after the client has seen its connection through.
  for (int i = 0; i < 400 && sinks.in_flight->load() > 0; ++i)
    std::this_thread::sleep_for(5ms);
  std::string text;
  for (const std::string& entry : take_effects(*sinks.captured))
    text += entry;
  return text;
}

// The answer when no rule applies: an empty JSON object, whose two bytes are the Content-Length.
constexpr std::string_view kDefaultAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
    "Connection: close\r\n\r\n{}";

TEST(HttpSink, RecordsEachRequestAndAnswersFromTheRules) {
  EffectSinks sinks;
  sinks.config.http_responses = {
      {.method = "*", .path = "/api/*", .status = 201, .content_type = "text/plain", .body = "ok"},
      {.method = "*", .path = "/api/*", .status = 500, .body = "never"},
      {.method = "DELETE", .path = "/gone", .status = 204, .content_type = "x/y", .body = "b"},
      {.method = "GET", .path = "/teapot", .status = 418, .body = "AP8=", .body_base64 = true},
      {.method = "*", .path = "*", .status = 200, .body = "catch-all"},
  };
  start_http_sink(sinks);
  std::uint16_t port = sinks.http->port();
  // Both spellings of the sink's own address must come out as "sink", so that entries do not
  // depend on a port known only once the sink runs.
  std::string self = fmt::format("127.0.0.1:{}", port);
  std::string local = fmt::format("localhost:{}", port);

  // One exchange: the bytes sent, the whole text recorded for it and the exact answer. An empty
  // entry with an empty answer means the connection is dropped silently.
  struct Case {
    std::string raw;
    std::string entry;
    std::string answer;
  };
  const Case cases[] = {
      {"POST /api/v1?id=7 HTTP/1.1\r\nHost: " + self +
           "\r\nContent-Type: application/json\r\nContent-Length: 8\r\n\r\n{\"a\":1}\n",
       "http POST http://sink/api/v1?id=7\ncontent-type: application/json\n\n{\"a\":1}\n",
       "HTTP/1.1 201 Created\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
       "Connection: close\r\n\r\nok"},
      // Through the proxy: the absolute target is kept, the sink's own address rewritten.
      {"GET http://" + local + "/api/x HTTP/1.1\r\nHost: " + local + "\r\n\r\n",
       "http GET http://sink/api/x\n",
       "HTTP/1.1 201 Created\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
       "Connection: close\r\n\r\nok"},
      {"DELETE /gone HTTP/1.1\r\nHost: " + self + "\r\n\r\n", "http DELETE http://sink/gone\n",
       "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"},
      {"GET /teapot HTTP/1.1\r\nHost: h\r\n\r\n", "http GET http://h/teapot\n",
       "HTTP/1.1 418 Status\r\nContent-Length: 2\r\nConnection: close\r\n\r\n" +
           std::string("\0\xFF", 2)},
      // A lower-case "head" is not HEAD; a HEAD gets no length and no body.
      {"head /x HTTP/1.1\r\n\r\n", "http head http:///x\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\ncatch-all"},
      {"HEAD /x HTTP/1.1\r\n\r\n", "http HEAD http:///x\n",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"},
      // Chunked: extensions accepted, the zero chunk ends; a bad size ends with what was read.
      {"PUT /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: "
       "Chunked\r\n\r\n3;ext=1\r\n\xFF\x01\x02\r\n0\r\n\r\n",
       "http PUT http://h/c\n\n(3 bytes)\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\ncatch-all"},
      {"PUT /c HTTP/1.1\r\nnocolon\r\nHost: h\r\nTransfer-Encoding: "
       "chunked\r\n\r\n2\r\nab\r\nzz\r\n",
       "http PUT http://h/c\n\nab\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\ncatch-all"},
      {"POST /one HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\n\r\n\x80",
       "http POST http://h/one\n\n(1 byte)\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\ncatch-all"},
      // A declared length the client does not send in full leaves no body part.
      {"POST /short HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nabcd",
       "http POST http://h/short\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\ncatch-all"},
      // A tunnel is one line and a 502, whatever the rules say.
      {"connect api.example.com:443 HTTP/1.1\r\nHost: api.example.com:443\r\n\r\n",
       "https CONNECT api.example.com:443\n",
       "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      // Nothing that is not a UTF-8 request line is recorded or answered.
      {"GET /\xFF HTTP/1.1\r\n\r\n", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // The exchange is complete before the entries are taken. An entry left over from one case
    // would be joined to the text of the next and fail it.
    EXPECT_EQ(send_to_sink(port, c.raw), c.answer) << c.raw;
    EXPECT_EQ(collected(sinks), c.entry) << c.raw;
  }
}

TEST(HttpSink, ReadsNoMoreOfAHeadThanItsBudget) {
  EffectSinks sinks;
  start_http_sink(sinks);
  // The sink handles the request with the lines before the one that broke the budget, and
  // leaves the rest unread (so its close may reset the connection before the answer is read).
  try {
    // The X-Big value alone is as long as the head budget, so the budget breaks inside that line.
    // Host has been read by then, which is why the entry can name "h".
    send_to_sink(sinks.http->port(), "GET /big HTTP/1.1\r\nHost: h\r\nX-Big: " +
                                         std::string(kSinkHeadCap, 'a') + "\r\n\r\n");
  } catch (const Error&) {
  }
  EXPECT_EQ(collected(sinks), "http GET http://h/big\n");
}

// A body past the cap is read to its end and answered; the entry keeps its first bytes (a
// text up to the last whole character) and says how many of how many were kept.
TEST(HttpSink, AnswersABodyOverItsCapAndRecordsItAsCut) {
  EffectSinks sinks;
  start_http_sink(sinks);
  const std::uint16_t port = sinks.http->port();
  const std::string cap = std::to_string(kSinkBodyCap);
  // Each chunk holds 8 MiB and 10 bytes: one fits under the cap of 16777216, the second crosses
  // it. Together they make 16777236 bytes, so 20 are missing from the entry but still counted in
  // its note.
  const std::string half(kSinkBodyCap / 2 + 10, 'b');
  const std::string chunk = fmt::format("{:x}\r\n{}\r\n", half.size(), half);
  // One single-byte letter followed by two-byte characters puts every later character boundary at
  // an odd offset. The cap is even, so it splits a character and the entry keeps kSinkBodyCap - 1
  // bytes. Without the leading letter the cap would fall on a boundary.
  std::string accented = "a";
  while (accented.size() < kSinkBodyCap + 100)
    accented += "\xC3\xA9";
  struct Case {
    std::string raw;
    std::string entry;
  };
  const Case cases[] = {
      {fmt::format("POST /big HTTP/1.1\r\nHost: h\r\nContent-Length: {}\r\n\r\n{}",
                   kSinkBodyCap + 1000, std::string(kSinkBodyCap + 1000, 'a')),
       "http POST http://h/big\n\n" + std::string(kSinkBodyCap, 'a') +
           fmt::format("\n(body cut: the first {} of {} bytes kept)\n", cap, kSinkBodyCap + 1000)},
      {"PUT /big HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk + chunk +
           "0\r\n\r\n",
       "http PUT http://h/big\n\n" + std::string(kSinkBodyCap, 'b') +
           fmt::format("\n(body cut: the first {} of {} bytes kept)\n", cap, 2 * half.size())},
      {fmt::format("POST /text HTTP/1.1\r\nHost: h\r\nContent-Length: {}\r\n\r\n{}",
                   accented.size(), accented),
       "http POST http://h/text\n\n" + accented.substr(0, kSinkBodyCap - 1) +
           fmt::format("\n(body cut: the first {} of {} bytes kept)\n", kSinkBodyCap - 1,
                       accented.size())},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(send_to_sink(port, c.raw), kDefaultAnswer) << c.raw.substr(0, 60);
    const std::string entry = collected(sinks);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of 16 MiB; the last 80
    // bytes are enough to show the note about the cut.
    EXPECT_TRUE(entry == c.entry) << c.raw.substr(0, 60) << "\n..."
                                  << entry.substr(entry.size() > 80 ? entry.size() - 80 : 0);
  }
}

TEST(HttpSink, AnswersWithTheDefaultWithoutRules) {
  EffectSinks sinks;
  start_http_sink(sinks);
  std::uint16_t port = sinks.http->port();
  EXPECT_EQ(
      send_to_sink(port,
                   fmt::format("GET /v1/items?id=7 HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port)),
      kDefaultAnswer);
  // Recording does not depend on a rule being found.
  EXPECT_EQ(collected(sinks), "http GET http://sink/v1/items?id=7\n");
}

// A real client that honours the proxy variables: Python's urllib.
TEST(HttpSink, CapturesAnApplicationsRequestsThroughTheProxyVariables) {
  EffectSinks sinks;
  // The pattern has no "?", so it also answers "/users/1?full=1". "/orders" and "/direct" match no
  // rule and get the default answer.
  sinks.config.http_responses = {{.method = "GET",
                                  .path = "/users/*",
                                  .status = 200,
                                  .content_type = "application/json",
                                  .body = "{\"name\":\"ada\"}"}};
  start_http_sink(sinks);
  std::string url = fmt::format("http://127.0.0.1:{}", sinks.http->port());

  process::Command command("python3");
  // The requests run one after the other, which fixes the order of the entries. For the https
  // address urllib first asks the proxy for a tunnel; the 502 makes it raise, so the path "/x"
  // never reaches the sink.
  command.args_from({"-c", R"PY(
import json, os, urllib.request
with urllib.request.urlopen("http://api.example.com/users/1?full=1") as r:
    print(r.status, json.load(r)["name"])
req = urllib.request.Request("http://api.example.com/orders", data=b'{"n":2}',
                             headers={"Content-Type": "application/json"}, method="POST")
with urllib.request.urlopen(req) as r:
    print(r.status, r.read().decode())
with urllib.request.urlopen(os.environ["ZELVANE_HTTP_SINK"] + "/direct") as r:
    print(r.status)
try:
    urllib.request.urlopen("https://secure.example.com/x")
except Exception as e:
    print("https failed")
)PY"});
  for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                           "all_proxy", "ZELVANE_HTTP_SINK"})
    command.set_env(name, url);
  command.set_env("NO_PROXY", "").set_env("no_proxy", "");
  process::CapturedOutput out = process::run_with_capture(command, 60s);
  EXPECT_TRUE(out.status.success()) << out.stderr;
  EXPECT_EQ(out.stdout, "200 ada\n200 {}\n200\nhttps failed\n");
  EXPECT_EQ(collected(sinks),
            "http GET http://api.example.com/users/1?full=1\n"
            "http POST http://api.example.com/orders\ncontent-type: application/json\n\n"
            "{\"n\":2}\n"
            "http GET http://sink/direct\n"
            "https CONNECT secure.example.com:443\n");
}

}  // namespace
}  // namespace zelvane::sinks
