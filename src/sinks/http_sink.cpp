/*
 * Serves one HTTP connection of the sink: reads a single request, records it as a text entry and
 * answers from the saved rules or with a default "{}". `serve_http_sink` drives it all, pulling
 * head and body through one buffered reader into a `SinkRequest`, from which the rule lookup and
 * the entry are then made. The entry is pushed before the answer is written, so a client that has
 * its answer can count on the effect being recorded. Head, kept body and drained body each have a
 * cap, and broken input ends the reading rather than raising an error.
 */
#include "sinks/http_sink.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstring>
#include <limits>

#include "base/ascii.h"
#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"

namespace zelvane::sinks {
namespace {

// Bounds the answer, so that a client that stops reading cannot hold its handler for good.
constexpr auto kWriteTimeout = std::chrono::milliseconds(5000);

// Buffered reads of one connection; any failure reads as the end of the input.
class LineReader {
 public:
  // Keeps a reference, so the stream must outlive the reader. One reader has to serve the whole
  // connection, because its buffer may already hold body bytes when the head ends.
  explicit LineReader(http::ByteStream& stream) : stream_(stream) {}

  // Bytes up to and including the next "\n" (or to the end); empty at the end or on failure. A
  // line longer than `max_bytes` ends the input: nothing more is read from the connection.
  std::string read_line(size_t max_bytes = kSinkHeadCap) {
    std::string line;
    for (;;) {
      // At the end of the input a last line without "\n" is returned as it is.
      if (at_ == size_ && !fill()) return line;
      const char* start = buffer_.data() + at_;
      const void* newline = std::memchr(start, '\n', size_ - at_);
      size_t take = newline ? static_cast<const char*>(newline) - start + 1 : size_ - at_;
      // The count includes the newline, so a line of exactly `max_bytes` still passes. For a
      // longer one the part gathered so far is dropped.
      if (line.size() + take > max_bytes) {
        ended_ = true;
        return {};
      }
      line.append(start, take);
      at_ += take;
      if (newline) return line;
    }
  }

  // Appends up to `count` bytes to `out`; false when the input ended or failed first.
  bool read_exact(size_t count, std::string& out) {
    while (count > 0) {
      if (at_ == size_ && !fill()) return false;
      size_t take = std::min(count, size_ - at_);
      out.append(buffer_.data() + at_, take);
      at_ += take;
      count -= take;
    }
    return true;
  }

  // Reads and drops `count` bytes; false when the input ended or failed first.
  bool skip(std::uint64_t count) {
    while (count > 0) {
      if (at_ == size_ && !fill()) return false;
      const size_t take = static_cast<size_t>(std::min<std::uint64_t>(count, size_ - at_));
      at_ += take;
      count -= take;
    }
    return true;
  }

 private:
  // Call only when `at_ == size_`, since it overwrites the buffer.
  bool fill() {
    if (ended_) return false;
    try {
      size_ = stream_.read_some(buffer_.data(), buffer_.size(), std::nullopt);
    } catch (const Error&) {
      size_ = 0;
    }
    // Reset on failure too, so that `at_ == size_` holds and the buffer counts as empty.
    at_ = 0;
    return size_ > 0;
  }

  http::ByteStream& stream_;
  std::array<char, http::kReadChunk> buffer_;
  size_t at_ = 0;
  size_t size_ = 0;
  bool ended_ = false;
};

// Takes an optional "+" and then digits only; nothing, a sign alone, a stray character or a value
// past 64 bits gives nullopt. `base` is 10 or 16.
std::optional<std::uint64_t> parse_u64(std::string_view text, unsigned base) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    // Tested before multiplying, as the product could wrap. In base 10, 1844674407370955161
    // followed by 5 gives exactly the largest value and passes; followed by 6 it is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

struct SinkRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A body longer than kSinkBodyCap keeps its first bytes in `body`; `sent` is how many the
  // client sent in all (read and dropped past the cap), `more` set when it sent more than the
  // sink reads.
  bool cut = false;
  std::uint64_t sent = 0;
  bool more = false;

