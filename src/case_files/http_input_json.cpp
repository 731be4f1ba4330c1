/*
 * Converts HTTP requests between JSON text and `HttpInput`, and loads an inputs file that holds
 * one JSON object per line. `read_inputs_file` checks the encoding of the whole file, parses line
 * by line with `parse_http_input`, and passes each result to `check_inputs_line`, which enforces
 * the path and body rules and replaces a `body_file` by the content of that file. Parsing alone
 * applies none of those rules and leaves `body_file` as written.
 */
#include "case_files/http_input_json.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "http/base64.h"
#include "json/field_reader.h"
#include "json/write.h"
#include "paths/file_io.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

// Shown after the file and line number when a line does not parse.
constexpr std::string_view kInputsLineShape =
    "expected {\"method\", \"path\", \"headers\": {...}, \"body\"|\"body_base64\"|\"body_file\"}";

// A JSON `null` gives the same result as a missing key, so `"body": null` does not count towards
// the limit of one body.
std::optional<std::string> optional_text(FieldReader& reader) {
  if (reader.null()) return std::nullopt;
  return reader.text();
}

// The record reader also takes a record written as an array; a request must be an object.
void refuse_array(std::string_view text) {
  // Blank text is let through here and left to the parser to judge.
  std::size_t at = text.find_first_not_of(" \t\r\n");
  if (at == std::string_view::npos || text[at] != '[') return;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  bail("invalid type: sequence, expected struct HttpInput at line {} column {}", line,
       at - line_start + 1);
}

HttpInput read_http_input(FieldReader& reader) {
  static constexpr std::array<FieldRow<HttpInput>, 7> kRows = {{
      {"name", [](FieldReader& r, HttpInput& in) { in.name = optional_text(r); }},
      {"method", [](FieldReader& r, HttpInput& in) { in.method = r.text(); }},
      {"path", [](FieldReader& r, HttpInput& in) { in.path = r.text(); }, true},
      {"headers", [](FieldReader& r, HttpInput& in) { in.headers = r.text_map(); }},
      {"body", [](FieldReader& r, HttpInput& in) { in.body = optional_text(r); }},
      {"body_base64", [](FieldReader& r, HttpInput& in) { in.body_base64 = optional_text(r); }},
      {"body_file", [](FieldReader& r, HttpInput& in) { in.body_file = optional_text(r); }},
  }};
  HttpInput input;
  // Keys without a row are skipped, so a misspelt optional key goes unnoticed.
  read_fields(reader, "struct HttpInput", kRows, UnknownKeys::Skip, input);
  return input;
}

// The file a `body_file` names: absolute as given; relative, beside the inputs file when a
// regular file is there, else below the repository root.
fs::path resolve_body_file(const fs::path& inputs_path, const fs::path& root,
                           const std::string& body_file) {
  fs::path named(body_file);
  if (named.is_absolute()) return named;
  fs::path beside = inputs_path.parent_path() / named;
  // With an error code, a candidate that is missing or cannot be examined yields false instead of
  // throwing, and the root is tried. That fallback is not checked here, so a missing file shows up
  // when it is read.
  std::error_code error;
  if (fs::is_regular_file(beside, error)) return beside;
  return root / named;
}

void check_inputs_line(HttpInput& input, const fs::path& path, const fs::path& root,
                       std::size_t number) {
  std::string where = fmt::format("{}:{}", display_path(path), number);
  if (input.path.empty() || input.path.front() != '/') bail("{}: `path` must start with /", where);
  // Presence counts, not content: an empty `body` next to a `body_file` is already two. This must
  // run before `set_body_bytes`, which would overwrite the evidence.
  int bodies = (input.body ? 1 : 0) + (input.body_base64 ? 1 : 0) + (input.body_file ? 1 : 0);
  if (bodies > 1) bail("{}: specify at most one of `body`, `body_base64`, or `body_file`", where);
  if (input.body_base64) {
    // The decoded bytes are dropped; only the validity matters, and the input keeps its base64
    // text.
    with_context([&] { http::decode_base64(*input.body_base64); },
                 [&] { return fmt::format("{}: invalid `body_base64`", where); });
  }
  if (input.body_file) {
    fs::path file = resolve_body_file(path, root, *input.body_file);
    std::string bytes = with_context(
        [&] { return paths::read_file_bytes(file); },
        [&] { return fmt::format("{}: reading `body_file` `{}`", where, display_path(file)); });
    set_body_bytes(input, std::move(bytes));
  }
}

}  // namespace

// Assigns both body fields and clears `body_file`, so no earlier body can remain beside the new
// one.
void set_body_bytes(HttpInput& input, std::string bytes) {
  http::BodyText text = http::body_as_text_or_base64(std::move(bytes));
  input.body = std::move(text.body);
  input.body_base64 = std::move(text.body_base64);
  input.body_file.reset();
}

HttpInput parse_http_input(std::string_view text) {
  refuse_array(text);
  return read_whole(text, read_http_input);
}

// Appends to `out` without clearing it. Method and path are written even when they hold defaults,
// empty headers are left out, and `name` is not written.
void serialize_http_input(const HttpInput& input, std::string& out) {
  out += "{\"method\":";
  json::append_quoted(out, input.method);
  out += ",\"path\":";
  json::append_quoted(out, input.path);
  if (!input.headers.empty()) {
    out += ",\"headers\":{";
    bool first = true;
    for (const auto& [name, value] : input.headers) {
      if (!first) out += ',';
      first = false;
      json::append_quoted(out, name);
      out += ':';
      json::append_quoted(out, value);
    }
    out += '}';
  }
  // The leading comma fits because method and path come first. An absent value adds nothing, while
  // an empty one is written as `"body":""`.
  auto optional_member = [&](std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    out += ",\"";
    out += key;
    out += "\":";
    json::append_quoted(out, *value);
  };
  optional_member("body", input.body);
  optional_member("body_base64", input.body_base64);
  optional_member("body_file", input.body_file);
  out += '}';
}

std::string http_input_to_json(const HttpInput& input) {
  std::string out;
  serialize_http_input(input, out);
  return out;
}

std::vector<HttpInput> read_inputs_file(const fs::path& path, const fs::path& root) {
  std::string text = with_file_context(FileAction::Reading, path, [&] {
    std::string bytes = paths::read_file_bytes(path);
    // Thrown inside the file context, so the message names the inputs file.
    if (!is_valid_utf8(bytes)) bail("stream did not contain valid UTF-8");
    return bytes;
  });
  std::vector<HttpInput> inputs;
  std::size_t number = 0;
  for (std::string_view line : split_on(text, '\n')) {
    // Blank lines are counted before they are skipped, which keeps the reported numbers equal to
    // those in the file.
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (trim_chars(line, " \t\r\n").empty()) continue;
    HttpInput input = with_context(
        [&] { return parse_http_input(line); },
        [&] { return fmt::format("{}:{}: {}", display_path(path), number, kInputsLineShape); });
    // Stays outside the context above because it puts the file and line into its own messages. The
    // first bad line ends the read, and no inputs are returned.
    check_inputs_line(input, path, root, number);
    inputs.push_back(std::move(input));
  }
  return inputs;
}

}  // namespace zelvane::app_record
