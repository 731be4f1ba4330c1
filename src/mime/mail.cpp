/*
 * Turns a raw mail message into a stable summary in two passes over the same header list.
 * parse_mail makes line ends LF, splits headers from body, and renders the headers in the fixed
 * table. It then lets parse_multipart_mail recurse through the containers, collecting leaves in
 * one shared vector whose order becomes the output order. Parameters and header text pass through
 * the encoded-word and RFC 2231 decoders, which undo the byte encoding first and hand the bytes to
 * decode_charset last. The splitting steps look for bare LF, so CRLF must be replaced before them.
 * Malformed input falls back to literal text or a default, not to an error.
 */
#include "mime/mail.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "base/ascii.h"
#include "base/hash.h"
#include "base/text.h"
#include "mime/charset.h"

namespace zelvane::mime {
namespace {

// Bounds the recursion of parse_multipart_mail: containers at depths 0 to 15 are opened, and one
// met at depth 16 becomes an attachment.
constexpr int kMaxDepth = 16;

struct HeaderLine {
  std::string_view key;
  std::string_view display;
};

// The row order is the output order, whatever order the message uses. Keys must be lower case,
// because they are compared exactly with names that split_mail_headers has lowered. A header
// without a row, such as Date, is not rendered.
constexpr std::array<HeaderLine, 13> kRenderedHeaders = {{
    {"from", "From"},
    {"sender", "Sender"},
    {"to", "To"},
    {"cc", "Cc"},
    {"reply-to", "Reply-To"},
    {"subject", "Subject"},
    {"in-reply-to", "In-Reply-To"},
    {"references", "References"},
    {"list-unsubscribe", "List-Unsubscribe"},
    {"list-id", "List-Id"},
    {"x-priority", "X-Priority"},
    {"importance", "Importance"},
    {"priority", "Priority"},
}};

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The byte spelled by the two hexadecimal digits at `text[at]`, or -1.
int hex_byte(std::string_view text, size_t at) {
  // Both digits must lie inside the text, so an escape cut off by the end counts as malformed: for
  // "=4" with `at` 1, 3 > 2 gives -1.
  if (at + 2 > text.size()) return -1;
  const int high = hex_value(text[at]);
  const int low = hex_value(text[at + 1]);
  if (high < 0 || low < 0) return -1;
  return high * 16 + low;
}

std::string_view trim_blanks_end(std::string_view text) {
  while (text.ends_with(' ') || text.ends_with('\t'))
    text.remove_suffix(1);
  return text;
}

std::string crlf_to_lf(std::string_view text) {
  return replace_all(text, "\r\n", "\n");
}

// The first of several equal names wins. The pointer refers into `headers`, so the list must
// outlive it unchanged.
const std::string* first_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key == name) return &value;
  return nullptr;
}

// A "%" without two hex digits stays literal and the characters after it are copied as usual:
// "caf%E9%zz" gives "caf", the byte E9, then "%zz".
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      const int byte = hex_byte(text, i + 1);
      if (byte >= 0) {
        out.push_back(static_cast<char>(byte));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string decode_quoted_printable(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '=') {
      out.push_back(body[i]);
      continue;
    }
    size_t after = i + 1;
    // Blanks between "=" and the line end are skipped only to recognise a soft line break, so
    // "soft=  \nbreak" becomes "softbreak".
    while (after < body.size() && (body[after] == ' ' || body[after] == '\t'))
      ++after;
    if (after < body.size() && body[after] == '\n') {
      i = after;
      continue;
    }
    if (after + 1 < body.size() && body[after] == '\r' && body[after + 1] == '\n') {
      i = after + 1;
      continue;
    }
    // The digits must follow "=" directly, hence `i + 1` and not `after`. If they don't, only "="
    // is written and the loop copies what follows, so "=zz" survives unchanged.
    const int byte = hex_byte(body, i + 1);
    if (byte >= 0) {
      out.push_back(static_cast<char>(byte));
      i += 2;
    } else {
      out.push_back('=');
    }
  }
  return out;
}

