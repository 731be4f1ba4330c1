// HTTP requests in JSON: the compact form of a request (which is also its identity), its
// reading, and the reading of the request lines of an `--inputs` file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_input.h"

namespace zelvane::app_record {

/// One HTTP request: method, path with query, headers and at most one body field.
using http::HttpInput;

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
