/*
 * Feeds raw HTTP/1.1 bytes through the request and response readers and compares the parsed
 * message, or the exact error text, with what is expected. Most tests are tables: each row's bytes
 * go into a fresh `FakeStream`, which hands them out in small pieces, records what the reader
 * writes back and returns 0 once they run out, as a closed connection does. Failures go through
 * `error_of`, which turns a thrown `Error` into text. Separate tests cover the size limits, the
 * deadline, long bodies, recorded bytes and the header helpers used to compare answers.
 */
#include "http/message_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace zelvane::http {
namespace {

// Serves fixed bytes a few at a time (so that heads and chunks straddle reads) and keeps what
// is written to it.
class FakeStream : public ByteStream {
 public:
  // With the default step of 7, a long head or chunk takes several reads, and a separator such as
  // the blank line can be split between two of them. A larger step lets one read carry a whole
  // head.
  explicit FakeStream(std::string bytes, size_t step = 7) : bytes_(std::move(bytes)), step_(step) {}

  // The deadline is checked before the read is counted, so a call that times out leaves `reads`
  // unchanged. Once all bytes are handed out the minimum is 0, which the reader takes as the end
  // of the stream.
  size_t read_some(char* out, size_t size, std::optional<Deadline> deadline) override {
    if (deadline && Clock::now() >= *deadline) throw_timed_out();
    ++reads;
    size_t n = std::min({size, step_, bytes_.size() - at_});
    std::memcpy(out, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  void write_all(std::string_view bytes) override { written += bytes; }

  std::string written;
  size_t reads = 0;

 private:
  std::string bytes_;
  size_t step_;
  size_t at_ = 0;
};

// Returns "" when nothing was thrown, so comparing with a non-empty message also fails if the
// operation wrongly succeeds. A cause follows its message after a colon, as in "invalid
// Content-Length: invalid digit found in string". Exceptions of other types pass through and fail
// the test.
std::string error_of(const std::function<void()>& op) {
  try {
    op();
  } catch (const Error& e) {
    return e.render();
  }
  return "";
}

using Headers = std::map<std::string, std::string>;

TEST(ReadRequest, ReadsRequestsAsTheServerSideSeesThem) {
  struct Case {
    std::string raw;
    std::string path;
    Headers headers;
    // Unset means that the request framed no body, while an empty string means that it declared
    // one of length 0. Bytes that are not valid UTF-8 are expected in `body_base64` instead: FF FE
    // becomes "//4=".
    std::optional<std::string> body;
    std::optional<std::string> body_base64;
  };
  // In the row with two lengths, taking the 9 would fail because only five bytes follow; the later
  // +3 yields "abc". In the last row chunked framing beats Content-Length: 1, so chunks of 3 and 2
  // bytes give the five bytes "abcde".
  const Case cases[] = {
      {"GET http://example.com:8080 HTTP/1.1\r\n\r\n", "/", {}, {}, {}},
      {"GET http://example.com/a/b?q=1 HTTP/1.1\r\n\r\n", "/a/b?q=1", {}, {}, {}},
      {"GET /r?u=http://x.org/y HTTP/1.1 extra\r\n\r\n", "/r?u=http://x.org/y", {}, {}, {}},
      // Lines without a colon are ignored; values keep their further colons; names keep case;
      // framing headers are dropped in any case.
      {"GET / HTTP/1.1\r\nHost: h:1\r\nnocolon\r\nX-T:  a:b:c \r\nAccept: x\r\naccept: y\r\n"
       "CONNECTION: close\r\nKeep-Alive: 5\r\nExpect: nothing\r\n\r\n",
       "/",
       {{"Host", "h:1"}, {"X-T", "a:b:c"}, {"Accept", "x"}, {"accept", "y"}},
       {},
       {}},
      // The last Content-Length wins, "+" is accepted, surplus bytes are dropped.
      {"POST / HTTP/1.1\r\nContent-Length: 9\r\ncontent-length: +3\r\n\r\nabcde",
       "/",
       {},
       "abc",
       {}},
      {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "/", {}, "", {}},
      {"POST / HTTP/1.1\r\n\r\nignored", "/", {}, {}, {}},
      {"POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n\xFF\xFE", "/", {}, {}, "//4="},
      {"PUT / HTTP/1.1\r\nTransfer-Encoding: gzip, Chunked\r\nContent-Length: 1\r\n\r\n"
       "3;x=y\r\nabc\r\n2\r\nde\r\n0\r\nTrailer: t\r\n\r\n",
       "/",
       {},
       "abcde",
       {}},
  };
  for (const Case& c : cases) {
    FakeStream stream(c.raw);
    HttpInput got = read_request_head(stream);
    EXPECT_EQ(got.path, c.path) << c.raw;
    EXPECT_EQ(got.headers, c.headers) << c.raw;
    EXPECT_EQ(got.body, c.body) << c.raw;
    EXPECT_EQ(got.body_base64, c.body_base64) << c.raw;
    // No row asks for 100-continue, and the one with "Expect: nothing" must not trigger an interim
    // answer either.
    EXPECT_EQ(stream.written, "") << c.raw;
  }
}

// Header name and value are both in mixed case, so each must be matched without regard to case.
// The exact comparison also shows that the interim answer is written once and nothing follows it.
TEST(ReadRequest, AnswersExpectContinueBeforeTheBody) {
  FakeStream stream("POST /u HTTP/1.1\r\nEXPECT: 100-Continue\r\nContent-Length: 2\r\n\r\nok");
  HttpInput got = read_request_head(stream);
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.body, "ok");
  EXPECT_EQ(stream.written, "HTTP/1.1 100 Continue\r\n\r\n");
}

TEST(ReadRequest, RefusesBrokenRequests) {
  struct Case {
    std::string raw;
    std::string error;
  };
  // A head ends only at CR LF CR LF, so the row with bare line feeds runs to the end of the
  // stream. The 20-digit length exceeds the 64-bit maximum of 18446744073709551615. A body cut
  // short is reported with the word "response" even for a request.
  const Case cases[] = {
      {"OPTIONS * HTTP/1.1\r\n\r\n", "not an HTTP request: `OPTIONS * HTTP/1.1`"},
      {"GET /\r\n\r\n", "not an HTTP request: `GET /`"},
      {"GET / HTTP/1.1\nHost: x\n\n", "the connection closed before a full request"},
      {"", "the connection closed before a full request"},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
       "invalid Content-Length: invalid digit found in string"},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
       "invalid Content-Length: number too large to fit in target type"},
      {"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd",
       "the connection closed in the middle of the response"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "bad chunk size `zz`: invalid digit found in string"},
  };
  for (const Case& c : cases) {
    FakeStream stream(c.raw);
    EXPECT_EQ(error_of([&] { read_request_head(stream); }), c.error) << c.raw;
  }
}

