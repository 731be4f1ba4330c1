#include "http/message_reader.h"

#include <fmt/format.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "base/ascii.h"
#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "http/base64.h"

namespace zelvane::http {
namespace {

constexpr std::string_view kClosedMidResponse =
    "the connection closed in the middle of the response";

// The messages of a failed integer parse, as the number parsers of the rest of the system word
// them.
constexpr std::string_view kEmpty = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";

// An unsigned 64-bit number in `base` (10 or 16) with one optional leading "+"; the failure's
// message otherwise.
std::optional<std::string_view> parse_u64(std::string_view text, int base, std::uint64_t& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return kEmpty;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return kInvalidDigit;
    if (value > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(digit)) /
                    static_cast<unsigned>(base))
      return kTooLarge;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
  }
  out = value;
  return std::nullopt;
}

// The lines of a head, split at CR LF only.
std::vector<std::string_view> head_lines(std::string_view head) {
  std::vector<std::string_view> lines;
  for (;;) {
    size_t at = head.find("\r\n");
    if (at == std::string_view::npos) {
      lines.push_back(head);
      return lines;
    }
    lines.push_back(head.substr(0, at));
    head.remove_prefix(at + 2);
  }
}

struct HeadMessages {
  std::string_view closed;     // end of stream before the head's end
  std::string_view too_large;  // over the head limit
  std::string_view kind;       // "request" or "response"
};

// Reads until `buffer` holds a whole head; returns the head as text (invalid UTF-8 replaced)
// and leaves in `buffer` what followed its blank line.
std::string read_head(ByteStream& stream, ReadBuffer& buffer, std::optional<Deadline> deadline,
                      size_t max_head_bytes, const HeadMessages& messages) {
  size_t searched = 0;  // the end cannot start before this offset
  for (;;) {
    std::string_view view = buffer.view();
    if (view.size() >= 4) {
      size_t at = view.find("\r\n\r\n", searched);
      if (at != std::string_view::npos) {
        std::string head = utf8_lossy(view.substr(0, at));
        buffer.consume(at + 4);
        return head;
      }
      searched = view.size() - 3;
      if (view.size() > max_head_bytes) throw Error(std::string(messages.too_large));
    }
    if (buffer.fill(stream, deadline) == 0) throw Error(std::string(messages.closed));
  }
}

void check_header_count(size_t lines, const ReadLimits& limits, std::string_view kind) {
  if (lines > limits.max_header_lines)
    throw Error(
        fmt::format("the {} head has more than {} header lines", kind, limits.max_header_lines));
}

[[noreturn]] void throw_body_too_large(const ReadLimits& limits) {
  throw Error(body_limit_message(limits));
}

void check_body_size(std::uint64_t size, const ReadLimits& limits) {
  if (size > limits.max_body_bytes) throw_body_too_large(limits);
}

// Reads until `buffer` holds at least `length` bytes.
void read_until_length(ByteStream& stream, ReadBuffer& buffer, size_t length,
                       std::optional<Deadline> deadline) {
  while (buffer.size() < length)
    if (buffer.fill(stream, deadline) == 0) throw Error(std::string(kClosedMidResponse));
}

// The index of the first CR LF in `buffer`, reading more while there is none.
size_t read_until_crlf(ByteStream& stream, ReadBuffer& buffer, std::optional<Deadline> deadline,
                       size_t max_line) {
  size_t searched = 0;
  for (;;) {
    std::string_view view = buffer.view();
    size_t at = view.find("\r\n", searched);
    if (at != std::string_view::npos) return at;
    searched = view.empty() ? 0 : view.size() - 1;
    // A size or trailer line is short; one that runs on is refused like an oversized head.
    if (view.size() > max_line) throw Error("a chunk size or trailer line is too long");
    if (buffer.fill(stream, deadline) == 0) throw Error(std::string(kClosedMidResponse));
  }
}