  // `name` must be in lower case, the form in which `serve_http_sink` stores the names. Of
  // repeated headers the first one counts.
  const std::string* header(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return &v;
    return nullptr;
  }
};

// The most bytes of a body the sink reads past kSinkBodyCap and drops, so that the client can
// send its whole request and read the answer (closing with bytes unread would reset the
// connection); a client that sends more gets no answer.
constexpr std::uint64_t kSinkDrainCap = std::uint64_t{1} << 30;

// Marks `request`'s body as cut once `sent` bytes went by, keeping a UTF-8 text whole up to the
// last character that fits.
void mark_cut(SinkRequest& request, std::uint64_t sent, bool more) {
  request.cut = true;
  request.sent = sent;
  request.more = more;
  const std::string_view body = request.body;
  if (is_valid_utf8(body)) return;
  // A UTF-8 character has at most four bytes, so a cut one leaves at most three at the end. A body
  // ending in two bytes of a three-byte character becomes valid at `back` = 2. If no step gives
  // valid text, the body is taken as binary and left whole.
  for (size_t back = 1; back <= 3 && back <= body.size(); ++back) {
    if (is_valid_utf8(body.substr(0, body.size() - back))) {
      request.body.resize(body.size() - back);
      return;
    }
  }
}

// Reads chunk after chunk until the zero-size chunk or the first broken piece, and keeps the
// chunks completed before it. `sent` counts kept and dropped bytes, so `sent - body.size()` is
// what has been dropped.
void chunked_body(LineReader& reader, SinkRequest& request) {
  std::string& body = request.body;
  std::uint64_t sent = 0;
  for (;;) {
    std::string line = reader.read_line();
    if (line.empty() || !is_valid_utf8(line)) break;
    std::string_view size_text = trim(line);
    // Cuts off a chunk extension: "1a;x=1" is read as "1a", which is 26 bytes.
    size_text = size_text.substr(0, size_text.find(';'));
    std::optional<std::uint64_t> size = parse_u64(size_text, 16);
    if (!size || *size == 0 || *size > 18'446'744'073'709'551'613ull) break;
    // `body` never grows past the cap, so the subtraction cannot wrap. With a cap of 100 and 90
    // bytes held, a chunk of 25 keeps 10 and drops 15.
    const std::uint64_t keep = std::min<std::uint64_t>(*size, kSinkBodyCap - body.size());
    if ((sent - body.size()) + (*size - keep) > kSinkDrainCap) {
      // `sent` leaves out the chunk at hand, hence the "more than" in the entry.
      mark_cut(request, sent, true);
      return;
    }
    // Read apart from `body`, so that a chunk that breaks off midway adds nothing to it.
    std::string data;
    if (!reader.read_exact(static_cast<size_t>(keep), data)) break;
    body += data;
    sent += keep;
    if (!reader.skip(*size - keep)) break;
    sent += *size - keep;
    // Steps over the "\r\n" that closes the chunk's data; left in place it would be read as the
    // next size line and end the body.
    if (!reader.skip(2)) break;
  }
  if (sent > body.size()) mark_cut(request, sent, false);
}

// Reads a body of announced length. Unlike a chunked body, one that ends early is dropped whole,
// and a length that is no number leaves the body empty.
void sized_body(LineReader& reader, std::string_view length_text, SinkRequest& request) {
  std::optional<std::uint64_t> length = parse_u64(length_text, 10);
  if (!length) return;
  size_t limit = static_cast<size_t>(std::min<std::uint64_t>(*length, kSinkBodyCap));
  if (!reader.read_exact(limit, request.body)) {
    request.body.clear();
    return;
  }
  if (*length == limit) return;
  const std::uint64_t rest = *length - limit;
  if (rest <= kSinkDrainCap) reader.skip(rest);
  // `sent` is the announced length here, not a count of the bytes read.
  mark_cut(request, *length, false);
}

// The path a rule is matched against.
std::string match_path(std::string_view target) {
  if (std::optional<std::string_view> rest = strip_http_scheme(target)) {
    size_t at = rest->find_first_of("/?");
    if (at == std::string_view::npos) return "/";
    if ((*rest)[at] == '/') return std::string(rest->substr(at));
    return "/" + std::string(rest->substr(at));
  }
  if (target.starts_with('?')) return "/" + std::string(target);
  return std::string(target);
}

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      // A rule may use any status from 200 to 599, so the rest share one neutral phrase.
      return "Status";
  }
}