TEST(ReadRequest, StopsAtTheLimitsInsteadOfReadingOn) {
  // A head that never ends is refused once it passes the limit, not read to the end.
  std::string endless = "GET / HTTP/1.1\r\nX: " + std::string(2'000'000, 'a');
  FakeStream long_head(endless, kReadChunk);
  EXPECT_EQ(error_of([&] { read_request_head(long_head); }), "the request head is too large");
  // Reading all 2,000,000 bytes in 8 KiB pieces would take about 245 reads, whereas the default
  // head limit of 1,048,575 bytes is reached after about 128.
  EXPECT_LT(long_head.reads, 140u);

  ReadLimits limits;
  limits.max_header_lines = 2;
  FakeStream many("GET / HTTP/1.1\r\na: 1\r\nb: 2\r\nc: 3\r\n\r\n");
  EXPECT_EQ(error_of([&] { read_request_head(many, limits); }),
            "the request head has more than 2 header lines");

  // A declared length over the body limit fails before any body byte is read.
  limits = {};
  limits.max_body_bytes = 4;
  // The stream ends right after the head, so checking the limit any later would report a closed
  // connection instead.
  FakeStream big("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", 1000);
  EXPECT_EQ(error_of([&] { read_request_head(big, limits); }),
            "the body is larger than the limit of 4 bytes");
  // The chunk sizes add up to 3 + 2 = 5, over the limit of 4. The second chunk's data is absent,
  // so the total has to be checked as soon as its size line is read.
  FakeStream chunks("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\n");
  EXPECT_EQ(error_of([&] { read_request_head(chunks, limits); }),
            "the body is larger than the limit of 4 bytes");
}

