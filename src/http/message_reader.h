// Reading one HTTP/1.1 message from a stream: the server side's request, the client side's
// response, chunked and Content-Length bodies, all within fixed limits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_input.h"
#include "http/stream.h"

namespace zelvane::http {

/// What one message may take. Going over a limit fails that message with a clear error before
/// the bytes over it are read; a length the peer declared reserves room for at most 64 MiB
/// more than has arrived.
struct ReadLimits {
  size_t max_head_bytes = 1'048'575;          // bytes before the end of a head is found
  size_t max_header_lines = 10'000;           // header lines of one head
  std::uint64_t max_body_bytes = 1ull << 30;  // decoded body bytes
};

/// Bytes read from a stream but not yet used, consumed from the front.
class ReadBuffer {
 public:
  std::string_view view() const { return std::string_view(data_).substr(start_); }
  size_t size() const { return data_.size() - start_; }
  void append(const char* bytes, size_t count) { data_.append(bytes, count); }
  /// Drops the first `count` bytes.
  void consume(size_t count);
  /// Reads once from `stream` and appends; returns the count read (0 at the end).
  size_t fill(ByteStream& stream, std::optional<Deadline> deadline);

 private:
  std::string data_;
  size_t start_ = 0;
};

/// The error of a body past `limits.max_body_bytes`: "the body is larger than the limit of {}
/// bytes".
std::string body_limit_message(const ReadLimits& limits);

/// Reads one request from the client side of `stream`, body included, with no deadline of its
/// own (the socket's time-outs bound it). Answers an "Expect: 100-continue" with the interim
/// answer before reading the body. The framing headers (expect, connection, keep-alive,
/// content-length, transfer-encoding) are not among the returned headers. Throws Error: "the
/// connection closed before a full request", "the request head is too large", "not an HTTP
/// request: `{}`", "invalid Content-Length", the body errors of `read_chunked_body`, or the
/// stream's own failure.
HttpInput read_request_head(ByteStream& stream, const ReadLimits& limits = {});

/// Reads one response after a request was written. `request_is_head` is true for a request whose
/// method is exactly "HEAD". Interim 1xx answers (but 101) are skipped. Throws Error: "the
/// connection closed before a full response", "not an HTTP response: `{}`", "invalid
/// Content-Length", "conflicting Content-Length headers", "the connection closed in the middle
/// of the response", the limits' errors, or a time-out once `deadline` has passed.
HttpResponse receive_response(ByteStream& stream, bool request_is_head,
                              std::optional<Deadline> deadline, const ReadLimits& limits = {});

/// Decodes a chunked body; `buffered` holds the bytes read after the head and is consumed.
/// Trailer fields are read and ignored. Throws "bad chunk size `{}`", "chunk size is too large",
/// "bad chunk terminator", "the connection closed in the middle of the response", or the body
/// limit's error.
std::string read_chunked_body(ByteStream& stream, ReadBuffer& buffered,
                              std::optional<Deadline> deadline, const ReadLimits& limits = {});

/// The strict Content-Length of a response: digits only, after trimming. Throws "invalid
/// Content-Length" (with the overflow as cause when the number is too large).
std::uint64_t parse_content_length(std::string_view text);

/// True for the response headers that a comparison of two answers skips (lower-case names).
bool is_volatile_header(std::string_view lower_name);

/// True for the response headers whose value is a comma-separated set, which a server may list
/// in any order (`Allow`, `Vary`, the CORS lists); lower-case names.
bool is_set_valued_header(std::string_view lower_name);

/// The value of a set-valued header as a set: its comma-separated items trimmed of spaces and
/// tabs, empty ones dropped, sorted byte-wise and joined by ", ".
std::string header_set_form(std::string_view value);

}  // namespace zelvane::http