// Standard Base64 read leniently: other characters skipped, the first "=" ends the input.
std::string lenient_base64(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      continue;
    // Each character adds six bits, and a byte is taken off the top once eight are there. "TWE="
    // brings 19, 22 and 4: after two characters 12 bits give 77 ("M") and leave four, the third
    // makes ten and gives 97 ("a"). The last two bits are dropped. Older bits shifted out of
    // `bits` have been used already.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// Builds the full answer for a matched rule. Each form closes the connection, as the sink serves
// one request per connection.
std::string rule_answer(const model::HttpResponseRule& rule, std::string_view method) {
  std::string answer = fmt::format("HTTP/1.1 {} {}\r\n", rule.status, reason_phrase(rule.status));
  // These statuses carry no body, so the rule's body and content type are left out.
  if (rule.status == 204 || rule.status == 205 || rule.status == 304)
    return answer + "Connection: close\r\n\r\n";
  if (rule.content_type) answer += fmt::format("Content-Type: {}\r\n", *rule.content_type);
  if (method == "HEAD") return answer + "Connection: close\r\n\r\n";
  std::string body = rule.body_base64 ? lenient_base64(rule.body) : rule.body;
  // The length is that of the decoded body, the bytes really sent.
  answer += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", body.size());
  return answer + body;
}

std::string effect_entry(const SinkRequest& request, std::uint16_t port) {
  std::string url;
  // A client using the sink as its proxy sends the whole URL as target; one calling the sink
  // directly sends only a path, and the Host header supplies the rest.
  if (strip_http_scheme(request.target)) {
    url = request.target;
  } else {
    const std::string* host = request.header("host");
    url = fmt::format("http://{}{}", host ? *host : "", request.target);
  }
  url = replace_with_sink(url, fmt::format("127.0.0.1:{}", port));
  url = replace_with_sink(url, fmt::format("localhost:{}", port));

  std::string entry = fmt::format("http {} {}\n", request.method, url);
  if (const std::string* type = request.header("content-type"))
    entry += fmt::format("content-type: {}\n", *type);
  if (!request.body.empty()) {
    entry += '\n';
    // Binary data would spoil the text, so only its size is given.
    if (is_valid_utf8(request.body))
      entry += request.body;
    else if (request.body.size() == 1)
      entry += "(1 byte)";
    else
      entry += fmt::format("({} bytes)", request.body.size());
    // Makes the next entry start on a line of its own.
    if (!entry.ends_with('\n')) entry += '\n';
  }
  if (request.cut)
    entry += fmt::format("(body cut: the first {} of {}{} bytes kept)\n", request.body.size(),
                         request.more ? "more than " : "", request.sent);
  return entry;
}

}  // namespace

// Compares the scheme without regard to case. The result points into `target` and is valid only as
// long as that text is.
std::optional<std::string_view> strip_http_scheme(std::string_view target) {
  for (std::string_view scheme : {"http://", "https://"})
    if (target.size() >= scheme.size() && ascii_iequals(target.substr(0, scheme.size()), scheme))
      return target.substr(scheme.size());
  return std::nullopt;
}

std::string replace_with_sink(std::string_view text, std::string_view pattern) {
  return replace_all(text, pattern, "sink");
}

