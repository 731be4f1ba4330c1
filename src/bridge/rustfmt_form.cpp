#include "bridge/rustfmt_form.h"

#include <cctype>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace zelvane::bridge {
namespace {

namespace fs = std::filesystem;

// rustfmt keeps a line whole up to 100 columns, and the items of a call, tuple or attribute
// list on one line up to 60 (70 for attributes); the check stays a few columns inside both.
constexpr size_t kMaxLine = 96;
constexpr size_t kMaxList = 56;

bool ident_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// A cursor over one line; every `take_*` either consumes what it names and returns true, or
// returns false (the caller then gives up on the whole text, so the position does not matter).
struct Cursor {
  std::string_view s;
  size_t at = 0;

  bool done() const { return at == s.size(); }
  bool peek(std::string_view word) const { return s.substr(at).starts_with(word); }
  bool take(std::string_view word) {
    if (!peek(word)) return false;
    at += word.size();
    return true;
  }
  bool take_ident() {
    const size_t start = at;
    if (take("r#")) {
      if (at < s.size() && !ident_start(s[at])) return false;
    }
    if (at >= s.size() || !ident_start(s[at])) return false;
    while (at < s.size() && ident_char(s[at]))
      ++at;
    return at > start;
  }
  bool take_path() {
    if (!take_ident()) return false;
    // A `::` not followed by a name (as in `a::*`) is left for the caller.
    while (peek("::") && at + 2 < s.size() && ident_start(s[at + 2])) {
      at += 2;
      if (!take_ident()) return false;
    }
    return true;
  }
  bool take_number() {
    const size_t start = at;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])))
      ++at;
    if (at == start) return false;
    if (peek(".") && at + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[at + 1]))) {
      ++at;
      while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])))
        ++at;
    }
    return at == s.size() || !ident_char(s[at]);
  }
  bool take_string() {
    if (!take("\"")) return false;
    while (at < s.size()) {
      const char c = s[at++];
      if (c == '"') return true;
      if (c == '\\') {
        if (at == s.size()) return false;
        ++at;
      }
    }
    return false;
  }
};

bool take_expr(Cursor& c);

// `(item, item, ...)` whose items `item` takes; `single_literal` is set when it holds one string
// literal alone. The text between the parentheses stays within kMaxList unless it is such a
// literal, which rustfmt keeps on the line as long as the line fits.
template <typename Item>
bool take_list(Cursor& c, char open, char close, Item item, size_t* count = nullptr) {
  if (c.at >= c.s.size() || c.s[c.at] != open) return false;
  ++c.at;
  const size_t start = c.at;
  size_t items = 0;
  bool single_literal = false;
  if (c.at < c.s.size() && c.s[c.at] != close) {
    while (true) {
      const size_t item_start = c.at;
      if (!item(c)) return false;
      ++items;
      single_literal = items == 1 && c.s[item_start] == '"' && c.s[c.at - 1] == '"';
      if (!c.take(", ")) break;
    }
  }
  if (c.at >= c.s.size() || c.s[c.at] != close) return false;
  const size_t width = c.at - start;
  ++c.at;
  if (count != nullptr) *count = items;
  return width <= kMaxList || (items == 1 && single_literal);
}

// A call's arguments, a tuple, a macro's arguments: expressions separated by ", ".
bool take_args(Cursor& c, size_t* count = nullptr) {
  return take_list(c, '(', ')', take_expr, count);
}

// A primary expression: a literal, a closure with an expression body, a tuple of two or more,
// or a path, possibly called (as a function or as a `name!(...)` macro).
bool take_primary(Cursor& c) {
  if (c.peek("\"")) return c.take_string();
  if (c.at < c.s.size() && std::isdigit(static_cast<unsigned char>(c.s[c.at])))
    return c.take_number();
  if (c.take("|")) {
    if (!c.take_ident()) return false;
    while (c.take(", "))
      if (!c.take_ident()) return false;
    return c.take("| ") && take_expr(c);
  }
  if (c.peek("(")) {
    size_t count = 0;
    return take_args(c, &count) && count >= 2;
  }
  if (!c.take_path()) return false;
  if (c.take("!")) return c.peek("(") && take_args(c);
  if (c.peek("(")) return take_args(c);
  return true;
}

// An expression: `&`, `&mut ` before it, then a primary and its `?`, fields and method calls.
// One method call keeps to the line; a chain of two or more stays within kMaxList as a whole.
bool take_expr(Cursor& c) {
  if (c.take("&")) {
    c.take("mut ");
    return take_expr(c);
  }
  const size_t start = c.at;
  if (!take_primary(c)) return false;
  size_t calls = 0;
  while (true) {
    if (c.take("?")) continue;
    if (c.take(".")) {
      if (!c.take_ident()) return false;
      if (c.peek("(")) {
        if (!take_args(c)) return false;
        ++calls;
      }
      continue;
    }
    break;
  }
  return calls < 2 || c.at - start <= kMaxList;
}

// A type: a path with generic arguments, a reference, a slice, the unit type or a tuple.
bool take_type(Cursor& c) {
  if (c.take("&")) {
    c.take("mut ");
    return take_type(c);
  }
  if (c.take("()")) return true;
  if (c.peek("(")) {
    size_t count = 0;
    return take_list(c, '(', ')', take_type, &count) && count >= 2;
  }
  if (c.take("[")) return take_type(c) && c.take("]");
  if (!c.take_path()) return false;
  if (c.peek("<")) return take_list(c, '<', '>', take_type);
  return true;
}

bool take_param(Cursor& c) {
  c.take("mut ");
  return c.take_ident() && c.take(": ") && take_type(c);
}