// Cuts a header value at every ";" outside double quotes.
std::vector<std::string_view> split_params(std::string_view value) {
  // The result has at least one piece, even for an empty value, which lets parse_header_params
  // take the front without a check. The pieces are views into `value`.
  std::vector<std::string_view> pieces;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // Skipping the character after a backslash keeps an escaped quote from ending the quoted
    // stretch, so a ";" behind it still belongs to the parameter.
    if (quoted && c == '\\') {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      pieces.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(value.substr(std::min(start, value.size())));
  return pieces;
}

// Text without a quote at both ends is returned unchanged, backslashes included. Inside quotes a
// backslash gives way to the character after it, and one at the very end is kept.
std::string unquote(std::string_view value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  const std::string_view inner = value.substr(1, value.size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
    out.push_back(inner[i]);
  }
  return out;
}

// Decodes the bytes gathered from neighbouring encoded words in one go, since a multi-byte
// character may be split between two words. Resetting the charset makes the next word start a new
// run.
void flush_encoded_words(std::string& out, std::optional<std::string>& charset,
                         std::string& pending) {
  if (!pending.empty()) {
    out += decode_charset(pending, charset ? *charset : "utf-8");
    pending.clear();
  }
  charset.reset();
}

std::string size_text(size_t count) {
  if (count == 1) return fmt::format("1 {}", "byte");
  return fmt::format("{} {}s", count, "byte");
}

}  // namespace

