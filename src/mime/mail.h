// Rendering a captured mail message as a short, stable text: the decoded headers that matter,
// the text of every text part and one line per attachment with its name, type, size and
// SHA-256 digest. The text is stored with the effects of a recorded case, so every character of
// it is compared; no input makes the decoding fail.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvane::mime {

using Headers = std::vector<std::pair<std::string, std::string>>;  // lower-case name, value

/// One leaf of a message: a text part (its text decoded) or an attachment (its bytes decoded).
struct MailPart {
  bool is_text = false;
  std::string media_type;
  std::string file_name;  // attachments only
  std::string content;    // the text of a text part, the bytes of an attachment

  bool operator==(const MailPart&) const = default;
};

/// A header value read as a main value and its parameters.
struct HeaderParams {
  std::string value;  // trimmed and ASCII-lower-cased
  std::map<std::string, std::string> params;
};

/// The summary text of `message`.
std::string parse_mail(std::string_view message);

/// The header list and the body of a message or MIME part whose line ends are LF.
std::pair<Headers, std::string> split_mail_headers(std::string_view text);

/// Appends the leaves of the entity with `headers` and `body` to `parts`, depth first. Multipart
/// containers nested 16 deep are leaves.
void parse_multipart_mail(const Headers& headers, std::string_view body, int depth,
                          std::vector<MailPart>& parts);

/// A Content-Type or Content-Disposition value with its RFC 2231 and encoded-word parameters
/// decoded.
HeaderParams parse_header_params(std::string_view value);

/// A header value with its RFC 2047 encoded words decoded.
std::string decode_header_value(std::string_view value);

struct EncodedWord {
  std::string bytes;
  std::string_view charset;
  std::string_view rest;
};

/// The encoded word at the very start of `text`, or none.
std::optional<EncodedWord> parse_encoded_word(std::string_view text);

/// An RFC 2231 extended value: "charset'language'percent-encoded".
std::string decode_rfc2231_value(std::string_view value);

/// "name*N" as its base name and section number, or none.
std::optional<std::pair<std::string, std::uint64_t>> split_param_section(std::string_view name);

/// Base64 that skips characters outside the alphabet, stops at "=" and never fails.
std::string decode_base64_lenient(std::string_view text);

/// The Q encoding of encoded words.
std::string decode_q_encoding(std::string_view text);

}  // namespace zelvane::mime
