// One HTTP request as the system sends it to a server or reads it from a client.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace zelvane::http {

/// One HTTP request. At most one of `body`, `body_base64`, `body_file` is set; none means no
/// body.
struct HttpInput {
  std::optional<std::string> name;             // the case name an inputs line gives
  std::string method = "GET";                  // as written, case kept
  std::string path;                            // origin form, query included
  std::map<std::string, std::string> headers;  // exact names, ordered by their bytes
  std::optional<std::string> body;             // a UTF-8 body
  std::optional<std::string> body_base64;      // any other body, in standard Base64
  std::optional<std::string> body_file;        // a file holding the body (inputs files only)

  bool operator==(const HttpInput&) const = default;
};

/// One HTTP response: headers keyed by lower-case name, repeated headers joined by ", ".
struct HttpResponse {
  std::uint16_t status = 0;
  std::map<std::string, std::string> headers;
  std::string body;

  bool operator==(const HttpResponse&) const = default;
};

}  // namespace zelvane::http
