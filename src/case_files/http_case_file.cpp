/*
 * Writes recorded HTTP cases into a folder and reads them back. A case is spread over files that
 * share its name: a TOML file with the request and response tables, a `.body` file, and an
 * `.effects` file when there are effects. Writing searches the whole batch for secrets from the
 * environment before it creates anything, then writes case by case. Reading parses the TOML, takes
 * the core values leniently where the body is concerned, then checks the body keys strictly and
 * adds headers and side files.
 */
#include "case_files/http_case_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/ascii.h"
#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "case_files/cases_folder.h"
#include "http/base64.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/file_io.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

// These keys exclude one another. Both the lenient and the strict reader count how many are
// present before looking at a value.
constexpr std::string_view kBodyKeys[] = {"body", "body_base64", "body_file"};

// The text goes through the lossy UTF-8 form because `read_http_case` refuses a file that is not
// valid UTF-8.
std::string toml_string(std::string_view text) {
  return toml::Value::string(utf8_lossy(text)).to_toml();
}

// `value` must already be TOML text, such as the result of `toml_string`; only the key is quoted
// here.
void append_line(std::string& out, std::string_view key, std::string_view value) {
  out += toml::key_text(utf8_lossy(key));
  out += " = ";
  out += value;
  out += '\n';
}

// In TOML a key belongs to the last table header above it, so this must come after the plain keys
// of the parent table. An empty map writes no header, and a missing table reads back as an empty
// map.
void append_header_table(std::string& out, std::string_view header,
                         const std::map<std::string, std::string>& headers) {
  if (headers.empty()) return;
  out += fmt::format("\n[{}]\n", header);
  for (const auto& [name, value] : headers)
    append_line(out, name, toml_string(value));
}

// The name is joined to the folder to form file names, so `a/b` or `..` must not pass. A NUL byte
// would cut the name short in a system call.
bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::optional<toml::Item> table_entry(const std::optional<toml::Item>& table,
                                      std::string_view key) {
  if (!table || !table->is_table_like()) return std::nullopt;
  return table->get(key);
}

// Null stands for a missing entry as well as for one without a value. Callers that must tell the
// two apart ask `table_entry` first.
const toml::Value* entry_value(const std::optional<toml::Item>& table, std::string_view key) {
  std::optional<toml::Item> item = table_entry(table, key);
  return item ? item->value() : nullptr;
}

// A header whose value is not a string is kept with empty text instead of being dropped, so `x =
// 5` reads as `x` with an empty value.
std::map<std::string, std::string> read_header_table(const std::optional<toml::Item>& item) {
  std::map<std::string, std::string> headers;
  if (!item || !item->is_table_like()) return headers;
  for (const auto& [key, entry] : item->entries()) {
    const toml::Value* value = entry.value();
    const std::string* text = value ? value->as_string() : nullptr;
    headers.insert_or_assign(std::string(key), text ? *text : std::string());
  }
  return headers;
}

std::string shown(const fs::path& file) {
  return display_path(file);
}

// Reads the `body_file` a case file names: a relative path to a regular file inside the cases
// folder, links followed.
std::string read_body_file(const fs::path& folder, const fs::path& file, const std::string& value) {
  // This check looks at the text alone and stops `../x` or `/x` before the file system is asked.
  // Links can only be judged after the path is resolved below.
  if (fs::path(value).is_absolute() || path_has_root_or_parent(value))
    bail("{}: request.body_file `{}` must be a relative path under http/", shown(file), value);
  // The folder is resolved too, because the prefix test compares it with a resolved path. If the
  // folder were reached through a link, its own files would otherwise seem to lie outside it.
  fs::path real_folder =
      with_context([&] { return paths::canonical_path(folder); },
                   [&] { return shown(file) + ": resolving http case directory"; });
  auto reading = [&] {
    return fmt::format("{}: reading request.body_file `{}`", shown(file), value);
  };
  fs::path real = with_context([&] { return paths::canonical_path(real_folder / value); }, reading);
  // A value such as `link/data` passes the text check, but is refused here when `link` leads out
  // of the folder.
  if (!paths::path_starts_with(real, real_folder))
    bail("{}: request.body_file `{}` escapes http/", shown(file), value);
  fs::file_status status = with_context(
      [&] {
        std::error_code error;
        fs::file_status found = fs::symlink_status(real, error);
        if (error) throw Error::from_code(error);
        return found;
      },
      reading);
  if (!fs::is_regular_file(status))
    bail("{}: request.body_file `{}` is not a regular file", shown(file), value);
  return with_context([&] { return paths::read_file_bytes(real); }, reading);
}