// Matches the whole text, with "*" standing for any run of characters, "/" and none included;
// nothing else is special. On a mismatch it goes back to the last "*" and lets it take one
// character more. "/a*c" on "/abcc" first gives the star "b", finds a "c" left over, then gives it
// "bc" and matches. Only the last star needs remembering, as an earlier one with its shortest
// match leaves the most text for the later ones.
bool sink_pattern_matches(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  // Stars left over match nothing, so "/a*" accepts "/a".
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

// The first matching rule wins, so a broad rule placed early hides later ones. The method must
// match exactly, case included, or be "*". The result points into `rules`; null means no rule
// fits.
const model::HttpResponseRule* find_response_rule(const std::vector<model::HttpResponseRule>& rules,
                                                  std::string_view method,
                                                  std::string_view target) {
  std::string path = match_path(target);
  std::string_view without_query = std::string_view(path).substr(0, path.find('?'));
  for (const model::HttpResponseRule& rule : rules) {
    if (rule.method != "*" && rule.method != method) continue;
    // Only a rule that names a query is held against one: "/items" matches "/items?page=2", while
    // "/items?page=1" does not.
    bool with_query = rule.path.find('?') != std::string::npos;
    if (sink_pattern_matches(rule.path, with_query ? std::string_view(path) : without_query))
      return &rule;
  }
  return nullptr;
}

void serve_http_sink(http::TcpStream connection, CapturedEffects& captured,
                     const std::vector<model::HttpResponseRule>& rules) {
  LineReader reader(connection);
  std::string request_line = reader.read_line();
  if (request_line.empty() || !is_valid_utf8(request_line)) return;

  SinkRequest request;
  std::vector<std::string_view> words = split_whitespace(request_line);
  if (!words.empty()) request.method = std::string(words[0]);
  if (words.size() > 1) request.target = std::string(words[1]);

  // The request line and the headers share one budget, so that a client cannot make the sink
  // hold more than that before its request is handled.
  size_t head_left = kSinkHeadCap - request_line.size();
  for (;;) {
    std::string line = reader.read_line(head_left);
    // The input ended or became unreadable; the request is still handled with the headers read so
    // far.
    if (line.empty() || !is_valid_utf8(line)) break;
    head_left -= line.size();
    std::string_view text = trim_end(line);
    // The blank line that ends the head.
    if (text.empty()) break;
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(ascii_lower(trim(text.substr(0, colon))),
                                 std::string(trim(text.substr(colon + 1))));
  }

  // No tunnel is opened, so of an HTTPS request through the proxy only the target of the CONNECT
  // is recorded.
  if (ascii_iequals(request.method, "CONNECT")) {
    push_effect(captured, fmt::format("https CONNECT {}\n", request.target));
    try {
      connection.set_write_timeout(kWriteTimeout);
      connection.write_all(
          "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } catch (const Error&) {
    }
    return;
  }

  // Chunked encoding takes precedence over a Content-Length; with neither, the body stays empty.
  const std::string* encoding = request.header("transfer-encoding");
  if (encoding && ascii_iequals(*encoding, "chunked"))
    chunked_body(reader, request);
  else if (const std::string* length = request.header("content-length"))
    sized_body(reader, *length, request);

  const model::HttpResponseRule* rule = find_response_rule(rules, request.method, request.target);
  push_effect(captured, effect_entry(request, connection.local_port()));

  std::string answer;
  if (rule)
    answer = rule_answer(*rule, request.method);
  else if (request.method == "HEAD")
    answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";
  else
    answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
        "Connection: close\r\n\r\n{}";
  // A client that has gone or does not read loses only the answer, as its effect is already in the
  // list.
  try {
    connection.set_write_timeout(kWriteTimeout);
    connection.write_all(answer);
  } catch (const Error&) {
  }
}

}  // namespace zelvane::sinks
