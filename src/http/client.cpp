/*
 * Turns a request into wire bytes, sends them over a new connection and reads one response. Both
 * exchange functions go through `write_http_request`, which serialises with `request_bytes`; they
 * differ in the Host they pass, in how the deadline is set and in whether the raw answer is kept.
 */
#include "http/client.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/error.h"
#include "http/base64.h"

namespace zelvane::http {
namespace {

bool has_cr_or_lf(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

std::string request_bytes(const HttpInput& request, std::string_view host) {
  // Decoded before anything else, so a bad Base64 body is reported ahead of a line break in the
  // request line or headers.
  std::optional<std::string> body;
  if (request.body_base64)
    body = decode_base64(*request.body_base64);
  else if (request.body)
    body = *request.body;

  if (has_cr_or_lf(request.method) || has_cr_or_lf(request.path) || has_cr_or_lf(host))
    throw Error("invalid CR/LF in HTTP request line or Host header");
  std::string out = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n",
                                request.method, request.path, host);
  for (const auto& [name, value] : request.headers) {
    // Checked before the skip below, so a line break is refused even in a header that would be
    // left out.
    if (has_cr_or_lf(name) || has_cr_or_lf(value))
      throw Error(fmt::format("invalid CR/LF in HTTP header `{}`", name));
    std::string lower = ascii_lower(name);
    if (lower == "host" || lower == "connection" || lower == "content-length" ||
        lower == "transfer-encoding")
      continue;
    out += fmt::format("{}: {}\r\n", name, value);
  }
  // The method is compared with its case kept: "post" without a body gets no Content-Length line.
  if (body)
    out += fmt::format("Content-Length: {}\r\n", body->size());
  else if (request.method == "PUT" || request.method == "POST" || request.method == "PATCH")
    out += "Content-Length: 0\r\n";
  out += "\r\n";
  if (body) out += *body;
  return out;
}

TcpStream write_http_request(const SocketAddress& address, const HttpInput& request,
                             std::string_view host, std::chrono::milliseconds timeout) {
  TcpStream stream = TcpStream::connect(address, timeout);
  // Built in full before the first write, so a refused request throws with nothing sent, though
  // the connection is already open.
  std::string bytes = request_bytes(request, host);
  // The first blank line is sure to be the end of the head, since `request_bytes` always writes
  // one and lets no CR or LF into the parts before it.
  size_t head_end = bytes.find("\r\n\r\n") + 4;
  std::string_view view = bytes;
  stream.write_all(view.substr(0, head_end));
  if (head_end < view.size()) stream.write_all(view.substr(head_end));
  return stream;
}

HttpResponse read_http_response(const SocketAddress& address, const HttpInput& request,
                                std::chrono::milliseconds timeout, std::optional<Deadline> deadline,
                                const ReadLimits& limits) {
  TcpStream stream = write_http_request(address, request, address.text(), timeout);
  // The answer to HEAD may declare a length without sending a body, so the reader has to be told
  // not to wait for one.
  return receive_response(stream, request.method == "HEAD", deadline, limits);
}

ForwardedResponse forward_http_request(const SocketAddress& address, const HttpInput& request,
                                       std::chrono::milliseconds timeout,
                                       const std::function<void()>& written) {
  std::string host = address.text();
  for (const auto& [name, value] : request.headers) {
    // Headers are ordered by their bytes, so if both "HOST" and "host" are present, "HOST" wins.
    if (ascii_lower(name) == "host") {
      host = value;
      break;
    }
  }
  // Taken before connecting, so the time spent on connecting and writing is deducted from what is
  // left for the answer.
  Deadline deadline = Clock::now() + timeout;
  TcpStream stream = write_http_request(address, request, host, timeout);
  if (written) written();
  RecordingStream recording(stream);
  ForwardedResponse forwarded;
  forwarded.response = receive_response(recording, request.method == "HEAD", deadline);
  forwarded.raw = std::move(recording.raw);
  return forwarded;
}

}  // namespace zelvane::http
