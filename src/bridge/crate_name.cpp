/*
 * Turns unit file stems into crate names and refuses names that cannot serve as one. The check
 * runs from the character set to Rust keywords to Windows device names, and the first rule broken
 * is the one reported. The name builder does not call the check. It lowercases the stem, puts `-`
 * for everything but ASCII letters and digits, and adds `-rs`, so its result matches no keyword or
 * device name.
 */
#include "bridge/crate_name.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"

namespace zelvane::bridge {
namespace {

// The search is linear, so order is free, but the size must follow the list: a longer list does
// not compile.
constexpr std::array<std::string_view, 52> kRustKeywords = {
    "as",       "async",  "await",  "break",    "const",   "continue", "crate", "dyn",   "else",
    "enum",     "extern", "false",  "fn",       "for",     "gen",      "if",    "impl",  "in",
    "let",      "loop",   "match",  "mod",      "move",    "mut",      "pub",   "ref",   "return",
    "self",     "Self",   "static", "struct",   "super",   "trait",    "true",  "type",  "unsafe",
    "use",      "where",  "while",  "abstract", "become",  "box",      "do",    "final", "macro",
    "override", "priv",   "try",    "typeof",   "unsized", "virtual",  "yield",
};

// Expects lowercase input and compares the whole name: "com1" matches, "com0" and "con-rs" do not.
bool is_windows_device_name(std::string_view lowered) {
  if (lowered == "con" || lowered == "prn" || lowered == "aux" || lowered == "nul") return true;
  return lowered.size() == 4 && (lowered.starts_with("com") || lowered.starts_with("lpt")) &&
         lowered[3] >= '1' && lowered[3] <= '9';
}

}  // namespace

void check_crate_name(std::string_view name) {
  auto valid_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  };
  // The emptiness test must come first, as it guards `name[0]`.
  bool starts_right = !name.empty() && ((name[0] >= 'a' && name[0] <= 'z') ||
                                        (name[0] >= 'A' && name[0] <= 'Z') || name[0] == '_');
  if (!starts_right || !std::all_of(name.begin(), name.end(), valid_char)) {
    bail(
        "invalid crate name `{}`: must be non-empty, start with an ASCII letter or `_`, and use "
        "only ASCII letters, digits, `-` and `_`",
        name);
  }
  // Keywords are matched in identifier form and by exact case: "self-" becomes "self_" and passes.
  std::string ident(name);
  std::replace(ident.begin(), ident.end(), '-', '_');
  if (ident == "_" ||
      std::find(kRustKeywords.begin(), kRustKeywords.end(), ident) != kRustKeywords.end())
    bail("invalid crate name `{}`: `{}` is a reserved Rust keyword", name, ident);
  if (is_windows_device_name(ascii_lower(name)))
    bail("invalid crate name `{}`: `{}` is a reserved filename on Windows", name, name);
}

std::string crate_name_for_unit(std::string_view stem) {
  std::string slug;
  for (std::size_t i = 0; i < stem.size();) {
    unsigned char c = static_cast<unsigned char>(stem[i]);
    // The floor of 1 keeps the loop advancing even if the length comes back as 0.
    if (c >= 0x80) {
      // One "-" per character, whatever its length.
      std::size_t length = std::max<std::size_t>(1, utf8_sequence_length(stem.substr(i)));
      slug += '-';
      i += length;
      continue;
    }
    if (c >= 'A' && c <= 'Z') {
      slug += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += static_cast<char>(c);
    } else {
      slug += '-';
    }
    ++i;
  }
  // Trimming leaves a letter or digit in front, or nothing: "___" becomes "---", then empty, so
  // "unit-rs". Inner runs stay: "a__b" gives "a--b-rs".
  std::string_view trimmed = trim_chars(slug, "-");
  if (trimmed.empty()) return "unit-rs";
  if (trimmed[0] >= '0' && trimmed[0] <= '9') return fmt::format("unit-{}-rs", trimmed);
  return fmt::format("{}-rs", trimmed);
}

}  // namespace zelvane::bridge
