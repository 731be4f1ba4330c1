// The server options of `app record`, merged into the server settings saved with the cases.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/app_cases.h"

namespace zelvane::app_record {

/// The server options as `app record` was given them.
struct HttpRecordOptions {
  /// true: `--http`; false: `--no-http`; none: neither.
  std::optional<bool> http;
  std::optional<std::uint16_t> port;              // 0 removes a saved port
  std::optional<std::vector<std::string>> args;   // `--arg` values, or empty for `--no-args`
  std::optional<std::vector<std::string>> fresh;  // `--fresh` values, or empty for `--no-fresh`
  std::optional<std::uint64_t> pace_ms;           // 0 removes a saved pace
  std::optional<std::uint64_t> ready_secs;        // 0 restores the default wait
  std::optional<std::string> ready;               // "METHOD /path" or "/path"
};

/// The refusal of `--no-http` beside an option that only a server recording takes.
inline constexpr std::string_view kNoHttpConflict =
    "--no-http cannot be combined with --http, --port, --arg, --pace, --ready-timeout or --ready";

/// The server settings after `options` are laid over `saved`: none for a command-line
/// recording. Throws `kNoHttpConflict` and "--ready takes `METHOD /path`, e.g. `GET /health`, not
/// `{}`".
std::optional<model::HttpConfig> check_app_http_options(std::optional<model::HttpConfig> saved,
                                                        const HttpRecordOptions& options);

}  // namespace zelvane::app_record
