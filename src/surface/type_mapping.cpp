/*
 * Turns type texts into a small tree of Rust types and renders that tree as Rust source, with
 * helpers that classify or rewrite Rust type texts and literal default values. map_type peels
 * wrappers off the text, then tries unions, lists and single names in that order, calling itself
 * for the inner parts; whatever it does not recognise becomes a JSON value. param_rust_type adds
 * the list and the option that a rest or optional parameter needs. The remaining functions work on
 * plain text and do not use the tree.
 */
#include "surface/type_mapping.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <vector>

#include "base/text.h"
#include "effects/blank.h"

namespace zelvane::surface {
namespace {

// Limits the recursion of map_type: a type nested deeper than this becomes a JSON value instead of
// using up the stack.
constexpr int kMaxDepth = 64;

// True only if the first bracket is closed by the last one. In `(a) | (b)` the depth is back at 0
// after `(a)`, before the end, so the outer characters are not a pair and must stay.
bool wrapped_in_round_brackets(std::string_view text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
  int depth = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '(') ++depth;
    if (text[k] == ')') --depth;
    if (depth == 0 && k + 1 < text.size()) return false;
  }
  return true;
}

// Splits at each `|` outside brackets: `Array<A | B> | null` gives `Array<A | B>` and `null`.
std::vector<std::string_view> split_union(std::string_view text) {
  std::vector<std::string_view> pieces;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    char c = text[k];
    if (c == '(' || c == '<' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    // The `>` of an arrow `=>` closes no bracket; counting it would put the depth out of step for
    // the rest of the text.
    if (c == '>' && !(k > 0 && text[k - 1] == '=')) --depth;
    if (c == '|' && depth == 0) {
      pieces.push_back(trim_ascii(text.substr(start, k - start)));
      start = k + 1;
    }
  }
  pieces.push_back(trim_ascii(text.substr(start)));
  // A union may be written with a leading `|`, which leaves an empty piece.
  std::erase_if(pieces, [](std::string_view p) { return p.empty(); });
  return pieces;
}

bool is_identifier_text(std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t k = 0; k < text.size();) {
    char32_t c = effects::char_at(text, k);
    bool ok = c == '$' || c == '_' || effects::is_word_char(c);
    if (!ok) return false;
    k += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  return true;
}

RustType map_type(std::string_view text, int depth) {
  using K = RustType::Kind;
  if (depth > kMaxDepth) return RustType::of(K::Json);
  // Wrappers may be nested in any order, so they are peeled until a round changes nothing:
  // `Promise<(readonly string[])>` becomes `(readonly string[])`, then `readonly string[]`, then
  // `string[]`.
  for (;;) {
    std::string_view before = text;
    text = trim_ascii(text);
    while (text.starts_with("readonly "))
      text = trim_ascii(text.substr(9));
    if (text == "()") {
      text = {};
    } else if (wrapped_in_round_brackets(text)) {
      text = text.substr(1, text.size() - 2);
    } else if (text.size() > 8 && text.starts_with("Promise<") && text.ends_with(">")) {
      // 8 is the length of `Promise<`, and 9 counts the closing bracket too: of the 15 characters
      // of `Promise<string>` the 6 of `string` remain.
      text = text.substr(8, text.size() - 9);
    }
    if (text == before) break;
  }
  std::vector<std::string_view> pieces = split_union(text);
  if (pieces.size() >= 2) {
    bool nullish = false;
    std::vector<std::string_view> members;
    for (std::string_view p : pieces) {
      // These members say only that the value may be missing; they become the Option around the
      // rest.
      if (p == "null" || p == "void" || p == "undefined") {
        nullish = true;
      } else {
        members.push_back(p);
      }
    }
    bool all_literals = true;
    for (std::string_view m : members)
      all_literals = all_literals && is_string_literal_type(m);
    // Literals such as `'a' | 'b'` share the type String; the set of permitted values is not kept.
    if (all_literals)
      return nullish ? RustType::option(RustType::of(K::String)) : RustType::of(K::String);
    if (members.size() == 1) {
      RustType inner = map_type(members[0], depth + 1);
      return nullish ? RustType::option(std::move(inner)) : inner;
    }
    // Several different members have no common Rust type here, so the value stays JSON, which can
    // itself hold null.
    return RustType::of(K::Json);
  }
  // Must come after the union split, so that `string | number[]` is not taken for a list. In
  // `(string | null)[]` the brackets around the element are dropped and the result is a Vec of
  // Option of String.
  if (text.size() > 1 && text.ends_with("[]")) {
    std::string_view element = text.substr(0, text.size() - 2);
    while (element.starts_with("("))
      element.remove_prefix(1);
    while (element.ends_with(")"))
      element.remove_suffix(1);
    return RustType::vec(map_type(element, depth + 1));
  }
  for (std::string_view prefix : {std::string_view("Array<"), std::string_view("ReadonlyArray<")}) {
    if (text.starts_with(prefix) && text.ends_with(">") && text.size() > prefix.size()) {
      return RustType::vec(
          map_type(text.substr(prefix.size(), text.size() - prefix.size() - 1), depth + 1));
    }
  }
  // An assertion signature returns no value, whereas a type predicate such as `x is string`
  // returns a boolean. The identifier test keeps an ` is ` further inside a longer text from being
  // taken for a predicate.
  if (text.starts_with("asserts ")) return RustType::of(K::Unit);
  if (std::size_t is = text.find(" is ");
      is != std::string_view::npos && is_identifier_text(trim_ascii(text.substr(0, is)))) {
    return RustType::of(K::Bool);
  }
  // The strings of a tagged template: a read-only list of strings with a `raw` twin.
  if (text == "TemplateStringsArray") return RustType::vec(RustType::of(K::String));
  if (text == "string") return RustType::of(K::String);
  if (text == "number") return RustType::of(K::F64);
  if (text == "int") return RustType::of(K::I64);
  if (text == "boolean") return RustType::of(K::Bool);
  if (text == "pybytes") return RustType::of(K::Bytes);
  if (text == "pypath") return RustType::of(K::Path);
  if (text == "void" || text == "undefined") return RustType::of(K::Unit);
  if (is_string_literal_type(text)) return RustType::of(K::String);
  return RustType::of(K::Json);
}

}  // namespace

