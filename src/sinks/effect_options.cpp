/*
 * Turns the raw strings of the effect options into one configuration, or throws an error that
 * quotes the offending value. Effect names and environment kinds set the HTTP and SMTP flags, and
 * each saved response passes through a small parser that peels off method, target and body in
 * turn. A body is either taken inline or loaded from a file. Flags that depend on several options
 * are worked out only after all the lists have been read.
 */
#include "sinks/effect_options.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "http/base64.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"

namespace zelvane::sinks {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kResponseForm = "METHOD /path=STATUS [BODY|@FILE]";
// Used only in the error text. The kinds really accepted are the comparisons in
// `parse_effect_options`, so a new kind has to be added in both places.
constexpr std::string_view kEnvKinds = "http-url, smtp-host, smtp-port, smtp-url";

// The text up to its first Unicode white space, and what follows that white space with white
// space removed from its start.
std::pair<std::string_view, std::string_view> split_first_word(std::string_view text) {
  // Both returned views point into `text`, so its storage must outlive them. `/x=200   hello there
  // ` gives `/x=200` and `hello there  `: the gap goes, but trailing spaces stay part of the rest.
  for (const Utf8Char c : Utf8Chars(text)) {
    if (!is_whitespace(c.code_point)) continue;
    const size_t after = c.offset + c.length;
    return {text.substr(0, c.offset), trim_start(text.substr(after))};
  }
  return {text, std::string_view()};
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// `std::from_chars` takes no plus sign, so one is removed first: `+200` gives 200, while `++200`
// fails. `70000` does not fit 16 bits and comes back as an error, not as a wrapped number.
std::optional<std::uint16_t> parse_status(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint16_t status = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
  // Checking `end` refuses trailing characters, as in `200x`, where the number itself parses.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (status < 200 || status > 599) return std::nullopt;
  return status;
}

// Looks only at the first character after white space and parses nothing, so ` [1,2]` counts as
// JSON because of its bracket.
std::string guessed_content_type(std::string_view body) {
  const std::string_view start = trim_start(body);
  if (start.starts_with('{') || start.starts_with('[')) return "application/json";
  return "text/plain; charset=utf-8";
}

// The most bytes a saved response's file may hold: its body is held whole and saved with the
// cases.
constexpr std::uint64_t kMaxResponseFileBytes = std::uint64_t{64} << 20;

void read_body_file(const std::string& value, std::string_view file_text,
                    const fs::path& repository, model::HttpResponseRule& rule) {
  const std::string_view file = trim(file_text);
  if (file.empty()) bail("--effect-response `{}`: missing file path after `@`", value);
  const fs::path given(file);
  const fs::path path = given.is_absolute() ? given : repository / given;
  std::string bytes = with_context(
      [&] {
        return paths::read_regular_file_within(path, paths::FinalLink::Follow,
                                               kMaxResponseFileBytes);
      },
      [&] {
        return fmt::format("--effect-response `{}`: cannot read `{}`", value, display_path(path));
      });
  // Lower-casing lets `notes.TXT` match `txt`. An extension that is not valid UTF-8 is treated as
  // if there were none.
  std::string extension = path.extension().string();
  if (extension.starts_with('.')) extension.erase(0, 1);
  extension = is_valid_utf8(extension) ? to_lower(extension) : "";
  const bool text = is_valid_utf8(bytes);
  // The order matters: json, html, htm and xml win even when the bytes are not UTF-8, whereas
  // `txt` counts only for valid text. The content is examined for a type only when the extension
  // settles nothing.
  if (extension == "json")
    rule.content_type = "application/json";
  else if (extension == "html" || extension == "htm")
    rule.content_type = "text/html; charset=utf-8";
  else if (extension == "xml")
    rule.content_type = "application/xml";
  else if (!text)
    rule.content_type = "application/octet-stream";
  else if (extension == "txt")
    rule.content_type = "text/plain; charset=utf-8";
  else
    rule.content_type = guessed_content_type(bytes);
  // The body encoding depends on the bytes alone, not on the chosen type, so a `.htm` file holding
  // byte 0xff is typed as HTML and still stored as base64. The move must come after the type
  // guess, which reads `bytes`.
  if (text) {
    rule.body = std::move(bytes);
  } else {
    rule.body = http::encode_base64(bytes);
    rule.body_base64 = true;
  }
}

}  // namespace

model::HttpResponseRule parse_effect_response(const std::string& value,
                                              const fs::path& repository) {
  auto [first, rest] = split_first_word(trim_start(value));
  model::HttpResponseRule rule;
  std::string_view target;
  std::string_view body;
  // A slash is not a token character, so a first word starting with one cannot be a method. It is
  // the target, and the rule gets the method `*`.
  if (first.starts_with('/')) {
    rule.method = "*";
    target = first;
    body = rest;
  } else {
    // `all_of` is true for an empty range, so the empty word needs its own test. The method's case
    // is kept: `get` stays `get`.
    if (first != "*" && (first.empty() || !std::ranges::all_of(first, is_token_char)))
      bail("--effect-response `{}`: invalid HTTP method `{}`", value, first);
    rule.method = std::string(first);
    std::tie(target, body) = split_first_word(rest);
  }
  // The first equals sign ends the path, so `/a=b=200` yields the status text `b=200` and is
  // refused. Equals signs in the body do no harm, because the body has already been split off.
  const size_t equals = target.find('=');
  if (equals == std::string_view::npos)
    bail("--effect-response `{}`: give `{}`", value, kResponseForm);
  const std::string_view path = target.substr(0, equals);
  const std::string_view status_text = target.substr(equals + 1);
  if (!path.starts_with('/'))
    bail("--effect-response `{}`: path `{}` must start with `/`", value, path);
  const std::optional<std::uint16_t> status = parse_status(status_text);
  if (!status)
    bail("--effect-response `{}`: invalid HTTP status `{}` (expected 200-599)", value, status_text);
  rule.path = std::string(path);
  rule.status = *status;
  // An inline body cannot begin with `@`, since that always means a file. With no body at all, the
  // content type is left unset.
  if (body.starts_with('@')) {
    read_body_file(value, body.substr(1), repository, rule);
  } else if (!body.empty()) {
    rule.content_type = guessed_content_type(body);
    rule.body = std::string(body);
  }
  return rule;
}

std::optional<model::EffectsConfig> parse_effect_options(
    const std::vector<std::string>& effects, const std::vector<std::string>& effect_env,
    const std::vector<std::string>& effect_response, const fs::path& repository,
    const std::optional<std::string>& db_reset, const std::optional<std::string>& db_dump) {
  model::EffectsConfig config;
  bool raw_mail = false;
  for (const std::string& value : effects) {
    for (const std::string_view piece_text : split_on(value, ',')) {
      const std::string_view piece = trim(piece_text);
      // Empty pieces are skipped before `effects_listed` is set, so a value of `,` counts as
      // listing nothing.
      if (piece.empty()) continue;
      config.effects_listed = true;
      if (piece == "http") {
        config.http = true;
      } else if (piece == "smtp") {
        config.smtp = true;
      } else if (piece == "smtp-raw") {
        config.smtp = true;
        raw_mail = true;
      } else {
        bail("unknown effect `{}`: use http, smtp or smtp-raw", piece);
      }
    }
  }
  for (const std::string& value : effect_env) {
    const size_t equals = value.find('=');
    if (equals == std::string::npos) bail("--effect-env `{}`: give VAR=KIND", value);
    const std::string kind = value.substr(equals + 1);
    if (kind == "http-url")
      config.http = true;
    else if (kind == "smtp-host" || kind == "smtp-port" || kind == "smtp-url")
      config.smtp = true;
    else
      bail("--effect-env `{}`: KIND is one of {}", value, kEnvKinds);
    // A variable given twice keeps its last kind: `MAIL_PORT=smtp-port` and then
    // `MAIL_PORT=smtp-host` leaves `smtp-host`.
    config.env.insert_or_assign(value.substr(0, equals), kind);
  }
  for (const std::string& value : effect_response) {
    config.http_responses.push_back(parse_effect_response(value, repository));
    config.http = true;
  }
  // Computed after the loops because SMTP may be switched on by an environment kind alone, and
  // because `smtp-raw` wins over `smtp` in whichever order they come.
  config.smtp_parts = config.smtp && !raw_mail;
  config.db_reset = db_reset;
  config.db_dump = db_dump;
  if (!config.http && !config.smtp && !config.db_reset && !config.db_dump) return std::nullopt;
  return config;
}

}  // namespace zelvane::sinks
