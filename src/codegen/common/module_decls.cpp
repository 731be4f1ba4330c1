/*
 * Finds `mod name;` items by running a regex over a copy of the Rust text whose comments are
 * blanked, then cuts the reported text out of the untouched source. The two texts share byte
 * offsets, so the blanked copy must keep the exact length of the source. Merging lists the
 * declarations of both texts, filters those of the existing one and inserts the rest as lines into
 * the generated text. The same listing, applied to one line at a time, picks the insertion point.
 */
#include "codegen/common/module_decls.h"

#include <algorithm>

#include "base/regex.h"
#include "base/text.h"

namespace zelvane::codegen {
namespace {

/// A copy of `source` of the same length in bytes in which comments (line comments and nested
/// block comments, markers included) are spaces; line feeds stay.
std::string blank_comments(std::string_view source) {
  std::string out(source);
  size_t depth = 0;
  bool line_comment = false;
  for (size_t k = 0; k < out.size(); ++k) {
    char c = source[k];
    // Past the last byte `next` is '\0', so a two-byte marker matches only when `k + 1` is in
    // range, which keeps the writes to `out[k + 1]` inside the string.
    char next = k + 1 < source.size() ? source[k + 1] : '\0';
    if (line_comment) {
      if (c == '\n') {
        line_comment = false;
      } else {
        out[k] = ' ';
      }
    } else if (depth > 0) {
      if (c == '/' && next == '*') {
        ++depth;
        out[k] = out[k + 1] = ' ';
        ++k;
      } else if (c == '*' && next == '/') {
        --depth;
        out[k] = out[k + 1] = ' ';
        ++k;
      } else if (c != '\n') {
        out[k] = ' ';
      }
    } else if (c == '/' && next == '/') {
      line_comment = true;
      out[k] = ' ';
    } else if (c == '/' && next == '*') {
      depth = 1;
      out[k] = out[k + 1] = ' ';
      ++k;
    }
  }
  return out;
}

/// Where the outer attributes directly before `start` begin (`start` itself when there are none).
size_t attributes_start(std::string_view blanked, size_t start) {
  // Each round steps over one attribute and moves `start` to its `#`, so stacked attributes are
  // all taken. An inner attribute such as `#![allow(x)]` ends the walk, because the text before
  // its `[` ends with `!`.
  while (true) {
    std::string_view before = trim_end(blanked.substr(0, start));
    if (!before.ends_with(']')) return start;
    // The backward scan meets the closing `]` first, so the unsigned count is at least 1 before a
    // `[` lowers it.
    size_t nesting = 0;
    size_t open = std::string_view::npos;
    for (size_t k = before.size(); k-- > 0;) {
      if (before[k] == ']') ++nesting;
      if (before[k] == '[' && --nesting == 0) {
        open = k;
        break;
      }
    }
    if (open == std::string_view::npos) return start;
    std::string_view head = trim_end(before.substr(0, open));
    if (!head.ends_with('#')) return start;
    start = head.size() - 1;
  }
}

bool only_whitespace(std::string_view text) {
  return trim(text).empty();
}

bool holds_declaration(std::string_view line) {
  return !list_module_declarations(line).empty();
}

bool begins_function(std::string_view line) {
  std::string_view text = trim_start(line);
  return text.starts_with("pub fn ") || text.starts_with("pub async fn ") ||
         text.starts_with("fn ") || text.starts_with("async fn ");
}

}  // namespace

std::vector<ModuleDecl> list_module_declarations(std::string_view source) {
  // The `r#` stays outside the capture, so `mod r#type;` and `mod type;` compare as the same name.
  // The required `;` leaves out inline modules with a body.
  static const Regex kDeclaration(
      R"(\b(?:pub(?:\s*\([^)]*\))?\s+)?mod\s+(?:r#)?([A-Za-z_][A-Za-z0-9_]*)\s*;)");
  std::string blanked = blank_comments(source);
  std::vector<ModuleDecl> out;
  for (const Captures& found : kDeclaration.captures_all(blanked)) {
    std::optional<RegexMatch> whole = found.get(0);
    if (!whole) continue;
    size_t start = attributes_start(blanked, whole->start);
    // Measured from the first attribute, not from `mod`, so `#[cfg(test)] mod t;` on one line
    // still counts as beginning its line.
    size_t line_start = blanked.rfind('\n', start == 0 ? 0 : start - 1);
    line_start = line_start == std::string::npos || start == 0 ? 0 : line_start + 1;
    if (!only_whitespace(std::string_view(blanked).substr(line_start, start - line_start))) {
      continue;
    }
    size_t line_end = blanked.find('\n', whole->end);
    if (line_end == std::string::npos) line_end = blanked.size();
    std::string text(source.substr(start, whole->end - start));
    // The blanked copy decides whether only a comment follows, and the source supplies its text.
    // For `mod a; mod b;` the rest is code, so the text stops at `mod a;`.
    if (only_whitespace(std::string_view(blanked).substr(whole->end, line_end - whole->end))) {
      std::string_view rest = source.substr(whole->end, line_end - whole->end);
      if (rest.ends_with('\r')) rest.remove_suffix(1);
      text += rest;
    }
    out.push_back({std::string(found.text(1)), std::move(text)});
  }
  return out;
}

std::string merge_module_declarations(std::string_view generated, std::string_view existing,
                                      std::span<const std::string> decided) {
  std::vector<ModuleDecl> ours = list_module_declarations(generated);
  std::vector<std::string> taken_names;
  std::vector<std::string> taken;
  auto named = [](const auto& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [&](const auto& n) { return n == name; });
  };
  for (ModuleDecl& decl : list_module_declarations(existing)) {
    bool generated_has = std::any_of(ours.begin(), ours.end(),
                                     [&](const ModuleDecl& d) { return d.name == decl.name; });
    // Of several declarations of one name in `existing`, the first is kept with its attributes and
    // comment.
    if (named(decided, decl.name) || generated_has || named(taken_names, decl.name)) continue;
    taken_names.push_back(decl.name);
    taken.push_back(std::move(decl.text));
  }
  // This early return keeps carriage returns and a missing final line feed; past it the text is
  // rebuilt with "\n" endings.
  if (taken.empty()) return std::string(generated);

  std::vector<std::string> lines;
  for (std::string_view piece : split_on(generated, '\n')) {
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    lines.emplace_back(piece);
  }
  if (!lines.empty() && lines.back().empty() && generated.ends_with('\n')) lines.pop_back();

  size_t at = lines.size();
  bool blank_after = false;
  auto last_decl = std::find_if(lines.rbegin(), lines.rend(),
                                [](const std::string& line) { return holds_declaration(line); });
  if (last_decl != lines.rend()) {
    at = static_cast<size_t>(lines.rend() - last_decl);
  } else if (auto first_fn = std::find_if(lines.begin(), lines.end(), begins_function);
             first_fn != lines.end()) {
    at = static_cast<size_t>(first_fn - lines.begin());
    blank_after = true;
  }
  // The empty string becomes a blank line between the inserted items and the function.
  if (blank_after) taken.emplace_back();
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), taken.begin(), taken.end());
  return join(lines, "\n") + "\n";
}

}  // namespace zelvane::codegen