// Compares the trees level by level; a missing inner type equals only another missing one.
bool operator==(const RustType& a, const RustType& b) {
  if (a.kind != b.kind) return false;
  if (!a.inner || !b.inner) return !a.inner && !b.inner;
  return *a.inner == *b.inner;
}

RustType ts_type_to_rust(std::string_view text) {
  return map_type(text, 0);
}

// Walks down the inner types without recursion, opening each wrapper in `prefix` and closing it in
// `suffix`: an Option of a Vec of String gathers `Option<Vec<` and `>>` around `String`. A Vec or
// Option must have its inner type set, since the pointer is followed unchecked.
std::string render_rust_type(const RustType& type) {
  std::string prefix;
  std::string suffix;
  const RustType* current = &type;
  for (;;) {
    switch (current->kind) {
      case RustType::Kind::String:
        return prefix + "String" + suffix;
      case RustType::Kind::F64:
        return prefix + "f64" + suffix;
      case RustType::Kind::I64:
        return prefix + "i64" + suffix;
      case RustType::Kind::Bool:
        return prefix + "bool" + suffix;
      case RustType::Kind::Bytes:
        return prefix + "Vec<u8>" + suffix;
      case RustType::Kind::Path:
        return prefix + "std::path::PathBuf" + suffix;
      case RustType::Kind::Unit:
        return prefix + "()" + suffix;
      case RustType::Kind::Json:
        return prefix + "serde_json::Value" + suffix;
      case RustType::Kind::Vec:
        prefix += "Vec<";
        break;
      case RustType::Kind::Option:
        prefix += "Option<";
        break;
    }
    suffix += ">";
    current = current->inner.get();
  }
}

// The list is added before the option, so a parameter with both flags gets the Option outside. A
// type that already has the wrapper is not wrapped twice: a rest parameter `string[]` stays a Vec
// of String.
RustType param_rust_type(const model::Param& param) {
  RustType type = ts_type_to_rust(param.ts_type);
  if (param.rest && type.kind != RustType::Kind::Vec) type = RustType::vec(std::move(type));
  if (param.optional && type.kind != RustType::Kind::Option)
    type = RustType::option(std::move(type));
  return type;
}

