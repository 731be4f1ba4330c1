// The HTTP sink: the local endpoint and proxy that an application's outbound HTTP reaches while
// a case runs. It records one effect entry per request and answers from the saved response
// rules, never forwarding anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/stream.h"
#include "model/app_cases.h"
#include "sinks/effect_sinks.h"

namespace zelvane::sinks {

/// The largest request body the sink keeps (16 MiB).
inline constexpr std::size_t kSinkBodyCap = 0x1000000;

/// Serves one request on `connection`: appends its entry to `captured` and writes the answer
/// with "Connection: close". A CONNECT is recorded as "https CONNECT <target>" and refused with
/// 502. Never fails: a broken connection ends the exchange with what was completed.
void serve_http_sink(http::TcpStream connection, CapturedEffects& captured,
                     const std::vector<model::HttpResponseRule>& rules);

/// What follows "http://" or "https://" (any letter case) at the start of `target`, or none.
std::optional<std::string_view> strip_http_scheme(std::string_view target);

/// `text` with every occurrence of `pattern`, left to right, replaced by "sink".
std::string replace_with_sink(std::string_view text, std::string_view pattern);

/// True when the whole of `text` matches `pattern`, in which "*" stands for any run of bytes.
bool sink_pattern_matches(std::string_view pattern, std::string_view text);

/// The first rule that answers `method` `target`, or none.
const model::HttpResponseRule* find_response_rule(const std::vector<model::HttpResponseRule>& rules,
                                                  std::string_view method, std::string_view target);

}  // namespace zelvane::sinks
