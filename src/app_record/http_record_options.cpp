#include "app_record/http_record_options.h"

#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"

namespace zelvane::app_record {

namespace {

bool valid_ready_request(const std::string& text) {
  if (text.starts_with(' ')) return false;
  const std::size_t space = text.find(' ');
  std::string_view path = text;
  if (space != std::string::npos) {
    for (const char c : std::string_view(text).substr(0, space))
      if (c < 'A' || c > 'Z') return false;
    path = std::string_view(text).substr(space + 1);
  }
  if (path.empty() || path.front() != '/') return false;
  for (std::size_t at = 0; at < path.size();) {
    const DecodedChar decoded = decode_utf8(path, at);
    if (is_whitespace(decoded.code_point)) return false;
    at += decoded.length;
  }
  return true;
}

}  // namespace

std::optional<model::HttpConfig> check_app_http_options(std::optional<model::HttpConfig> saved,
                                                        const HttpRecordOptions& options) {
  const bool server_option = options.http == true || options.port || options.pace_ms ||
                             options.ready_secs || options.ready ||
                             (options.args && !options.args->empty());
  if (options.http == false) {
    if (server_option) throw Error(std::string(kNoHttpConflict));
    return std::nullopt;
  }
  if (!saved && !server_option) return std::nullopt;
  model::HttpConfig http = saved ? std::move(*saved) : model::HttpConfig{};
  if (options.port) http.port = *options.port == 0 ? std::nullopt : options.port;
  if (options.args) http.args = *options.args;
  if (options.fresh) http.fresh = *options.fresh;
  if (options.pace_ms) http.pace_ms = *options.pace_ms == 0 ? std::nullopt : options.pace_ms;
  if (options.ready_secs)
    http.ready_secs = *options.ready_secs == 0 ? std::nullopt : options.ready_secs;
  if (options.ready) {
    if (!valid_ready_request(*options.ready))
      bail("--ready takes `METHOD /path`, e.g. `GET /health`, not `{}`", *options.ready);
    http.ready_request = *options.ready;
  }
  return http;
}

}  // namespace zelvane::app_record