// Collects six bits per character and writes a byte once eight are there; leftover bits at the end
// are dropped. For "QQ", each Q is 16, so `bits` is 16 * 64 + 16 = 1040 with 12 bits held;
// shifting right by 4 gives 65, "A". High bits pushed out of `bits` were already written, so the
// unsigned shift loses nothing needed.
std::string decode_base64_lenient(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    int value = -1;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else if (c == '=')
      break;
    if (value < 0) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

std::string decode_q_encoding(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // In Q encoding an underscore stands for the byte 0x20, whatever the charset; a literal
    // underscore has to arrive as "=5F".
    if (c == '_') {
      out.push_back(' ');
    } else if (c == '=') {
      const int byte = hex_byte(text, i + 1);
      if (byte >= 0) {
        out.push_back(static_cast<char>(byte));
        i += 2;
      } else {
        out.push_back('=');
      }
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// `charset` and `rest` in the result are views into `text`, so its storage must outlive the word.
// `bytes` is owned and not yet converted from the charset.
std::optional<EncodedWord> parse_encoded_word(std::string_view text) {
  if (!text.starts_with("=?")) return std::nullopt;
  const size_t charset_end = text.find('?', 2);
  if (charset_end == std::string_view::npos) return std::nullopt;
  const std::string_view charset = text.substr(2, charset_end - 2);
  if (charset.empty() || std::ranges::any_of(charset, is_ascii_space)) return std::nullopt;
  const size_t encoding_end = text.find('?', charset_end + 1);
  // The encoding must be exactly one character. In "=?utf-8?q?a?=" the charset ends at 7 and the
  // encoding at 9, so the data is the "a" at 10 and `rest` starts at 13.
  if (encoding_end == std::string_view::npos || encoding_end != charset_end + 2)
    return std::nullopt;
  const char encoding = text[charset_end + 1];
  const size_t data_start = encoding_end + 1;
  const size_t data_end = text.find("?=", data_start);
  if (data_end == std::string_view::npos) return std::nullopt;
  const std::string_view data = text.substr(data_start, data_end - data_start);
  if (std::ranges::any_of(data, is_ascii_space)) return std::nullopt;
  EncodedWord word;
  if (encoding == 'B' || encoding == 'b')
    word.bytes = decode_base64_lenient(data);
  else if (encoding == 'Q' || encoding == 'q')
    word.bytes = decode_q_encoding(data);
  else
    return std::nullopt;
  word.charset = charset;
  word.rest = text.substr(data_end + 2);
  return word;
}

// Walks the value, alternating between encoded words and literal stretches. While `charset` is
// set, `pending` holds undecoded bytes of a run of words with that charset; they must be flushed
// before anything else is appended, or the text would come out in the wrong order.
std::string decode_header_value(std::string_view value) {
  std::string_view text = trim(value);
  std::string out;
  std::optional<std::string> charset;
  std::string pending;
  while (!text.empty()) {
    if (std::optional<EncodedWord> word = parse_encoded_word(text)) {
      // ISO-2022-JP switches character sets by escape sequences, so each word is decoded by itself
      // from the initial state and not joined to its neighbours.
      if (is_iso_2022_jp_label(word->charset)) {
        flush_encoded_words(out, charset, pending);
        out += decode_charset(word->bytes, word->charset);
      } else if (charset && ascii_iequals(*charset, word->charset)) {
        pending += word->bytes;
      } else {
        flush_encoded_words(out, charset, pending);
        charset = std::string(word->charset);
        pending = std::move(word->bytes);
      }
      text = word->rest;
      size_t blanks = 0;
      while (blanks < text.size() && (text[blanks] == ' ' || text[blanks] == '\t'))
        ++blanks;
      // Blanks between two encoded words only separate them and are dropped. Blanks before
      // ordinary text are part of the value and stay, which is why the next word has to parse
      // first.
      if (blanks > 0 && parse_encoded_word(text.substr(blanks))) text.remove_prefix(blanks);
      continue;
    }
    flush_encoded_words(out, charset, pending);
    // Searching from 1 guarantees progress: a "=?" at the start that failed to parse is copied as
    // literal text up to the next candidate.
    const size_t next = text.find("=?", 1);
    const size_t end = next == std::string_view::npos ? text.size() : next;
    out += text.substr(0, end);
    text.remove_prefix(end);
  }
  flush_encoded_words(out, charset, pending);
  return out;
}

// Splits at the first two apostrophes before undoing the percent escapes, so an escaped apostrophe
// can't pass for a separator. The language between them is ignored. With fewer than two
// apostrophes the whole value is taken as UTF-8.
std::string decode_rfc2231_value(std::string_view value) {
  const size_t first = value.find('\'');
  const size_t second = first == std::string_view::npos ? first : value.find('\'', first + 1);
  if (second == std::string_view::npos) return decode_charset(percent_decode(value), "utf-8");
  return decode_charset(percent_decode(value.substr(second + 1)), value.substr(0, first));
}

std::optional<std::pair<std::string, std::uint64_t>> split_param_section(std::string_view name) {
  const size_t star = name.rfind('*');
  if (star == std::string_view::npos || star == 0) return std::nullopt;
  std::string_view digits = name.substr(star + 1);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // from_chars alone would accept a number with junk behind it, so the suffix is checked first. A
  // number too large for 64 bits is refused below, and the caller then keeps the name as an
  // ordinary parameter.
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return std::pair{std::string(name.substr(0, star)), number};
}

// Sorts parameters into three kinds: plain ones decoded at once, numbered sections joined later,
// and extended "name*" values. A repeated name or section number overwrites the earlier one of its
// kind, and a piece without "=" is skipped.
HeaderParams parse_header_params(std::string_view value) {
  struct Section {
    std::string value;
    bool encoded = false;
  };
  const std::vector<std::string_view> pieces = split_params(value);
  HeaderParams result;
  result.value = ascii_lower(trim(pieces.front()));
  std::map<std::string, std::map<std::uint64_t, Section>> sections;
  std::map<std::string, std::string> extended;
  for (size_t i = 1; i < pieces.size(); ++i) {
    const size_t equals = pieces[i].find('=');
    if (equals == std::string_view::npos) continue;
    const std::string name = ascii_lower(trim(pieces[i].substr(0, equals)));
    const std::string text = unquote(trim(pieces[i].substr(equals + 1)));
    if (name.ends_with('*')) {
      const std::string_view base = std::string_view(name).substr(0, name.size() - 1);
      if (auto section = split_param_section(base))
        sections[section->first][section->second] = Section{text, true};
      else
        extended[std::string(base)] = decode_rfc2231_value(text);
    } else if (auto section = split_param_section(name)) {
      sections[section->first][section->second] = Section{text, false};
    } else {
      result.params[name] = decode_header_value(text);
    }
  }
  // The inner map yields sections by number, whatever order they arrived in. They are joined
  // before decoding because the charset prefix stands only at the start: "utf-8''%E2%82%AC" and
  // ".txt" together give "€.txt".
  for (const auto& [base, numbered] : sections) {
    std::string joined;
    bool encoded = false;
    for (const auto& [number, section] : numbered) {
      joined += section.value;
      encoded = encoded || section.encoded;
    }
    result.params[base] = encoded ? decode_rfc2231_value(joined) : decode_header_value(joined);
  }
  // Written last so that an extended value replaces a plain or sectioned one of the same name.
  for (auto& [name, text] : extended)
    result.params[name] = std::move(text);
  return result;
}

std::pair<Headers, std::string> split_mail_headers(std::string_view text) {
  std::string_view block;
  std::string_view body;
  // A leading line end means an empty header block, as in a part whose delimiter is followed by a
  // blank line. Otherwise the first blank line divides the text; without one, a colon in the first
  // line decides whether everything is headers or body.
  if (text.starts_with('\n')) {
    body = text.substr(1);
  } else if (const size_t blank = text.find("\n\n"); blank != std::string_view::npos) {
    block = text.substr(0, blank);
    body = text.substr(blank + 2);
  } else {
    std::string_view first = text.substr(0, text.find('\n'));
    if (first.ends_with('\r')) first.remove_suffix(1);
    if (first.find(':') != std::string_view::npos)
      block = text;
    else
      body = text;
  }
  Headers headers;
  for (const std::string_view line : split_on(block, '\n')) {
    if (line.empty()) continue;
    if (line.front() == ' ' || line.front() == '\t') {
      // A continuation line with no header before it has nothing to extend and is dropped.
      if (headers.empty()) continue;
      std::string& value = headers.back().second;
      if (!value.empty()) value.push_back(' ');
      value += trim(line);
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    headers.emplace_back(ascii_lower(trim(line.substr(0, colon))),
                         std::string(trim(line.substr(colon + 1))));
  }
  return {std::move(headers), std::string(body)};
}

void parse_multipart_mail(const Headers& headers, std::string_view body, int depth,
                          std::vector<MailPart>& parts) {
  const std::string* content_type = first_header(headers, "content-type");
  HeaderParams type = parse_header_params(content_type ? *content_type : "text/plain");
  // A Content-Type that is present but has no main value gets the same default as a missing one.
  if (type.value.empty()) type.value = "text/plain";

  const auto boundary = type.params.find("boundary");
  if (depth < kMaxDepth && type.value.starts_with("multipart/") && boundary != type.params.end() &&
      !boundary->second.empty()) {
    const std::string delimiter = "--" + boundary->second;
    const std::string closing = delimiter + "--";
    std::optional<size_t> open;  // where the open part starts
    auto close_part = [&](std::string_view part) {
      auto [part_headers, part_body] = split_mail_headers(part);
      parse_multipart_mail(part_headers, part_body, depth + 1, parts);
    };
    size_t line_start = 0;
    bool closed = false;
    while (line_start < body.size()) {
      const size_t newline = body.find('\n', line_start);
      const size_t line_end = newline == std::string_view::npos ? body.size() : newline;
      // Trailing blanks are ignored, but otherwise the whole line must equal the delimiter, case
      // included. Boundary "b1" therefore doesn't match a line "--b10".
      const std::string_view line = trim_blanks_end(body.substr(line_start, line_end - line_start));
      const bool is_closing = line == closing;
      if (is_closing || line == delimiter) {
        if (open) {
          // The line end before a delimiter belongs to the delimiter, not to the part. When two
          // delimiters follow each other, `line_start` equals `*open`; using `*open` then gives an
          // empty part and not a negative length.
          const size_t end = line_start > *open ? line_start - 1 : *open;
          close_part(body.substr(*open, end - *open));
        }
        if (is_closing) {
          closed = true;
          // Nothing after the closing delimiter is read, so the epilogue is left out just like the
          // preamble.
          open.reset();
          break;
        }
        open = newline == std::string_view::npos ? body.size() : newline + 1;
      }
      if (newline == std::string_view::npos) break;
      line_start = newline + 1;
    }
    // A container cut off before its closing delimiter still yields its last part, unless nothing
    // follows the delimiter.
    if (!closed && open && *open < body.size()) close_part(body.substr(*open));
    return;
  }

  MailPart part;
  part.media_type = type.value;
  const std::string* encoding_header = first_header(headers, "content-transfer-encoding");
  const std::string encoding = encoding_header ? ascii_lower(trim(*encoding_header)) : "";
  std::string content;
  if (encoding == "base64")
    content = decode_base64_lenient(body);
  else if (encoding == "quoted-printable")
    content = decode_quoted_printable(body);
  else
    content = std::string(body);

  std::optional<std::string> file_name;
  std::string disposition;
  if (const std::string* header = first_header(headers, "content-disposition")) {
    HeaderParams params = parse_header_params(*header);
    disposition = params.value;
    if (auto it = params.params.find("filename"); it != params.params.end()) file_name = it->second;
  }
  // The Content-Type name counts only when the disposition has no filename. Having either, even an
  // empty one, makes the part an attachment, text types included.
  if (!file_name)
    if (auto it = type.params.find("name"); it != type.params.end()) file_name = it->second;

  if (file_name) {
    part.file_name = *file_name;
  } else if (disposition == "attachment") {
    part.file_name = "unnamed";
  } else if (part.media_type.starts_with("text/")) {
    part.is_text = true;
    const auto charset = type.params.find("charset");
    // Line ends are normalised again because base64 or quoted-printable can bring in CRLF that the
    // first pass could not see. Attachments skip this, so their digest covers the decoded bytes as
    // they are.
    content = crlf_to_lf(
        decode_charset(content, charset == type.params.end() ? "utf-8" : charset->second));
  } else {
    part.file_name = "unnamed";
  }
  part.content = std::move(content);
  parts.push_back(std::move(part));
}

std::string parse_mail(std::string_view message) {
  // This also touches attachments sent without a transfer encoding: their size and digest are
  // taken after CRLF has become LF.
  const std::string text = crlf_to_lf(message);
  const auto [headers, body] = split_mail_headers(text);
  std::string out;
  for (const HeaderLine& row : kRenderedHeaders) {
    std::vector<std::string> values;
    for (const auto& [name, value] : headers) {
      if (name != row.key) continue;
      std::string decoded = decode_header_value(value);
      // Values that decode to nothing are left out, so a header with only such values gets no
      // line.
      if (!decoded.empty()) values.push_back(std::move(decoded));
    }
    if (!values.empty()) out += fmt::format("{}: {}\n", row.display, join(values, ", "));
  }
  std::vector<MailPart> parts;
  parse_multipart_mail(headers, body, 0, parts);
  for (const MailPart& part : parts) {
    if (part.is_text) {
      out += fmt::format("part {}\n", part.media_type);
      std::string_view content = part.content;
      // All trailing line ends are removed and one is put back, so their number doesn't change the
      // summary. An empty text part shows only its "part" line.
      while (content.ends_with('\n'))
        content.remove_suffix(1);
      if (!content.empty()) {
        out += content;
        out.push_back('\n');
      }
    } else {
      out += fmt::format("attachment {} ({}, {}, sha256:{})\n", part.file_name, part.media_type,
                         size_text(part.content.size()), sha256_hex(part.content));
    }
  }
  return out;
}

}  // namespace zelvane::mime
