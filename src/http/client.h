// Sending one request to a server over a fresh connection and reading its answer.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_input.h"
#include "http/message_reader.h"
#include "http/stream.h"

namespace zelvane::http {

/// An answer together with the exact bytes it arrived as (interim heads and chunk framing
/// included).
struct ForwardedResponse {
  HttpResponse response;
  std::string raw;
};

/// The bytes of `request` as it goes on the wire: the head (with `host` as the Host line,
/// "Connection: close", the request's headers in name order but host, connection,
/// content-length and transfer-encoding, and a Content-Length for a body or for an empty PUT,
/// POST or PATCH), then the body. Throws Error "invalid CR/LF in HTTP request line or Host
/// header", "invalid CR/LF in HTTP header `{}`" or the Base64 decoder's message.
std::string request_bytes(const HttpInput& request, std::string_view host);

/// Connects to `address` within `timeout` (which then bounds every read and write) and writes
/// `request`. Nothing reaches the server when the request is refused. Throws the connection's,
/// `request_bytes`' or the write's error.
TcpStream write_http_request(const SocketAddress& address, const HttpInput& request,
                             std::string_view host, std::chrono::milliseconds timeout);

/// Sends `request` with the address as its Host and reads the answer within `limits`. Throws as
/// `write_http_request` and `receive_response`.
HttpResponse read_http_response(const SocketAddress& address, const HttpInput& request,
                                std::chrono::milliseconds timeout, std::optional<Deadline> deadline,
                                const ReadLimits& limits = {});

/// Sends a proxied `request`, keeping its own `host` header as the Host line (the address when
/// it has none), and reads the answer with its raw bytes, within `timeout`. `written`, when
/// given, is called once the whole request has been written, before the answer is read.
ForwardedResponse forward_http_request(const SocketAddress& address, const HttpInput& request,
                                       std::chrono::milliseconds timeout,
                                       const std::function<void()>& written = {});

}  // namespace zelvane::http