// The request body as far as it can be had without failing: `body` text, decoded
// `body_base64`, or unreadable for a `body_file`, a value of another type or several keys.
LenientBody lenient_body(const std::optional<toml::Item>& request) {
  int present = 0;
  for (std::string_view key : kBodyKeys)
    present += table_entry(request, key) ? 1 : 0;
  if (present == 0) return {};
  LenientBody unreadable{LenientBody::Kind::Unreadable, {}};
  if (present > 1) return unreadable;
  if (const toml::Value* body = entry_value(request, "body")) {
    if (const std::string* text = body->as_string()) return {LenientBody::Kind::Bytes, *text};
  } else if (const toml::Value* base64 = entry_value(request, "body_base64")) {
    if (const std::string* text = base64->as_string()) {
      // A decoding failure must not leave this function, so it ends as unreadable.
      // `read_http_case` decodes the same text again and reports the error.
      try {
        return {LenientBody::Kind::Bytes, http::decode_base64(*text)};
      } catch (const Error&) {
      }
    }
  }
  return unreadable;
}

}  // namespace

fs::path http_cases_dir(const fs::path& root) {
  return app_cases_dir(root) / "http";
}

std::string http_case_toml(const HttpCase& http_case) {
  const HttpInput& request = http_case.request;
  std::string out = "[request]\n";
  append_line(out, "method", toml_string(request.method));
  append_line(out, "path", toml_string(request.path));
  // If both forms are set, `body` wins, so the file never holds two body keys, which the reader
  // would refuse.
  if (request.body) {
    append_line(out, "body", toml_string(*request.body));
  } else if (request.body_base64) {
    append_line(out, "body_base64", toml_string(*request.body_base64));
  }
  append_header_table(out, "request.headers", request.headers);
  out += "\n[response]\n";
  append_line(out, "status", std::to_string(http_case.status));
  if (http_case.binary) append_line(out, "binary", "true");
  // The list is written even when the case has none, so an absent list reads back as a present but
  // empty one.
  std::vector<toml::Value> names;
  if (http_case.optional_headers)
    for (const std::string& name : *http_case.optional_headers)
      names.push_back(toml::Value::string(utf8_lossy(name)));
  append_line(out, "optional_headers", toml::Value::array(std::move(names)).to_toml());
  append_header_table(out, "response.headers", http_case.headers);
  return out;
}

void write_http_case(const fs::path& folder, const HttpCase& http_case) {
  const std::string& name = http_case.name;
  // The name is checked before the first write, so a refused case leaves no files behind.
  if (!is_plain_file_name(name)) bail("invalid HTTP case name `{}`", name);
  paths::write_file_atomically(folder / (name + ".toml"), http_case_toml(http_case));
  // The body file is written even without a body, so an absent body reads back as an empty string.
  paths::write_file_atomically(folder / (name + ".body"), http_case.body.value_or(""));
  fs::path effects = folder / (name + ".effects");
  std::error_code ignored;
  // Effects left from an earlier recording under the same name would otherwise be read as
  // belonging to this case.
  fs::remove(effects, ignored);
  if (http_case.effects) paths::write_file_atomically(effects, *http_case.effects);
}

// Gathers the texts that `write_http_cases` searches for secret values. A base64 body is decoded
// first, since a secret inside it would not be found in its encoded form; text that does not
// decode is searched as it stands.
std::vector<std::string> http_case_texts(const HttpCase& http_case) {
  const HttpInput& request = http_case.request;
  std::vector<std::string> texts;
  texts.push_back(http_case.body.value_or(""));
  texts.push_back(request.path);
  if (request.body) {
    texts.push_back(*request.body);
  } else if (request.body_base64) {
    try {
      texts.push_back(http::decode_base64(*request.body_base64));
    } catch (const Error&) {
      texts.push_back(*request.body_base64);
    }
  }
  for (const auto& [name, value] : http_case.headers)
    texts.push_back(value);
  for (const auto& [name, value] : request.headers)
    texts.push_back(value);
  if (http_case.effects) texts.push_back(*http_case.effects);
  return texts;
}

