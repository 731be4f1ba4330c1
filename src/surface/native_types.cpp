/*
 * Maps the unsigned integer types of Go and Swift to Rust, through any nesting of lists and
 * optionals, and splits a Go result list. Both mappers peel layers from the outside in and, once
 * they reach a known base type, `wrapped` rebuilds them around it. A type with any other base
 * gives no result.
 */
#include "surface/native_types.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/text.h"
#include "effects/patterns.h"

namespace zelvane::surface {
namespace {

// Reads a Go integer literal with its base prefix and digit separators: `1_000` gives 1000, `010`
// gives 8, and `0x_1F` gives 1 * 16 + 15 = 31. Malformed or overflowing text gives none.
std::optional<std::uint64_t> go_int_literal(std::string_view text) {
  std::string lowered = ascii_lower(text);
  std::string_view n = lowered;
  if (n.starts_with("+")) n.remove_prefix(1);
  unsigned base = 10;
  if (n.starts_with("0x") || n.starts_with("0o") || n.starts_with("0b")) {
    base = n[1] == 'x' ? 16 : n[1] == 'o' ? 8 : 2;
    // Removes the two-character prefix so that only digits and separators remain.
    n.remove_prefix(2);
  } else if (n.size() > 1 && n.starts_with("0")) {
    base = 8;
    n.remove_prefix(1);
  }
  // One underscore may directly follow a base prefix; it has to go before the next check, which
  // rejects a leading one.
  if (base != 10 && n.starts_with("_")) n.remove_prefix(1);
  if (n.empty() || n.starts_with("_") || n.ends_with("_") || n.find("__") != std::string_view::npos)
    return std::nullopt;
  std::uint64_t value = 0;
  for (char c : n) {
    if (c == '_') continue;
    unsigned digit = c >= '0' && c <= '9'   ? unsigned(c - '0')
                     : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                                            : 99;
    if (digit >= base) return std::nullopt;
    // Tested before multiplying, since unsigned arithmetic would wrap silently.
    if (value > (UINT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// The Rust type `base` inside the layers ("Vec", "Option"), the first outermost.
std::string wrapped(std::string_view base, const std::vector<std::string_view>& layers) {
  // Goes from the innermost layer out: `u64` with Vec, Option becomes `Option<u64>` and then
  // `Vec<Option<u64>>`.
  std::string type(base);
  for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
    type = std::string(*layer) + "<" + type + ">";
  }
  return type;
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::string>> go_fixed_array_parts(std::string_view text) {
  std::string_view t = trim(text);
  if (!t.starts_with("[")) return std::nullopt;
  std::size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // A length that is not a literal, such as a named constant, makes the whole text no match.
  std::optional<std::uint64_t> length = go_int_literal(trim(t.substr(1, close - 1)));
  if (!length) return std::nullopt;
  return std::pair{*length, std::string(trim(t.substr(close + 1)))};
}

std::optional<std::string> rust_type_of_go_type(std::string_view text) {
  // Slices and fixed-size arrays peel off one "Vec" layer each; the element is mapped in turn.
  std::vector<std::string_view> layers;
  std::string element(trim(text));
  // `[][4]uint64` loses `[]`, then `[4]`, and ends as `Vec<Vec<u64>>`; the array length is not
  // kept.
  for (;;) {
    if (element.starts_with("[]")) {
      element = trim(std::string_view(element).substr(2));
    } else if (auto parts = go_fixed_array_parts(element)) {
      element = std::move(parts->second);
    } else {
      break;
    }
    layers.push_back("Vec");
  }
  if (element == "uint" || element == "uint64") return wrapped("u64", layers);
  if (element == "uintptr") return wrapped("usize", layers);
  return std::nullopt;
}

std::optional<std::string> rust_type_of_swift_type(std::string_view text) {
  std::vector<std::string_view> layers;
  // Every pass removes a layer or returns, so the loop ends. `[UInt64?]` records Vec, then Option,
  // giving `Vec<Option<u64>>`.
  for (;;) {
    text = trim(text);
    if (text.size() > 5 && text.starts_with("Swift.")) text = trim(text.substr(6));
    if (text == "UInt64" || text == "UInt") return wrapped("u64", layers);
    if (text.ends_with('?')) {
      layers.push_back("Option");
      text.remove_suffix(1);
    } else if (text.size() >= 2 && text.starts_with('[') && text.ends_with(']')) {
      layers.push_back("Vec");
      text = text.substr(1, text.size() - 2);
    } else {
      return std::nullopt;
    }
  }
}

// A missing native return is read as an empty list, so no types and no error come back.
GoResults go_result_types(const model::ExportedFn& export_fn) {
  std::string_view text = trim(export_fn.native_return ? std::string_view(*export_fn.native_return)
                                                       : std::string_view("()"));
  while (text.starts_with('('))
    text.remove_prefix(1);
  while (text.ends_with(')'))
    text.remove_suffix(1);
  GoResults results;
  // Commas inside brackets do not split, so a type such as `map[string]func(int,int)` stays in one
  // piece.
  for (std::string& piece : split_outside_brackets(text, ',', "([{", ")]}")) {
    if (!piece.empty()) results.types.push_back(std::move(piece));
  }
  // Only a final `error` becomes the flag: `(uint64,error)` leaves `uint64` with `returns_error`
  // set, while an earlier one stays among the types.
  if (!results.types.empty() && results.types.back() == "error") {
    results.types.pop_back();
    results.returns_error = true;
  }
  return results;
}

}  // namespace zelvane::surface
