/*
 * Turns source-language and crate names into the identifiers, environment variable names and file
 * paths of generated code. Rust identifiers are built character by character and checked against
 * keyword lists last, since lowering can create a keyword. Switch variables are derived from the
 * module identifier, and the C# names from the crate identifier, so a change to either base
 * function changes the names built on it. All functions are pure and hold no shared state.
 */
#include "codegen/common/naming.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"

namespace zelvane::codegen {
namespace {

// Words that `r#` cannot escape; they take a trailing "_" instead.
constexpr std::array<std::string_view, 5> kPathKeywords = {"_", "self", "Self", "super", "crate"};

constexpr std::array<std::string_view, 48> kRawKeywords = {
    "as",       "break", "const",    "continue", "else",    "enum",   "extern", "false",
    "fn",       "for",   "if",       "impl",     "in",      "let",    "loop",   "match",
    "mod",      "move",  "mut",      "pub",      "ref",     "return", "static", "struct",
    "trait",    "true",  "type",     "unsafe",   "use",     "where",  "while",  "async",
    "await",    "dyn",   "abstract", "become",   "box",     "do",     "final",  "macro",
    "override", "priv",  "typeof",   "unsized",  "virtual", "yield",  "try",    "gen"};

// Compared with lowered ASCII output, so `Self` needs no entry. Words absent here but present in
// the raw list, such as `yield`, pass through without a prefix.
constexpr std::array<std::string_view, 39> kModuleKeywords = {
    "as",     "break", "const",  "continue", "crate",  "else",   "enum",  "extern", "false", "fn",
    "for",    "if",    "impl",   "in",       "let",    "loop",   "match", "mod",    "move",  "mut",
    "pub",    "ref",   "return", "self",     "static", "struct", "super", "trait",  "true",  "type",
    "unsafe", "use",   "where",  "while",    "async",  "await",  "dyn",   "gen",    "try"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool is_upper_letter(char32_t c) {
  // U+00C0 is the first upper-case letter beyond ASCII, so the bound spares lower code points the
  // table lookup.
  return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && is_uppercase(c));
}

bool is_lower_letter(char32_t c) {
  return (c >= U'a' && c <= U'z') ||
         (c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE));
}

bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

}  // namespace

std::string escape_rust_ident(std::string_view word) {
  if (listed(kPathKeywords, word)) return std::string(word) + "_";
  if (listed(kRawKeywords, word)) return "r#" + std::string(word);
  return std::string(word);
}

std::string snake_case_ident(std::string_view name) {
  // Replaced as a pair so that "fs::readFile" gives one underscore; character by character the two
  // colons would give two.
  const std::string text = replace_all(name, "::", "_");
  std::vector<Utf8Char> chars;
  for (const Utf8Char c : Utf8Chars(text))
    chars.push_back(c);

  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i].code_point;
    const std::string_view bytes = std::string_view(text).substr(chars[i].offset, chars[i].length);
    if (is_upper_letter(c)) {
      if (i > 0) {
        const char32_t before = chars[i - 1].code_point;
        const bool after_lower = i + 1 < chars.size() && is_lower_letter(chars[i + 1].code_point);
        // An underscore opens a new word after a lower-case letter or digit, or at the last
        // capital of a run when a lower-case letter follows. In "XMLParser" the `P` follows `L`
        // and precedes `a`, giving "xml_parser"; in "parseJSON" only the `J` gets one.
        if (is_lower_letter(before) || is_ascii_digit(before) ||
            (is_upper_letter(before) && after_lower)) {
          out += '_';
        }
      }
      // Each character is lowered on its own, without its neighbours, and the result may be longer
      // than one character.
      out += to_lower(bytes);
    } else if ((c >= U'a' && c <= U'z') || is_ascii_digit(c) || (c >= 0xAA && is_alphabetic(c)) ||
               (c >= 0xB2 && is_numeric(c))) {
      out += bytes;
    } else {
      out += '_';
    }
  }
  // Escaping must follow the lowering: "Type" is no keyword, but "type" is and becomes "r#type".
  return escape_rust_ident(out);
}

std::string rust_module_ident(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const Utf8Char c : Utf8Chars(name)) {
    const char32_t ch = c.code_point;
    if (ch >= U'A' && ch <= U'Z') {
      out += static_cast<char>(ch - U'A' + 'a');
    } else if ((ch >= U'a' && ch <= U'z') || is_ascii_digit(ch)) {
      out += static_cast<char>(ch);
    } else {
      out += '_';
    }
  }
  // A prefix is used instead of `r#`, so the result is also a plain word for file and variable
  // names.
  if (out.empty() || is_ascii_digit(static_cast<unsigned char>(out[0])) ||
      listed(kModuleKeywords, out)) {
    return "unit_" + out;
  }
  return out;
}

std::string unit_switch_var(std::string_view name) {
  // The suffix must go before the mapping, which would turn its dot into an underscore.
  if (name.ends_with(".rs")) name.remove_suffix(3);
  const std::string ident = rust_module_ident(name);
  std::string_view rest = ident;
  // Drops the prefix that `rust_module_ident` may have added, and any the name itself had: "2d"
  // becomes "unit_2d", then "2d" again. "unit_x" and "x" therefore share one variable.
  while (rest.starts_with("unit_"))
    rest.remove_prefix(5);
  std::string var = "ZELVANE_UNIT_";
  for (const char c : rest)
    var += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return var;
}

std::string unit_switch_variable(std::string_view crate_name) {
  if (crate_name.ends_with("-rs")) crate_name.remove_suffix(3);
  return unit_switch_var(crate_name);
}

std::string pascal_case_join(std::span<const std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) {
    if (part.empty()) continue;
    // The lower bound of 1 makes sure at least one byte is taken from a non-empty part.
    const size_t first = std::max<size_t>(decode_utf8(part, 0).length, 1);
    out += to_upper(part.substr(0, first));
    out += part.substr(first);
  }
  return out;
}

std::string csharp_native_class(const model::Manifest& manifest) {
  const std::string ident = crate_ident(manifest);
  // The parts are views into `ident`, which must outlive the join.
  const std::vector<std::string_view> parts = split_on(ident, '_');
  return pascal_case_join(parts) + "Native";
}

std::string csharp_wrapper_path(const model::Manifest& manifest) {
  const std::string native = csharp_native_class(manifest);
  std::string_view name = native;
  // Strips every trailing "Native", including one from the crate name: "lib-native" gives
  // "LibNativeNative" and then "Lib".
  while (name.ends_with("Native"))
    name.remove_suffix(6);
  return "cs/" + std::string(name) + ".cs";
}

std::string crate_ident(const model::Manifest& manifest) {
  // Works on a copy, as the manifest is const; case is left alone and keywords are not escaped.
  std::string ident = manifest.crate_name;
  std::replace(ident.begin(), ident.end(), '-', '_');
  return ident;
}

std::string php_wrapper_path(const model::Manifest& manifest) {
  return "php/" + crate_ident(manifest) + ".php";
}

}  // namespace zelvane::codegen