void write_http_cases(const fs::path& folder, std::span<const HttpCase> cases) {
  write_http_cases(folder, cases, process_environment());
}

void write_http_cases(const fs::path& folder, std::span<const HttpCase> cases,
                      const std::vector<EnvVar>& environment) {
  // The whole batch is searched before the folder is created, which is what makes "Nothing was
  // written" true. The message names the case and the variable, as in `login ($API_KEY)`, and not
  // the value.
  std::vector<std::string> secrets;
  for (const HttpCase& http_case : cases) {
    std::vector<std::string> texts = http_case_texts(http_case);
    std::vector<std::string_view> views(texts.begin(), texts.end());
    for (const std::string& name : secret_env_names_in(views, environment))
      secrets.push_back(fmt::format("{} (${})", http_case.name, name));
  }
  if (!secrets.empty()) {
    bail(
        "the recording holds the value of an environment variable whose name says it is a "
        "secret, in {}: it would be committed with the cases. Record with `env -u NAME` for each "
        "variable named, or change the inputs. Nothing was written",
        join(secrets, ", "));
  }
  with_file_context(FileAction::Creating, folder, [&] { fs::create_directories(folder); });
  // An error stops the loop, so if the third case has an invalid name, the first two are already
  // on disk.
  for (const HttpCase& http_case : cases)
    write_http_case(folder, http_case);
}

HttpCaseCore read_http_case_core(const toml::Document& document, const fs::path& file) {
  std::optional<toml::Item> request = document.root().get("request");
  if (!request) bail("no [request]");
  std::optional<toml::Item> response = document.root().get("response");
  if (!response) bail("no [response]");
  HttpCaseCore core;
  const toml::Value* method = entry_value(request, "method");
  // A missing method, or one that is not a string, counts as GET, whereas the path and the status
  // have no fallback.
  core.method = method && method->as_string() ? *method->as_string() : "GET";
  const toml::Value* path = entry_value(request, "path");
  if (!path || !path->as_string()) bail("{}: no request.path", shown(file));
  core.path = *path->as_string();

  core.body = lenient_body(request);

  const toml::Value* status = entry_value(response, "status");
  std::optional<std::int64_t> number = status ? status->as_integer() : std::nullopt;
  // The range is that of the 16-bit status field. Without the check, 70000 would be cut to 4464 by
  // the cast below.
  if (!number || *number < 0 || *number > 65535) bail("{}: no response.status", shown(file));
  core.status = static_cast<std::uint16_t>(*number);
  return core;
}

HttpCase read_http_case(const fs::path& folder, const fs::path& file) {
  HttpCase http_case;
  // Only the last extension is removed, so `users.get.toml` gives the name `users.get`, and its
  // side files are looked up as `users.get.body` and `users.get.effects`.
  http_case.name = file.has_extension() ? utf8_lossy(file.stem().string())
                                        : utf8_lossy(file.filename().string());
  std::string text = with_file_context(FileAction::Reading, file, [&] {
    std::string bytes = paths::read_file_bytes(file);
    if (!is_valid_utf8(bytes)) bail("stream did not contain valid UTF-8");
    return bytes;
  });
  toml::Document document =
      with_file_context(FileAction::Parsing, file, [&] { return toml::Document::parse(text); });
  // The core is read first, so a missing path or status is reported before a problem with the
  // body. Its lenient body is not used here; the keys are judged again below, with errors.
  HttpCaseCore core = read_http_case_core(document, file);
  HttpInput& request = http_case.request;
  request.method = std::move(core.method);
  request.path = std::move(core.path);
  http_case.status = core.status;

  std::optional<toml::Item> request_table = document.root().get("request");
  std::optional<toml::Item> response_table = document.root().get("response");
  int present = 0;
  for (std::string_view key : kBodyKeys)
    present += table_entry(request_table, key) ? 1 : 0;
  if (present > 1) {
    bail("{}: [request] may specify at most one of body, body_base64, or body_file", shown(file));
  }
  // Presence and type are asked separately, so `body = 5` is an error and is not mistaken for a
  // request without a body.
  if (table_entry(request_table, "body")) {
    const toml::Value* body = entry_value(request_table, "body");
    if (!body || !body->as_string()) bail("{}: request.body must be a string", shown(file));
    request.body = *body->as_string();
  }
  if (table_entry(request_table, "body_base64")) {
    const toml::Value* base64 = entry_value(request_table, "body_base64");
    if (!base64 || !base64->as_string())
      bail("{}: request.body_base64 must be a string", shown(file));
    // The decoded bytes are thrown away, since this only proves that the text is valid. The
    // request keeps the base64 text as it was given.
    with_context([&] { http::decode_base64(*base64->as_string()); },
                 [&] { return shown(file) + ": invalid request.body_base64"; });
    request.body_base64 = *base64->as_string();
  }
  if (table_entry(request_table, "body_file")) {
    const toml::Value* body_file = entry_value(request_table, "body_file");
    if (!body_file || !body_file->as_string())
      bail("{}: request.body_file must be a string", shown(file));
    // The request takes the file's bytes and not its name, so a case written out again no longer
    // refers to the file.
    set_body_bytes(request, read_body_file(folder, file, *body_file->as_string()));
  }

  http_case.effects = read_case_sidecar(folder, http_case.name, "effects");
  request.headers = read_header_table(table_entry(request_table, "headers"));
  http_case.headers = read_header_table(table_entry(response_table, "headers"));
  if (const toml::Value* names = entry_value(response_table, "optional_headers");
      names && names->is_array()) {
    // The list exists only if the file holds an array, which keeps "not given" apart from "empty".
    // Names are lowercased, and items that are not strings are skipped.
    std::vector<std::string>& optional = http_case.optional_headers.emplace();
    for (const toml::Value& item : names->items())
      if (const std::string* name = item.as_string()) optional.push_back(ascii_lower(*name));
  }
  http_case.body = read_case_sidecar(folder, http_case.name, "body");
  const toml::Value* binary = entry_value(response_table, "binary");
  // Anything but a literal `true`, including a missing key or the string "true", counts as false.
  http_case.binary = binary && binary->as_bool() == std::optional<bool>(true);
  return http_case;
}