TEST(ReceiveResponse, ReadsResponsesOfEveryFraming) {
  struct Case {
    std::string raw;
    bool head = false;
    std::uint16_t status;
    // Unlike request headers, these are expected with lower-case names, with repeated values
    // joined by ", " and with the framing headers kept.
    Headers headers;
    std::string body;
  };
  // The HEAD, 204 and 304 rows declare ten bytes but send none, so trying to read a body would
  // fail. Repeated lengths are accepted when they agree. The chunk size 1a is hexadecimal for 26,
  // and a response without framing headers runs until the stream ends.
  const Case cases[] = {
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi",
       false,
       200,
       {{"content-length", "2"}},
       "hi"},
      {"HTTP/1.1 101 Switching\r\nUpgrade: x\r\n\r\nrest", false, 101, {{"upgrade", "x"}}, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", true, 200, {{"content-length", "10"}}, ""},
      {"HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n",
       false,
       204,
       {{"content-length", "10"}},
       ""},
      {"HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n",
       false,
       304,
       {{"content-length", "10"}},
       ""},
      {"HTTP/1.1 200 OK\r\nX-A: 1\r\nx-a: 2\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\n"
       "hello",
       false,
       200,
       {{"x-a", "1, 2"}, {"content-length", "5, 5"}},
       "hello"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a;name=v\r\n"
       "abcdefghijklmnopqrstuvwxyz\r\n0\r\nX-Trailer: t\r\n\r\n",
       false,
       200,
       {{"transfer-encoding", "chunked"}},
       "abcdefghijklmnopqrstuvwxyz"},
      {"HTTP/1.0 200 OK\r\n\r\nall of\r\nthe rest", false, 200, {}, "all of\r\nthe rest"},
      {"HTTP/1.1 +404 Nope\r\n\r\n", true, 404, {}, ""},
  };
  for (const Case& c : cases) {
    FakeStream stream(c.raw);
    HttpResponse got = receive_response(stream, c.head, std::nullopt);
    EXPECT_EQ(got.status, c.status) << c.raw;
    EXPECT_EQ(got.headers, c.headers) << c.raw;
    EXPECT_EQ(got.body, c.body) << c.raw;
  }
}

