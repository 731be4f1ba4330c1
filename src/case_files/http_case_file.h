// HTTP case files: one recorded exchange of a server as `<name>.toml` (the request and the
// response head) with the sidecars `<name>.body` (the response body) and `<name>.effects` (the
// recorded effects), written by the recorder and read back by replay.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "case_files/case_secrets.h"
#include "case_files/http_input_json.h"
#include "toml/document.h"

namespace zelvane::app_record {

/// One HTTP case: as the recorder writes it and as the readers return it.
struct HttpCase {
  /// The case file's name without its extension.
  std::string name;
  /// Method, path, headers and at most one of `body` and `body_base64`; never `body_file`.
  HttpInput request;
  std::uint16_t status = 0;
  /// The response headers, in byte order of the name.
  std::map<std::string, std::string> headers;
  /// Lower-case names of the headers only one recording run sent; absent when the case file has
  /// no `optional_headers` array.
  std::optional<std::vector<std::string>> optional_headers;
  /// The response body; absent when `<name>.body` does not exist.
  std::optional<std::string> body;
  /// The recorded effects; absent when `<name>.effects` does not exist.
  std::optional<std::string> effects;
  /// The recorded body was not valid UTF-8 in a run.
  bool binary = false;

  bool operator==(const HttpCase&) const = default;
};

/// The HTTP cases folder of the repository `root`: `http` in its cases folder.
std::filesystem::path http_cases_dir(const std::filesystem::path& root);

/// The TOML text of a case: `[request]` (method, path, the body key), `[request.headers]` when
/// there are request headers, `[response]` (status, `binary = true` when binary,
/// `optional_headers`, empty when absent), `[response.headers]` when there are response headers.
std::string http_case_toml(const HttpCase& http_case);

/// Writes `http_case` into `folder`, which exists: `<name>.toml`, `<name>.body` (empty when the
/// case has no body) and `<name>.effects` when it has effects (an older one is removed first),
/// each replaced in one step. Throws Error "invalid HTTP case name `{}`" for a name that is not a
/// plain file name, and the operating system's error for a failed write, files already written
/// staying.
void write_http_case(const std::filesystem::path& folder, const HttpCase& http_case);

/// The recorded texts of a case that could carry a secret: the response body, the request's
/// path, its body (the decoded bytes of `body_base64`), the response's and the request's header
/// values, and the effects.
std::vector<std::string> http_case_texts(const HttpCase& http_case);

/// Writes `cases` in order into `folder`, creating it with its parents, unless a case carries the
/// value of an environment variable with a secret-sounding name (`secret_env_names_in` over
/// `http_case_texts`): then nothing is written and Error "the recording holds the value of an
/// environment variable whose name says it is a secret, in {}: ..." names each case and variable
/// as "<case> ($<NAME>)". Throws "creating {}" (the folder) over a failed creation, and the
/// errors of `write_http_case`.
void write_http_cases(const std::filesystem::path& folder, std::span<const HttpCase> cases);

/// `write_http_cases` with `environment` in place of this process's environment.
void write_http_cases(const std::filesystem::path& folder, std::span<const HttpCase> cases,
                      const std::vector<EnvVar>& environment);

/// The body of a case file's request as the lenient readers take it.
struct LenientBody {
  enum class Kind { None, Bytes, Unreadable };
  Kind kind = Kind::None;
  std::string bytes;

  bool operator==(const LenientBody&) const = default;
};

/// The fields every reader of a case file needs.
struct HttpCaseCore {
  std::string method;
  std::string path;
  std::uint16_t status = 0;
  LenientBody body;
};

/// Reads the method ("GET" when absent or not text), path, status and lenient body of a parsed
/// case file. Throws Error "no [request]", "no [response]", "<file>: no request.path" or
/// "<file>: no response.status" (a status that is not an integer from 0 to 65535).
HttpCaseCore read_http_case_core(const toml::Document& document, const std::filesystem::path& file);

/// Reads the case file `file` of the HTTP cases folder `folder` with its sidecars, holding it to
/// every rule of a case file: at most one request body key, `body` text, `body_base64` valid
/// base64, `body_file` a relative path to a regular file inside `folder` (read into `body` or
/// `body_base64`). Throws Error "reading <file>", "parsing <file>", the errors of
/// `read_http_case_core`, "<file>: ..." for a broken body key, and "reading <sidecar>" for a
/// sidecar that exists but cannot be read.
HttpCase read_http_case(const std::filesystem::path& folder, const std::filesystem::path& file);

/// The bytes of `<folder>/<name>.<suffix>`; nothing when its metadata cannot be read. Throws
/// "reading <path>" when it exists but cannot be read.
std::optional<std::string> read_case_sidecar(const std::filesystem::path& folder,
                                             std::string_view name, std::string_view suffix);

/// True when the path text has a root, a drive or other prefix, or a ".." component ("/" and
/// "\" both separate).
bool path_has_root_or_parent(std::string_view path);

/// Every case of the HTTP cases folder: its regular files (links followed) with the extension
/// "toml", read in byte order of their names without the extension. Throws "no HTTP cases in
/// <folder>: run `zelvane app record` first" over a failed listing, the first case's error,
/// and "no HTTP cases in <folder>" when there is none.
std::vector<HttpCase> read_http_case_dir(const std::filesystem::path& folder);

}  // namespace zelvane::app_record
