/*
 * Reads Rust source as plain text, without a parser, to find a port's files, marker comments and
 * function calls. A masking pass walks the text once, drops comments, empties literals and notes
 * marker lines as it meets them; test items are then blanked in the result. The call graph needs
 * text masked this way, because it finds bodies by counting brackets and braces, and one inside a
 * string or comment would upset the count. The offsets it returns are positions in the masked
 * text, not in the source file.
 */
#include "recording/port_markers.h"

#include <algorithm>
#include <system_error>

#include "base/path_text.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"

namespace zelvane::recording {
namespace {

namespace fs = std::filesystem;

// Support files the bridge generates; they are not the port's own code.
constexpr std::string_view kSupportFiles[] = {
    "src/port/pinned.rs", "src/js.rs",     "src/lib.rs",    "src/wire.rs",   "src/pynum.rs",
    "src/utf16.rs",       "src/pinned.rs", "src/pyconv.rs", "src/rbconv.rs",
};

// Bytes with the high bit set count too, so every byte of a multi-byte UTF-8 letter is part of a
// word.
bool is_ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         (static_cast<unsigned char>(c) & 0x80) != 0;
}

// Whether the comment text after a marker gives a reason: three letters or digits at least.
bool has_reason(std::string_view after) {
  // The letters need not be adjacent: " a-b 1" reaches 3 and passes, while " ok." stops at 2.
  size_t count = 0;
  for (const Utf8Char c : Utf8Chars(after)) {
    if (is_alphanumeric(c.code_point) && ++count >= 3) return true;
  }
  return false;
}

void note_markers(std::string_view comment, std::uint32_t line, PortMarkers& out) {
  // Each marker is looked up on its own, so one comment can enter its line in a set for both. Only
  // the first occurrence of a marker counts.
  const auto note = [&](std::string_view marker, std::set<std::uint32_t>& with,
                        std::set<std::uint32_t>& bare) {
    const size_t at = comment.find(marker);
    if (at == std::string_view::npos) return;
    (has_reason(comment.substr(at + marker.size())) ? with : bare).insert(line);
  };
  note("recorded-literal:", out.literal_with_reason, out.literal_bare);
  note("INFALLIBLE:", out.infallible_with_reason, out.infallible_bare);
}

// The length of a raw string's opening (r"…", r#"…"#, br"…") at `i`, with its hash count;
// 0 when none starts there.
size_t raw_string_open(std::string_view text, size_t i, size_t& hashes) {
  size_t j = i;
  if (j < text.size() && text[j] == 'b') ++j;
  if (j >= text.size() || text[j] != 'r') return 0;
  ++j;
  hashes = 0;
  while (j < text.size() && text[j] == '#') {
    ++hashes;
    ++j;
  }
  // A raw identifier such as r#type ends here with 0, as no quote follows its hashes. For br##"
  // the result is 5.
  if (j >= text.size() || text[j] != '"') return 0;
  return j + 1 - i;
}

// Copies the line breaks of text[from, to) to `out`, so that line numbers stay.
void keep_breaks(std::string_view text, size_t from, size_t to, std::string& out) {
  for (size_t k = from; k < to && k < text.size(); ++k) {
    if (text[k] == '\n') out += '\n';
  }
}

// Removes comments and empties string and character literals; records the marker lines.
std::string mask_literals(std::string_view text, PortMarkers& markers) {
  std::string out;
  out.reserve(text.size());
  std::uint32_t line = 1;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Keeps an r or b that ends a longer word from being taken as a literal's prefix.
    const bool word_before = i > 0 && is_ident_byte(text[i - 1]);
    if (c == '\n') {
      out += c;
      ++line;
      ++i;
    } else if (text.substr(i).starts_with("//")) {
      size_t end = text.find('\n', i);
      if (end == std::string_view::npos) end = text.size();
      note_markers(text.substr(i + 2, end - i - 2), line, markers);
      // Stops on the line break itself, so that the next turn copies it and advances `line`.
      i = end;
    } else if (text.substr(i).starts_with("/*")) {
      // Rust block comments nest.
      size_t depth = 1;
      size_t k = i + 2;
      while (k < text.size() && depth > 0) {
        if (text.substr(k).starts_with("/*")) {
          ++depth;
          k += 2;
        } else if (text.substr(k).starts_with("*/")) {
          --depth;
          k += 2;
        } else {
          if (text[k] == '\n') ++line;
          ++k;
        }
      }
      keep_breaks(text, i, k, out);
      // The space keeps the words on either side of the comment from joining into one.
      out += ' ';
      i = k;
    } else if (size_t hashes = 0, open = word_before ? 0 : raw_string_open(text, i, hashes);
               open > 0) {
      // The closing quote needs as many hashes as the opening: with two, a "# inside the string
      // does not end it. An unclosed string runs to the end of the text.
      const std::string close = "\"" + std::string(hashes, '#');
      size_t end = text.find(close, i + open);
      end = end == std::string_view::npos ? text.size() : end + close.size();
      out += "\"\"";
      keep_breaks(text, i, end, out);
      line += static_cast<std::uint32_t>(std::count(text.begin() + i, text.begin() + end, '\n'));
      i = end;
    } else if (c == '"' || (c == 'b' && !word_before && text.substr(i).starts_with("b\""))) {
      size_t k = i + (c == 'b' ? 2 : 1);
      while (k < text.size() && text[k] != '"')
        k += text[k] == '\\' ? 2 : 1;
      // A backslash skips two bytes, so one at the very end can carry k past the text; the minimum
      // brings it back.
      const size_t end = std::min(k + 1, text.size());
      out += "\"\"";
      keep_breaks(text, i, end, out);
      line += static_cast<std::uint32_t>(std::count(text.begin() + i, text.begin() + end, '\n'));
      i = end;
    } else if (c == '\'') {
      // A character literal ('a', '\n', '\u{1F600}'); otherwise a lifetime, kept as it is.
      size_t k = i + 1;
      if (k < text.size() && text[k] == '\\') {
        // Steps over the backslash and the escaped byte, so the quote in '\'' is not taken as the
        // closing one.
        k += 2;
        while (k < text.size() && text[k] != '\'' && text[k] != '\n')
          ++k;
      } else if (k < text.size()) {
        k += std::max<size_t>(1, utf8_sequence_length(text.substr(k)));
      }
      // In <'a> the byte after the letter is > and not a quote, so only the apostrophe is copied
      // and the name follows as ordinary text. A literal '{' becomes ' ' and cannot upset brace
      // counting.
      if (k < text.size() && text[k] == '\'') {
        out += "' '";
        i = k + 1;
      } else {
        out += c;
        ++i;
      }
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Blanks the items under `#[test]` and `#[cfg(test)]`: the attribute and the item up to its
// closing brace (or its `;`), line breaks kept.
void blank_test_items(std::string& masked) {
  static const Regex attribute(R"(#\s*\[\s*(?:test|cfg\s*\(\s*test\s*\))\s*\])");
  size_t from = 0;
  while (const std::optional<RegexMatch> m = attribute.find(masked, from)) {
    size_t k = m->end;
    long depth = 0;
    bool opened = false;
    for (; k < masked.size(); ++k) {
      const char c = masked[k];
      if (c == '{') {
        ++depth;
        opened = true;
      } else if (c == '}') {
        if (--depth <= 0 && opened) {
          ++k;
          break;
        }
      } else if (c == ';' && !opened) {
        // An item that ends before any brace opens, such as `mod tests;`, has no body to skip.
        ++k;
        break;
      }
    }
    // Overwriting in place keeps the length, so k and the match's offsets stay valid for the next
    // search.
    for (size_t j = m->start; j < k && j < masked.size(); ++j) {
      if (masked[j] != '\n') masked[j] = ' ';
    }
    from = std::max(k, m->end);
  }
}

}  // namespace

std::vector<fs::path> port_source_files(const fs::path& crate_dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  const fs::path src = crate_dir / "src";
  fs::recursive_directory_iterator it(src, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A separate error code: a failed type check skips one entry, while an error in `ec` ends the
    // walk with the files found so far. A missing src folder gives an empty list.
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || it->path().extension() != ".rs") continue;
    const std::string relative = path_utf8(it->path().lexically_relative(crate_dir));
    if (std::find(std::begin(kSupportFiles), std::end(kSupportFiles), relative) !=
        std::end(kSupportFiles)) {
      continue;
    }
    files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

PortMarkers scan_port_markers(std::string_view text, bool skip_tests) {
  PortMarkers markers;
  // Masking comes first so that an attribute quoted in a comment or string blanks nothing. Marker
  // lines inside test items are already noted by then and stay in the sets.
  markers.masked = mask_literals(text, markers);
  if (skip_tests) blank_test_items(markers.masked);
  return markers;
}

std::vector<PortFnSpan> port_call_graph(std::string_view masked) {
  static const Regex definition(R"(\bfn\s+([A-Za-z_]\w*))");
  // Matches by bare name: a::b( and x.b( both give b, and so does b::<T>(. Keywords before a
  // parenthesis, as in `if (`, match too, but a macro call does not because of its exclamation
  // mark.
  static const Regex call(R"(\b([A-Za-z_]\w*)\s*(?:::\s*<[^>]*>\s*)?\()");
  std::vector<PortFnSpan> spans;
  for (const Captures& def : definition.captures_all(masked)) {
    size_t k = def.get(0)->end;
    long brackets = 0;
    bool declaration = false;
    for (; k < masked.size(); ++k) {
      const char c = masked[k];
      if (c == '(' || c == '[') {
        ++brackets;
      } else if (c == ')' || c == ']') {
        --brackets;
      } else if (c == '{' && brackets <= 0) {
        break;
      } else if (c == ';' && brackets <= 0) {
        declaration = true;
        break;
      }
    }
    if (declaration || k >= masked.size()) continue;
    PortFnSpan span;
    span.name = std::string(def.text(1));
    span.open = k;
    span.close = masked.size();
    long depth = 0;
    for (size_t j = k; j < masked.size(); ++j) {
      if (masked[j] == '{') {
        ++depth;
      } else if (masked[j] == '}' && --depth == 0) {
        span.close = j;
        break;
      }
    }
    // A function nested in this body gets a span of its own, yet its name and its calls are also
    // collected here.
    const std::string_view body = masked.substr(span.open, span.close - span.open);
    for (const Captures& called : call.captures_all(body))
      span.calls.emplace(called.text(1));
    spans.push_back(std::move(span));
  }
  return spans;
}

}  // namespace zelvane::recording