// Long bodies are read into room that grows as they arrive: every byte lands in order whether a
// chunk comes from the buffer or straight from the stream, across each step of the growth.
TEST(ReceiveResponse, LongBodiesArriveWhole) {
  std::string body(2'500'000, '\0');
  // Stepping by 7 alone would repeat every 26 bytes; the second term shifts the pattern by one
  // more letter in each 4 KiB block, which helps to expose misplaced data. For example, index 0
  // gives 'a', index 1 gives 'h' and index 4096 gives 'v' rather than 'u'.
  for (size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);

  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const size_t sizes[] = {1, 1000, 65'535, 3, 70'000, 1 << 20, 8192};
  // One round of the sizes covers 1,193,307 bytes. Two rounds leave 113,386, so the third stops at
  // its fifth chunk, cut from 70,000 to 46,847 bytes to end exactly with the body.
  for (size_t at = 0, i = 0; at < body.size(); ++i) {
    const size_t size = std::min(sizes[i % std::size(sizes)], body.size() - at);
    char line[32];
    std::snprintf(line, sizeof line, "%zx\r\n", size);
    chunked += line + body.substr(at, size) + "\r\n";
    at += size;
  }
  chunked += "0\r\n\r\n";
  const std::string sized =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (const std::string& raw : {chunked, sized}) {
    // The step only caps a read; the reader may ask for less. The larger one allows reads well
    // beyond 8 KiB where the reader offers that much room.
    for (const size_t step : {size_t{8192}, size_t{100'003}}) {
      FakeStream stream(raw, step);
      const HttpResponse got = receive_response(stream, false, std::nullopt);
      ASSERT_EQ(got.body.size(), body.size()) << step;
      // Comparing inside `EXPECT_TRUE` keeps a failure from printing two strings of 2.5 MB.
      EXPECT_TRUE(got.body == body) << "the bytes differ, read " << step << " at a time";
    }
  }
  // A peer that declares more than it sends gets no body at all.
  FakeStream short_stream("HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\nabc", 8192);
  // The declared 1,000,000,000 bytes are under the default limit of 1,073,741,824, so the failure
  // comes from the stream ending after three bytes, not from the limit.
  EXPECT_EQ(error_of([&] { receive_response(short_stream, false, std::nullopt); }),
            "the connection closed in the middle of the response");
}

TEST(ReceiveResponse, RefusesBrokenResponses) {
  struct Case {
    std::string raw;
    std::string error;
  };
  // Responses are stricter than requests: "+5" is refused here. In the conflict row six bytes
  // follow, enough for either length, so the disagreement itself is the error. FFFFFFFFFFFFFFFE
  // fits in 64 bits, but adding the two bytes of the chunk's line ending would wrap to 0. After
  // "ab" the terminator must follow at once, and an X stands there instead.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n", "the connection closed before a full response"},
      {"HTTP/1.1 OK\r\n\r\n", "not an HTTP response: `HTTP/1.1 OK`"},
      {"HTTP/1.1 70000 Big\r\n\r\n", "not an HTTP response: `HTTP/1.1 70000 Big`"},
      {"HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello", "invalid Content-Length"},
      {"HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n", "invalid Content-Length"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
       "invalid Content-Length: number too large to fit in target type"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
       "conflicting Content-Length headers"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel",
       "the connection closed in the middle of the response"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxyz;a\r\n",
       "bad chunk size `xyz;a`: invalid digit found in string"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFE\r\n",
       "chunk size is too large"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX\r\n", "bad chunk terminator"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
       "the connection closed in the middle of the response"},
  };
  for (const Case& c : cases) {
    FakeStream stream(c.raw);
    EXPECT_EQ(error_of([&] { receive_response(stream, false, std::nullopt); }), c.error) << c.raw;
  }
}

TEST(ReceiveResponse, HonoursTheDeadlineAndTheLimits) {
  FakeStream stream("HTTP/1.1 200 OK\r\n\r\n");
  // The deadline has been reached by the time of the first read, so the call must fail without
  // taking a byte from the stream.
  std::string timed_out = error_of([&] { receive_response(stream, false, Clock::now()); });
  EXPECT_NE(timed_out, "");
  EXPECT_EQ(stream.reads, 0u);

  ReadLimits limits;
  limits.max_body_bytes = 8;
  FakeStream endless("HTTP/1.1 200 OK\r\n\r\n" + std::string(100, 'x'));
  EXPECT_EQ(error_of([&] { receive_response(endless, false, std::nullopt, limits); }),
            "the body is larger than the limit of 8 bytes");
  // FFFFFFFF declares 4,294,967,295 bytes and no data follows, so the limit must act on the size
  // line alone.
  FakeStream chunk("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFF\r\n");
  EXPECT_EQ(error_of([&] { receive_response(chunk, false, std::nullopt, limits); }),
            "the body is larger than the limit of 8 bytes");
  limits = {};
  limits.max_head_bytes = 64;
  // The head is 120 bytes long and never finished; without the limit of 64 it would end as a
  // connection closed before a full response.
  FakeStream head("HTTP/1.1 200 OK\r\nX: " + std::string(100, 'x'));
  EXPECT_EQ(error_of([&] { receive_response(head, false, std::nullopt, limits); }),
            "the response head is too large");
}

TEST(ReceiveResponse, RecordingStreamKeepsTheExactBytes) {
  std::string raw =
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
      "2\r\nok\r\n0\r\n\r\n";
  FakeStream inner(raw);
  RecordingStream stream(inner);
  HttpResponse got = receive_response(stream, false, std::nullopt);
  EXPECT_EQ(got.body, "ok");
  // The recording holds the skipped interim answer and the chunk framing too, although the
  // returned body is only "ok".
  EXPECT_EQ(stream.raw, raw);
}

TEST(VolatileHeaders, NamesExactlyTheTwelve) {
  for (std::string_view name :
       {"age", "via", "date", "host", "etag", "server", "connection", "keep-alive", "x-powered-by",
        "last-modified", "content-length", "transfer-encoding"})
    EXPECT_TRUE(is_volatile_header(name)) << name;
  // "Date" is refused because the match is case-sensitive; callers must pass lower-case names.
  for (std::string_view name : {"Date", "content-type", "set-cookie", "expires"})
    EXPECT_FALSE(is_volatile_header(name)) << name;
}

TEST(SetValuedHeaders, ListsInAnyOrderHaveOneForm) {
  EXPECT_TRUE(is_set_valued_header("allow"));
  EXPECT_TRUE(is_set_valued_header("vary"));
  EXPECT_FALSE(is_set_valued_header("Allow"));
  // A cookie's Expires date can itself contain a comma, so Set-Cookie cannot be split into a set.
  EXPECT_FALSE(is_set_valued_header("set-cookie"));
  EXPECT_EQ(header_set_form("OPTIONS, GET,HEAD"), "GET, HEAD, OPTIONS");
  EXPECT_EQ(header_set_form("GET, HEAD, OPTIONS"), header_set_form(" HEAD,\tOPTIONS ,GET"));
  EXPECT_NE(header_set_form("GET, HEAD"), header_set_form("GET, POST"));
  // Both items around the comma are empty after trimming, so nothing is left to join.
  EXPECT_EQ(header_set_form(" , "), "");
}

}  // namespace
}  // namespace zelvane::http