std::optional<std::string> read_case_sidecar(const fs::path& folder, std::string_view name,
                                             std::string_view suffix) {
  fs::path path = folder / fmt::format("{}.{}", name, suffix);
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // A side file that is missing or cannot be inspected counts as absent, while a failure to read
  // one that was found is thrown with its path.
  if (error || status.type() == fs::file_type::not_found) return std::nullopt;
  return with_file_context(FileAction::Reading, path, [&] {
    // A FIFO or a device in a committed cases folder could block the read or never end.
    if (!fs::is_regular_file(status) && !fs::is_directory(status)) bail("not a regular file");
    return paths::read_file_bytes(path);
  });
}

// Both slashes separate parts and a drive prefix such as `C:` counts as a root, whatever the
// platform, so a case file is judged the same way everywhere.
bool path_has_root_or_parent(std::string_view path) {
  if (path.starts_with('/') || path.starts_with('\\')) return true;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
    return true;
  std::size_t start = 0;
  // Only a whole part equal to `..` counts: `a/../b` is caught and `a..b` is not. `end` is limited
  // to the length, so after the last part `start` becomes one more than the length and the loop
  // ends.
  while (start <= path.size()) {
    std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::vector<HttpCase> read_http_case_dir(const fs::path& folder) {
  std::vector<fs::path> files;
  with_context(
      [&] {
        // A folder that cannot be opened throws here and gets the hint to record first. A folder
        // that opens but holds no case files reaches the plainer message at the end.
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
          std::error_code error;
          // An entry whose type cannot be found out is skipped like one that is not a file. Links
          // are followed, so a link to a regular file is accepted.
          if (!entry.is_regular_file(error) || error) continue;
          if (entry.path().extension() != ".toml") continue;
          files.push_back(entry.path());
        }
      },
      [&] {
        return fmt::format("no HTTP cases in {}: run `zelvane app record` first",
                           display_path(folder));
      });
  // Directory order is unspecified, so sorting makes the result repeatable. Comparing stems puts
  // `a` before `a-b`, while whole file names would give the reverse, because `-` sorts before the
  // dot.
  std::ranges::sort(files, [](const fs::path& a, const fs::path& b) {
    return a.stem().string() < b.stem().string();
  });
  std::vector<HttpCase> cases;
  // One case that cannot be read fails the whole call, so no partial list is returned.
  for (const fs::path& file : files)
    cases.push_back(read_http_case(folder, file));
  if (cases.empty()) bail("no HTTP cases in {}", display_path(folder));
  return cases;
}

}  // namespace zelvane::app_record