// Translates a literal into a Rust expression. An empty result covers both `None` and text that is
// no supported literal, so a caller cannot tell them apart from it.
std::optional<std::string> pyo3_value_expr(std::string_view text) {
  text = trim_ascii(text);
  if (text == "False" || text == "false") return std::string("false");
  if (text == "True" || text == "true") return std::string("true");
  if (text == "None") return std::nullopt;
  std::string plain;
  // Digit separators are dropped, `1_000` becoming `1000`. Strings are read from `text` further
  // down, so their underscores stay.
  for (char c : text) {
    if (c != '_') plain.push_back(c);
  }
  std::string_view digits = plain;
  if (digits.starts_with("+") || digits.starts_with("-")) digits.remove_prefix(1);
  // Digits alone are not enough, the value must also fit: 9223372036854775808 is one too large for
  // a signed 64-bit integer, has neither point nor exponent and so ends as no expression.
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    long long value = 0;
    std::string_view parsed = plain;
    if (parsed.starts_with("+")) parsed.remove_prefix(1);
    auto [end, ec] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    if (ec == std::errc() && end == parsed.data() + parsed.size()) return plain;
  }
  if (plain.find('.') != std::string::npos || plain.find('e') != std::string::npos) {
    double value = 0;
    auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // The whole text must be consumed, which refuses words that merely contain an `e`. `1.5` is
    // returned unchanged and `1e5` as `1e5_f64`.
    if (ec == std::errc() && end == plain.data() + plain.size()) {
      return plain.find('.') != std::string::npos ? plain : plain + "_f64";
    }
  }
  if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') &&
      text.back() == text.front()) {
    std::string_view inside = text.substr(1, text.size() - 2);
    // Text with a backslash or a quote inside is refused, because it could not be copied between
    // Rust quotes unchanged.
    if (inside.find_first_of("\\\"'") == std::string_view::npos) {
      return "String::from(\"" + std::string(inside) + "\")";
    }
  }
  return std::nullopt;
}

// Gives 0 for the listed types, 2 for `Vec<u16>` and 1 for all others. White space is removed
// first, so `&mut Vec< f64 >` is compared as `Vec<f64>`; a plain `&` is kept, and such a type gets
// 1.
int wire_kind_of_rust_type(std::string_view text) {
  std::string compact;
  for (std::size_t k = 0; k < text.size();) {
    char32_t c = effects::char_at(text, k);
    std::size_t width = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    bool space = c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
                 (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
                 c == 0x205F || c == 0x3000;
    if (!space) compact.append(text.substr(k, width));
    k += width;
  }
  std::string_view t = compact;
  if (t.starts_with("&mut")) t.remove_prefix(4);
  for (std::string_view plain :
       {"()", "f64", "i64", "bool", "String", "Vec<f64>", "Vec<i64>", "Vec<String>", "Option<f64>",
        "Option<i64>", "Option<bool>", "Option<String>"}) {
    if (t == plain) return 0;
  }
  if (t == "Vec<u16>") return 2;
  return 1;
}

// `&str` gives `String`, `&[u8]` gives `Vec<u8>` and `&Foo` gives `Foo`. Text that is no borrow, a
// mutable borrow and one with a named lifetime give nothing.
std::optional<std::string> owned_form_of_borrow(std::string_view text) {
  std::string_view t = trim_ascii(text);
  if (!t.starts_with('&')) return std::nullopt;
  t = trim_ascii(t.substr(1));
  if (t.starts_with("mut ") || t.starts_with('\'')) return std::nullopt;
  if (t == "str") return std::string("String");
  if (t.starts_with('[') && t.ends_with(']')) {
    const std::string_view item = trim_ascii(t.substr(1, t.size() - 2));
    // A semicolon marks an array with a length, which is not a slice; a slice of such arrays is
    // refused along with it.
    if (item.find(';') != std::string_view::npos) return std::nullopt;
    return fmt::format("Vec<{}>", item);
  }
  return std::string(t);
}

// Compares whole identifiers, so `Vec<serde_json::Value>` matches and `ValueKind` does not. `$`
// always separates here, whatever is_word_char says of it.
bool mentions_json_value(std::string_view text) {
  std::size_t k = 0;
  while (k < text.size()) {
    char32_t c = effects::char_at(text, k);
    std::size_t width = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    bool ident = c != '$' && effects::is_word_char(c);
    if (!ident) {
      k += width;
      continue;
    }
    std::size_t start = k;
    while (k < text.size()) {
      char32_t d = effects::char_at(text, k);
      if (d == '$' || !effects::is_word_char(d)) break;
      k += d < 0x80 ? 1 : d < 0x800 ? 2 : d < 0x10000 ? 3 : 4;
    }
    std::string_view token = text.substr(start, k - start);
    if (token == "Value" || token == "serde_json") return true;
  }
  return false;
}

// Looks at the first and last character only. The size test keeps a single quote mark from
// matching itself as both ends.
bool is_string_literal_type(std::string_view text) {
  text = trim_ascii(text);
  return text.size() >= 2 && (text.front() == '\'' || text.front() == '"') &&
         text.back() == text.front();
}

}  // namespace zelvane::surface
