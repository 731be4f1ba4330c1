// One HTTP request to send to, or seen arriving at, the server under test: its record, its
// compact JSON form (which is also its identity), and the reading of an `--inputs` file.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::app_record {

/// One HTTP request. At most one of `body`, `body_base64` and `body_file` is set; none means no
/// body.
struct HttpInput {
  /// The case name an inputs line gives; read from JSON, never written.
  std::optional<std::string> name;
  /// As written: no change of case, no check against a list.
  std::string method = "GET";
  /// The request target in origin form, query included.
  std::string path;
  /// Exact (case-sensitive) names, one value each, in byte order of the name.
  std::map<std::string, std::string> headers;
  /// The body when it is valid UTF-8.
  std::optional<std::string> body;
  /// The body in standard padded base64 when it is not valid UTF-8.
  std::optional<std::string> body_base64;
  /// A file holding the body; only an inputs line gives one, and reading the file resolves it.
  std::optional<std::string> body_file;

  bool operator==(const HttpInput&) const = default;
};

/// Sets the body of `input` from `bytes`: `body` when they are valid UTF-8 (an empty body
/// included), else `body_base64` with their base64 text; the other two body fields are cleared.
void set_body_bytes(HttpInput& input, std::string bytes);

/// Reads the one JSON object `text` holds (white space around it allowed). Keys other than
/// the seven of the record are skipped; a missing "method" reads as "GET". Throws Error with
/// the JSON reader's wording: "missing field `path`", "duplicate field `{}`", "invalid type:
/// null, expected a string", "invalid type: sequence, expected struct HttpInput" (any value
/// but an object), "trailing characters", each with its line and column.
HttpInput parse_http_input(std::string_view text);

/// Appends the compact JSON form of `input` to `out`: "method", "path", then "headers" when
/// there are any, then each body field that is present; `name` is never written.
void serialize_http_input(const HttpInput& input, std::string& out);

/// The compact JSON form of `input`: two requests are the same request exactly when these texts
/// are equal.
std::string http_input_to_json(const HttpInput& input);

/// Reads the requests of an `--inputs` file, one JSON object per line; blank lines are skipped
/// but counted. Each `body_file` is resolved (absolute as given; relative against the inputs
/// file's folder when a regular file is there, else against `root`) and replaced by `body` or
/// `body_base64`. Throws Error "reading {}" for a file that cannot be read, and for the first
/// bad line an Error naming "<path>:<line>": the JSON shape (the JSON reader's message below
/// it), a `path` not starting with "/", more than one body field, an invalid `body_base64`,
/// or a `body_file` that cannot be read. Nothing of the file is returned then.
std::vector<HttpInput> read_inputs_file(const std::filesystem::path& path,
                                        const std::filesystem::path& root);

}  // namespace zelvane::app_record
