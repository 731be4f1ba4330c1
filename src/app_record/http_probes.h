// Small operations of recording a server: the edge values a trap request carries in place of a
// path segment, a query value or the body, the percent coding of those values, the headers that
// never leave the machine in a written request, and the server command with its port.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_input.h"

namespace zelvane::app_record {

/// Every "%" and two hexadecimal digits becomes that byte ("+" stays); the bytes are then read as
/// UTF-8 with invalid sequences replaced by U+FFFD.
std::string percent_decode_lossy(std::string_view text);

/// ASCII letters, digits and "-", ".", "_", "~" kept; every other byte as "%" and two upper-case
/// hexadecimal digits.
std::string percent_encode_component(std::string_view text);

/// The edge values tried in place of `sample`: integer limits for an integer, float extremes for
/// a decimal number with a point or an exponent, awkward Unicode texts for anything else.
std::vector<std::string> probe_values_for(std::string_view sample);

/// One copy of `base` per probe that differs from `original`, with the path segment at `index`
/// replaced by the encoded probe and "?" and `query` appended when there is one.
std::vector<http::HttpInput> path_segment_variants(const std::vector<std::string>& probes,
                                                   std::string_view original,
                                                   const std::vector<std::string>& segments,
                                                   std::size_t index, const http::HttpInput& base,
                                                   const std::optional<std::string>& query);

/// One copy of `base` per probe that differs from `original`, with the value of the query pair at
/// `index` replaced by the encoded probe; the other pairs stay as written.
std::vector<http::HttpInput> query_value_variants(const std::vector<std::string>& probes,
                                                  std::string_view original,
                                                  const std::vector<std::string>& pairs,
                                                  std::size_t index, std::string_view key,
                                                  const http::HttpInput& base,
                                                  std::string_view path_part);

/// The trap groups of one request, in order: one per varied path segment (from the second named
/// segment on), one per query pair with "=", then one of replacement bodies when it has a body.
/// Empty groups are left out.
std::vector<std::vector<http::HttpInput>> http_trap_groups(const http::HttpInput& base);

/// Removes every header that may carry a credential (`is_sensitive_header`) from `headers`.
void strip_sensitive_headers(std::map<std::string, std::string>& headers);

/// The server command with "{port}" in each word replaced by `port` and each word resolved
/// against `folder` (a file there becomes its full path).
std::vector<std::string> expand_server_command(const std::vector<std::string>& words,
                                               const std::filesystem::path& folder,
                                               std::uint16_t port);

}  // namespace zelvane::app_record
