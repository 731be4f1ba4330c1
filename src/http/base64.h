// Standard Base64 (RFC 4648, "=" padding) and the choice between text and Base64 for a body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvane::http {

/// `bytes` in standard Base64 with padding, 4 * ceil(n / 3) characters; "" for no bytes.
std::string encode_base64(std::string_view bytes);

/// The bytes of `text` in standard Base64. ASCII white space (space, tab, LF, FF, CR) is
/// skipped. Throws Error "base64 length must be a multiple of 4", "invalid base64 character" or
/// "unexpected base64 padding before end"; never returns a partial result.
std::string decode_base64(std::string_view text);

/// A body as stored in records: exactly one of the two is set.
struct BodyText {
  std::optional<std::string> body;         // the body, when it is valid UTF-8
  std::optional<std::string> body_base64;  // its Base64, otherwise
};

/// `bytes` as text when they are valid UTF-8 (an empty body included), else as Base64.
BodyText body_as_text_or_base64(std::string bytes);

}  // namespace zelvane::http