// Parses the size of a chunk size line: the text before any ";", trimmed. Size lines are ASCII
// in practice, and those are read without building a text; others as Unicode text.
std::optional<std::string_view> parse_chunk_size(std::string_view line, std::uint64_t& size) {
  line = line.substr(0, line.find(';'));
  bool ascii = std::all_of(line.begin(), line.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return parse_u64(trim_chars(line, " \t\n\v\f\r"), 16, size);
  std::string text = utf8_lossy(line);
  return parse_u64(trim(text), 16, size);
}

// How far beyond the bytes that arrived a body is reserved for from a size the peer declared,
// at least: a peer that declares more than it sends costs at most this much address space (or
// as much as it did send), whose untouched pages take no memory.
constexpr std::uint64_t kReserveAhead = 64ull << 20;

// Asks the kernel to back the whole 2 MiB pages of a large body's room with huge pages: a
// 100 MB body then takes fifty page faults instead of twenty-five thousand. Only a hint; a
// kernel that does not take it is no failure.
void ask_for_huge_pages(char* data, size_t size) {
  constexpr std::uintptr_t kHugePage = 2u << 20;
  if (size < 2 * kHugePage) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// Makes room in `body` for `more` declared bytes (within the body limit), or for as many of
// them as the reservation ahead allows. `whole` says `more` is all that is left of the body
// (a Content-Length), so that room for exactly that is enough; a body of unknown length grows
// along a fixed ladder of sizes (64 KiB, 1 MiB, 16 MiB, 256 MiB, ...), which moves a long body
// to a larger allocation only a few times, by a small share of its length.
void reserve_body(std::string& body, std::uint64_t more, bool whole, const ReadLimits& limits) {
  const std::uint64_t ahead =
      std::min<std::uint64_t>(more, std::max<std::uint64_t>(kReserveAhead, body.size()));
  const std::uint64_t need = body.size() + ahead;
  if (need <= body.capacity()) return;
  std::uint64_t room = need;
  if (!(whole && ahead == more) && !body.empty()) {
    std::uint64_t step = 64u << 10;
    while (step <= body.size())
      step *= 16;
    room = std::max(need, std::min<std::uint64_t>(step, limits.max_body_bytes));
  }
  body.reserve(static_cast<size_t>(room));
  ask_for_huge_pages(body.data(), body.capacity());
}

// Moves what `buffer` holds of the next `length` bytes into `body`, then reads the rest from
// `stream` straight into it.
void read_body_bytes(ByteStream& stream, ReadBuffer& buffer, std::string& body,
                     std::uint64_t length, bool whole, std::optional<Deadline> deadline,
                     const ReadLimits& limits) {
  reserve_body(body, length, whole, limits);
  auto left = static_cast<size_t>(length);
  const size_t from_buffer = std::min(left, buffer.size());
  body.append(buffer.view().data(), from_buffer);
  buffer.consume(from_buffer);
  left -= from_buffer;
  while (left > 0) {
    reserve_body(body, left, whole, limits);
    const size_t at = body.size();
    body.resize(at + std::min(left, kReadChunk));
    const size_t n = stream.read_some(body.data() + at, body.size() - at, deadline);
    body.resize(at + n);
    if (n == 0) throw Error(std::string(kClosedMidResponse));
    left -= n;
  }
}

// Reads a body of `length` bytes, `buffer` holding its start.
std::string read_sized_body(ByteStream& stream, ReadBuffer& buffer, std::uint64_t length,
                            std::optional<Deadline> deadline, const ReadLimits& limits) {
  check_body_size(length, limits);
  std::string body;
  read_body_bytes(stream, buffer, body, length, true, deadline, limits);
  return body;
}

}  // namespace

void ReadBuffer::consume(size_t count) {
  start_ += count;
  if (start_ == data_.size()) {
    data_.clear();
    start_ = 0;
  } else if (start_ > kReadChunk && start_ * 2 > data_.size()) {
    data_.erase(0, start_);
    start_ = 0;
  }
}

size_t ReadBuffer::fill(ByteStream& stream, std::optional<Deadline> deadline) {
  size_t at = data_.size();
  data_.resize(at + kReadChunk);
  size_t n = 0;
  try {
    n = stream.read_some(data_.data() + at, kReadChunk, deadline);
  } catch (...) {
    data_.resize(at);
    throw;
  }
  data_.resize(at + n);
  return n;
}

std::string body_limit_message(const ReadLimits& limits) {
  return fmt::format("the body is larger than the limit of {} bytes", limits.max_body_bytes);
}

HttpInput read_request_head(ByteStream& stream, const ReadLimits& limits) {
  ReadBuffer buffer;
  std::string head = read_head(
      stream, buffer, std::nullopt, limits.max_head_bytes,
      {"the connection closed before a full request", "the request head is too large", "request"});
  std::vector<std::string_view> lines = head_lines(head);
  check_header_count(lines.size() - 1, limits, "request");

  std::string_view request_line = lines.front();
  std::vector<std::string_view> words = split_whitespace(request_line);
  auto not_a_request = [&] {
    return Error(fmt::format("not an HTTP request: `{}`", request_line));
  };
  if (words.size() < 3) throw not_a_request();

  HttpInput request;
  request.method = std::string(words[0]);
  std::string_view target = words[1];
  if (target.starts_with('/')) {
    request.path = std::string(target);
  } else if (size_t scheme = target.find("://"); scheme != std::string_view::npos) {
    size_t slash = target.find('/', scheme + 3);
    request.path = slash == std::string_view::npos ? "/" : std::string(target.substr(slash));
  } else {
    throw not_a_request();
  }

  std::map<std::string, std::string> framing;
  for (size_t i = 1; i < lines.size(); ++i) {
    size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(trim(lines[i].substr(0, colon)));
    std::string value(trim(lines[i].substr(colon + 1)));
    std::string lower = ascii_lower(name);
    if (lower == "expect" || lower == "connection" || lower == "keep-alive" ||
        lower == "content-length" || lower == "transfer-encoding")
      framing[lower] = std::move(value);
    else
      request.headers[name] = std::move(value);
  }

  if (auto expect = framing.find("expect");
      expect != framing.end() && ascii_iequals(expect->second, "100-continue"))
    stream.write_all("HTTP/1.1 100 Continue\r\n\r\n");

  std::optional<std::string> body;
  if (auto te = framing.find("transfer-encoding");
      te != framing.end() && ascii_lower(te->second).find("chunked") != std::string::npos) {
    body = read_chunked_body(stream, buffer, std::nullopt, limits);
  } else if (auto cl = framing.find("content-length"); cl != framing.end()) {
    std::uint64_t length = 0;
    if (auto failure = parse_u64(cl->second, 10, length))
      throw Error(std::string(*failure)).add_context("invalid Content-Length");
    body = read_sized_body(stream, buffer, length, std::nullopt, limits);
  }
  if (body) {
    BodyText text = body_as_text_or_base64(std::move(*body));
    request.body = std::move(text.body);
    request.body_base64 = std::move(text.body_base64);
  }
  return request;
}

HttpResponse receive_response(ByteStream& stream, bool request_is_head,
                              std::optional<Deadline> deadline, const ReadLimits& limits) {
  ReadBuffer buffer;
  HttpResponse response;
  std::vector<std::string_view> lines;
  std::string head;
  for (;;) {
    head = read_head(stream, buffer, deadline, limits.max_head_bytes,
                     {"the connection closed before a full response",
                      "the response head is too large", "response"});
    lines = head_lines(head);
    std::string_view status_line = lines.front();
    std::vector<std::string_view> words = split_whitespace(status_line);
    std::uint64_t status = 0;
    if (words.size() < 2 || parse_u64(words[1], 10, status) || status > 0xFFFF)
      throw Error(fmt::format("not an HTTP response: `{}`", status_line));
    response.status = static_cast<std::uint16_t>(status);
    if (response.status < 100 || response.status > 199 || response.status == 101) break;
  }
  check_header_count(lines.size() - 1, limits, "response");

  for (size_t i = 1; i < lines.size(); ++i) {
    size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = ascii_lower(trim(lines[i].substr(0, colon)));
    std::string_view value = trim(lines[i].substr(colon + 1));
    auto [it, inserted] = response.headers.try_emplace(std::move(name), value);
    if (!inserted) {
      it->second += ", ";
      it->second += value;
    }
  }

  if (request_is_head || response.status == 204 || response.status == 304 || response.status == 101)
    return response;

  const auto& headers = response.headers;
  if (auto te = headers.find("transfer-encoding");
      te != headers.end() && ascii_lower(te->second).find("chunked") != std::string::npos) {
    response.body = read_chunked_body(stream, buffer, deadline, limits);
  } else if (auto cl = headers.find("content-length"); cl != headers.end()) {
    std::vector<std::string_view> pieces = split_on(cl->second, ',');
    std::uint64_t length = parse_content_length(pieces.front());
    for (size_t i = 1; i < pieces.size(); ++i)
      if (parse_content_length(pieces[i]) != length)
        throw Error("conflicting Content-Length headers");
    response.body = read_sized_body(stream, buffer, length, deadline, limits);
  } else {
    // Close-delimited: everything up to the end of the stream.
    response.body = std::string(buffer.view());
    check_body_size(response.body.size(), limits);
    std::array<char, kReadChunk> chunk;
    for (;;) {
      size_t n;
      if (deadline) {
        n = stream.read_some(chunk.data(), chunk.size(), deadline);
      } else {
        n = with_context([&] { return stream.read_some(chunk.data(), chunk.size(), deadline); },
                         [] { return std::string("reading close-delimited HTTP body"); });
      }
      if (n == 0) break;
      check_body_size(response.body.size() + n, limits);
      reserve_body(response.body, n, false, limits);
      response.body.append(chunk.data(), n);
    }
  }
  return response;
}

std::string read_chunked_body(ByteStream& stream, ReadBuffer& buffered,
                              std::optional<Deadline> deadline, const ReadLimits& limits) {
  std::string body;
  for (;;) {
    size_t line_end = read_until_crlf(stream, buffered, deadline, limits.max_head_bytes);
    std::string_view line = buffered.view().substr(0, line_end);
    std::uint64_t size = 0;
    if (auto failure = parse_chunk_size(line, size))
      throw Error(std::string(*failure))
          .add_context(fmt::format("bad chunk size `{}`", utf8_lossy(line)));
    buffered.consume(line_end + 2);

    if (size == 0) {
      // Trailer fields up to the blank line are read and ignored.
      for (;;) {
        size_t end = read_until_crlf(stream, buffered, deadline, limits.max_head_bytes);
        buffered.consume(end + 2);
        if (end == 0) return body;
      }
    }
    if (size >= 0xFFFFFFFFFFFFFFFEull) throw Error("chunk size is too large");
    if (size > limits.max_body_bytes - body.size()) throw_body_too_large(limits);

    // The data goes straight from the buffer and the stream into the body; only its
    // terminator passes through the buffer.
    read_body_bytes(stream, buffered, body, size, false, deadline, limits);
    read_until_length(stream, buffered, 2, deadline);
    if (buffered.view().substr(0, 2) != "\r\n") throw Error("bad chunk terminator");
    buffered.consume(2);
  }
}

std::uint64_t parse_content_length(std::string_view text) {
  text = trim(text);
  if (text.empty()) throw Error("invalid Content-Length");
  for (char c : text)
    if (c < '0' || c > '9') throw Error("invalid Content-Length");
  std::uint64_t value = 0;
  if (parse_u64(text, 10, value))
    throw Error(std::string(kTooLarge)).add_context("invalid Content-Length");
  return value;
}

bool is_volatile_header(std::string_view lower_name) {
  static constexpr std::string_view kNames[] = {
      "age",          "via",           "date",           "host",
      "etag",         "server",        "connection",     "keep-alive",
      "x-powered-by", "last-modified", "content-length", "transfer-encoding",
  };
  for (std::string_view name : kNames)
    if (name == lower_name) return true;
  return false;
}

bool is_set_valued_header(std::string_view lower_name) {
  static constexpr std::string_view kNames[] = {
      "allow",
      "vary",
      "access-control-allow-methods",
      "access-control-allow-headers",
      "access-control-expose-headers",
  };
  for (std::string_view name : kNames)
    if (name == lower_name) return true;
  return false;
}

std::string header_set_form(std::string_view value) {
  std::vector<std::string_view> items;
  while (true) {
    const std::size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
      item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
      item.remove_suffix(1);
    if (!item.empty()) items.push_back(item);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  std::ranges::sort(items);
  std::string out;
  for (std::string_view item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

}  // namespace zelvane::http