// `[pub ][async ]fn name(param: Type, ...)[ -> Type] {`
bool fn_header(Cursor c) {
  if (!c.take("pub(crate) ")) c.take("pub ");
  c.take("async ");
  if (!c.take("fn ") || !c.take_ident()) return false;
  // Parameters fit the line as a whole; rustfmt measures them against the line, not the list.
  if (!c.take("(")) return false;
  if (!c.peek(")")) {
    if (!take_param(c)) return false;
    while (c.take(", "))
      if (!take_param(c)) return false;
  }
  if (!c.take(")")) return false;
  if (c.take(" -> ") && !take_type(c)) return false;
  return c.take(" {") && c.done();
}

// A meta item of an attribute: `path`, `path = literal` or `path(meta, ...)`.
bool take_meta(Cursor& c) {
  if (!c.take_path()) return false;
  if (c.take(" = ")) return c.peek("\"") ? c.take_string() : c.take_number();
  if (c.peek("(")) return take_list(c, '(', ')', take_meta);
  return true;
}

// `#[meta]`, or with `inner` `#![meta]`.
bool attribute(Cursor c, bool inner) {
  if (!c.take(inner ? "#![" : "#[")) return false;
  return take_meta(c) && c.take("]") && c.done();
}

bool use_line(Cursor c) {
  c.take("pub ");
  if (!c.take("use ") || !c.take_path()) return false;
  c.take("::*");
  return c.take(";") && c.done();
}

bool mod_line(Cursor c) {
  if (!c.take("pub(crate) ")) c.take("pub ");
  return c.take("mod ") && c.take_ident() && c.take(";") && c.done();
}

// `let pattern = expr;` or `expr;`; `expr` alone only as a body's last line.
bool statement(Cursor c, bool last) {
  if (c.take("let ")) {
    c.take("mut ");
    if (!c.take_ident() || !c.take(" = ")) return false;
    return take_expr(c) && c.take(";") && c.done();
  }
  if (!take_expr(c)) return false;
  if (c.done()) return last;
  return c.take(";") && c.done();
}

// A `//`, `///` or `//!` comment: the marker, then nothing or a space and the text.
bool comment(std::string_view line) {
  if (!line.starts_with("//")) return false;
  line.remove_prefix(2);
  if (line.starts_with('/') || line.starts_with('!')) line.remove_prefix(1);
  return line.empty() || line.starts_with(' ');
}

enum class Kind { Blank, Comment, Doc, Attribute, Inner, Use, Mod, Open, Statement, Close };

}  // namespace

bool in_rustfmt_form(std::string_view text) {
  if (text.empty() || !text.ends_with('\n') || text.ends_with("\n\n")) return false;
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  size_t depth = 0;
  size_t uses = 0;
  size_t mods = 0;
  Kind previous = Kind::Blank;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.size() > kMaxLine) return false;
    for (const char c : line)
      if (c == '\t' || c == '\r' || c == '\f' || c == '\v') return false;
    if (line.ends_with(' ')) return false;
    if (line.empty()) {
      // Blank lines only between top-level items, one at a time, never after a doc comment
      // or an attribute (which belong to the item below).
      if (i == 0 || depth != 0 || previous == Kind::Blank || previous == Kind::Doc ||
          previous == Kind::Attribute)
        return false;
      previous = Kind::Blank;
      continue;
    }
    size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ')
      ++indent;
    const std::string_view body = line.substr(indent);
    if (body == "}") {
      if (depth == 0 || previous == Kind::Open || indent != 4 * (depth - 1)) return false;
      --depth;
      previous = Kind::Close;
      continue;
    }
    if (indent != 4 * depth) return false;
    Kind kind;
    if (comment(body)) {
      kind = body.starts_with("///") && depth == 0 ? Kind::Doc : Kind::Comment;
    } else if (depth == 0) {
      const Cursor c{body};
      if (attribute(c, false)) {
        kind = Kind::Attribute;
      } else if (attribute(c, true)) {
        kind = Kind::Inner;
      } else if (use_line(c)) {
        kind = Kind::Use;
        // rustfmt sorts neighbouring declarations; one of each cannot be out of order.
        if (++uses > 1) return false;
      } else if (mod_line(c)) {
        kind = Kind::Mod;
        if (++mods > 1) return false;
      } else if (fn_header(c)) {
        kind = Kind::Open;
        ++depth;
      } else {
        return false;
      }
    } else {
      const bool last =
          i + 1 < lines.size() && lines[i + 1] == std::string(4 * (depth - 1), ' ') + "}";
      if (!statement(Cursor{body}, last)) return false;
      kind = Kind::Statement;
    }
    previous = kind;
  }
  return depth == 0 && previous != Kind::Doc && previous != Kind::Attribute;
}

bool rustfmt_settings_apply(const fs::path& dir) {
  const auto has_settings = [](const fs::path& folder) {
    std::error_code ec;
    for (const char* name : {"rustfmt.toml", ".rustfmt.toml"})
      if (fs::exists(folder / name, ec) || ec) return true;
    return false;
  };
  std::error_code ec;
  fs::path folder = fs::absolute(dir, ec);
  if (ec) return true;
  // rustfmt looks from the file's real folder upwards; the folders of the path as given are
  // checked too, in case a link leads elsewhere.
  std::vector<fs::path> starts = {folder};
  const fs::path real = fs::weakly_canonical(folder, ec);
  if (!ec && real != folder) starts.push_back(real);
  for (fs::path at : starts) {
    while (true) {
      if (has_settings(at)) return true;
      if (!at.has_relative_path()) break;
      at = at.parent_path();
    }
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    if (has_settings(home)) return true;
    if (has_settings(fs::path(home) / ".config/rustfmt")) return true;
  }
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config != '\0' && has_settings(fs::path(config) / "rustfmt"))
    return true;
  return false;
}

}  // namespace zelvane::bridge
