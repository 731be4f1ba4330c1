/*
 * Finds the first place where an expected and an actual result part, and describes it as a
 * channel, a path, a kind and, for text, a line and column. Results are taken in a fixed order:
 * returned values, then the side channels, then thrown errors; a case with many calls is first
 * narrowed to one call. Below that a recursive walk goes down arrays and objects to the first
 * differing leaf. The last function writes the outcome of this search into each mismatch that has
 * none yet.
 */
#include "diffing/mismatch_location.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"
#include "base/wildcard.h"
#include "json/write.h"

namespace zelvane::diffing {
namespace {

using json::Value;

// Counted in characters, on each side of the marked one.
constexpr std::size_t kContextChars = 16;
constexpr std::string_view kEllipsis = "…";

// The side channels of a result, in the order they are compared, with their channel names.
struct SideChannel {
  std::string_view key;
  std::string_view channel;
};
constexpr std::array<SideChannel, 4> kSideChannels = {{
    {"args_after", "arguments after the call"},
    {"kwargs_after", "keyword arguments after the call"},
    {"stdout", "stdout"},
    {"output", "output"},
}};

const Value* member(const Value& value, std::string_view key) {
  return value.find(key);
}

bool has(const Value& value, std::string_view key) {
  return value.find(key) != nullptr;
}

// The shared null is static, so the returned reference stays valid when the key is absent.
const Value& member_or_null(const Value& value, std::string_view key) {
  static const Value null;
  const Value* found = value.find(key);
  return found != nullptr ? *found : null;
}

// Whether `key` is written after a point in a path.
bool is_plain_key(std::string_view key) {
  // A leading digit forces brackets, so the key "0" gives `$["0"]` and stays distinct from the
  // array element `$[0]`.
  if (key.empty() || (key.front() >= '0' && key.front() <= '9')) return false;
  for (const Utf8Char c : Utf8Chars(key)) {
    if (c.code_point != '$' && c.code_point != '_' && !is_alphanumeric(c.code_point)) return false;
  }
  return true;
}

std::string element_path(std::string_view path, std::size_t index) {
  return fmt::format("{}[{}]", path, index);
}

// Replaces a channel set earlier, which is how "return" found inside one call of a class case
// becomes "call 2".
At with_channel(At at, std::string channel) {
  at.channel = std::move(channel);
  return at;
}

At return_vs_throw(const Value& expected, const Value& actual) {
  At at;
  at.channel = "return vs throw";
  at.kind = "type";
  // Only "ok" is looked at, so callers must have checked that one side returned and the other
  // threw.
  at.expected_type = has(expected, "ok") ? "return" : "throw";
  at.actual_type = has(actual, "ok") ? "return" : "throw";
  return at;
}

// Neither side gave a result the other can be held against.
At no_usable_result(const Value& expected, const Value& actual) {
  // A port that gave no response has no value to point into, so no path is set; otherwise the two
  // whole results are compared.
  if (has(actual, "missing")) {
    At at;
    at.channel = "return";
    at.kind = "no response";
    return at;
  }
  return with_channel(value_difference_from_root(expected, actual), "return");
}

// The class an error's text names before its message ("RangeError: ..."), and the message;
// no class when the text does not start with a name and ": ".
std::pair<std::string_view, std::string_view> error_class_and_message(std::string_view text) {
  const std::size_t colon = text.find(": ");
  // A colon at the very start would leave an empty name, so the whole text counts as message.
  if (colon == std::string_view::npos || colon == 0) return {{}, text};
  const std::string_view name = text.substr(0, colon);
  // A space rules a name out: "could not open: x" has no class, while "RangeError: bad" splits
  // into "RangeError" and "bad".
  const bool is_name = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '$';
  });
  if (!is_name) return {{}, text};
  return {name, text.substr(colon + 2)};
}

// Two errors whose messages agree and whose classes do not; none otherwise.
std::optional<At> class_only_difference(const Value& expected_error, const Value& actual_error) {
  if (!expected_error.is_string() || !actual_error.is_string()) return std::nullopt;
  const auto [expected_class, expected_message] =
      error_class_and_message(expected_error.as_string());
  const auto [actual_class, actual_message] = error_class_and_message(actual_error.as_string());
  // "TypeError: bad" against "RangeError: bad" goes on; differing messages go back to the plain
  // text comparison.
  if (expected_class == actual_class || expected_message != actual_message) return std::nullopt;
  At at;
  at.channel = "throw";
  at.path = "$";
  at.kind = "error class";
  // With "bad" expected and "RangeError: bad" thrown, this side reads "no class" and the other
  // "RangeError".
  at.expected_type = expected_class.empty() ? "no class" : std::string(expected_class);
  at.actual_type = actual_class.empty() ? "no class" : std::string(actual_class);
  return at;
}

// The verdict once the side channels agree, or when only the expected side threw.
At final_decision(const Value& expected, const Value& actual) {
  const Value* expected_ok = member(expected, "ok");
  const Value* actual_ok = member(actual, "ok");
  const Value* expected_error = member(expected, "error");
  const Value* actual_error = member(actual, "error");
  if (expected_ok != nullptr && actual_ok != nullptr)
    return with_channel(value_difference_from_root(*expected_ok, *actual_ok), "return");
  if (expected_error != nullptr && actual_error != nullptr) {
    // Tried before the text comparison, which would report the differing class names as an
    // ordinary difference in a string.
    if (std::optional<At> at = class_only_difference(*expected_error, *actual_error)) return *at;
    return with_channel(value_difference_from_root(*expected_error, *actual_error), "throw");
  }
  if ((expected_ok != nullptr && actual_error != nullptr) ||
      (expected_error != nullptr && actual_ok != nullptr))
    return return_vs_throw(expected, actual);
  return no_usable_result(expected, actual);
}

bool both_threw(const Value& expected, const Value& actual) {
  // The object checks come first because an entry of a call list may be any JSON value.
  return expected.is_object() && has(expected, "error") && actual.is_object() &&
         has(actual, "error");
}

// A class case: one result per call on each side.
At first_call_mismatch(const json::Array& expected, const json::Array& actual) {
  const std::size_t common = std::min(expected.size(), actual.size());
  std::optional<std::size_t> differing;
  // A call whose values differ explains more than two differing errors, so errors come last.
  for (std::size_t i = 0; i < common && !differing; ++i) {
    if (!(expected[i] == actual[i]) && !both_threw(expected[i], actual[i])) differing = i;
  }
  // Second pass: only reached without a result from the first, so a differing call found here
  // threw on both sides.
  for (std::size_t i = 0; i < common && !differing; ++i) {
    if (!(expected[i] == actual[i])) differing = i;
  }
  if (differing) {
    // The path and kind come from inside that call; only the channel is replaced by its number.
    return with_channel(first_mismatch(expected[*differing], actual[*differing]),
                        fmt::format("call {}", *differing));
  }
  // All shared calls agree, so the lists differ in length. With 3 results expected and 5 given,
  // the channel is "call 3", the first without a partner.
  At at;
  at.channel = fmt::format("call {}", common);
  at.kind = "length";
  at.expected_len = expected.size();
  at.actual_len = actual.size();
  return at;
}

}  // namespace

std::string_view json_type_name(const Value& value) {
  switch (value.kind()) {
    case json::Kind::Null:
      return "null";
    case json::Kind::Bool:
      return "boolean";
    // The three number kinds share one name, so an integer against a float is reported as a
    // difference of value and not of type.
    case json::Kind::Int:
    case json::Kind::UInt:
    case json::Kind::Float:
      return "number";
    case json::Kind::String:
      return "string";
    case json::Kind::Array:
      return "array";
    case json::Kind::Object:
      return "object";
  }
  return "null";
}

// Plain keys follow a point, as in `$.name`; others are quoted in brackets, as in `$["a-b"]`.
std::string child_path(std::string_view path, std::string_view key) {
  if (is_plain_key(key)) return fmt::format("{}.{}", path, key);
  return fmt::format("{}[{}]", path, json::quote(key));
}

// Shows the character at `index` in angle brackets with its surroundings. For 40 characters and
// index 20 that is an ellipsis, characters 4 to 19, the marked one, 21 to 36 and another ellipsis.
std::string context_snippet(std::string_view text, std::size_t index) {
  // Splitting into characters first keeps a cut from landing inside a multi-byte one, and makes
  // `index` a character position.
  std::vector<std::string_view> chars;
  for (const Utf8Char c : Utf8Chars(text))
    chars.push_back(text.substr(c.offset, c.length));
  std::string out;
  std::size_t start = 0;
  if (index > kContextChars) {
    out += kEllipsis;
    start = index - kContextChars;
  }
  // Clamped because the index may lie at or past the end of the text.
  const std::size_t before_end = std::min(index, chars.size());
  for (std::size_t i = start; i < before_end; ++i)
    out += chars[i];
  out += "⟨";
  // Empty brackets mean that this text ended where the other goes on.
  if (index < chars.size()) out += chars[index];
  out += "⟩";
  if (index + 1 < chars.size()) {
    const std::size_t after_end = std::min(chars.size(), index + 1 + kContextChars);
    for (std::size_t i = index + 1; i < after_end; ++i)
      out += chars[i];
    if (chars.size() > after_end) out += kEllipsis;
  }
  return out;
}

At at_with_kind(std::string_view kind) {
  At at;
  at.kind = std::string(kind);
  return at;
}

At locate_text_difference(std::string_view kind, std::string_view expected,
                          std::string_view actual) {
  std::size_t chars = 0;
  std::size_t byte = 0;
  std::size_t actual_byte = 0;
  while (byte < expected.size() && actual_byte < actual.size()) {
    const DecodedChar e = decode_utf8(expected, byte);
    const DecodedChar a = decode_utf8(actual, actual_byte);
    // The bytes are compared, so both byte positions stay equal for as long as the loop runs.
    if (expected.substr(byte, e.length) != actual.substr(actual_byte, a.length)) break;
    byte += e.length;
    actual_byte += a.length;
    ++chars;
  }
  // The shared prefix is all that line and column need, and it is the same in both texts.
  const std::string_view before = expected.substr(0, byte);
  const std::size_t last_line_feed = before.rfind('\n');
  const std::string_view line_start =
      last_line_feed == std::string_view::npos ? before : before.substr(last_line_feed + 1);

  At at = at_with_kind(kind);
  at.line = 1 + static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
  at.column = 1 + char_count(line_start);
  at.offset = Offset{chars, byte};
  // Lengths are in characters, like the column, not in bytes.
  at.expected_len = char_count(expected);
  at.actual_len = char_count(actual);
  at.context = Context{context_snippet(expected, chars), context_snippet(actual, chars)};
  return at;
}

// Returns nothing when the values agree; otherwise it goes depth first, so the path names the
// innermost difference.
std::optional<At> locate_value_difference(const Value& expected, const Value& actual,
                                          std::string_view path) {
  if (expected.is_string() && actual.is_string()) {
    const std::string& e = expected.as_string();
    const std::string& a = actual.as_string();
    if (e == a) return std::nullopt;
    // Only the expected text can hold a wildcard; this has to come before the general equality
    // test, which knows nothing of wildcards.
    if (e.find(kWildcard) != std::string::npos && wildcard_match(e, a)) return std::nullopt;
    At at = locate_text_difference("value", e, a);
    at.path = std::string(path);
    at.expected_type = "string";
    at.actual_type = "string";
    return at;
  }
  if (expected == actual) return std::nullopt;

  At at;
  at.path = std::string(path);
  if (expected.is_array() && actual.is_array()) {
    const json::Array& e = expected.as_array();
    const json::Array& a = actual.as_array();
    // Shared elements come before the length: [1,2] against [1,3,4] is reported at `$[1]`, not as
    // a length difference.
    for (std::size_t i = 0; i < std::min(e.size(), a.size()); ++i) {
      if (auto found = locate_value_difference(e[i], a[i], element_path(path, i))) return found;
    }
    at.expected_type = "array";
    at.actual_type = "array";
    if (e.size() == a.size()) {
      at.kind = "value";
    } else {
      at.kind = "length";
      at.expected_len = e.size();
      at.actual_len = a.size();
    }
    return at;
  }
  if (expected.is_object() && actual.is_object()) {
    const json::Object& e = expected.as_object();
    const json::Object& a = actual.as_object();
    // Goes in the expected side's key order, so a missing key is reported ahead of differences in
    // later keys.
    for (const auto& [key, value] : e) {
      const Value* other = a.find(key);
      if (other == nullptr) {
        at.path = child_path(path, key);
        at.kind = "missing key";
        at.expected_type = std::string(json_type_name(value));
        return at;
      }
      if (auto found = locate_value_difference(value, *other, child_path(path, key))) return found;
    }
    // Extra keys matter only once every expected key is present and agrees.
    for (const auto& [key, value] : a) {
      if (e.contains(key)) continue;
      at.path = child_path(path, key);
      at.kind = "extra key";
      at.actual_type = std::string(json_type_name(value));
      return at;
    }
    at.kind = "value";
    at.expected_type = "object";
    at.actual_type = "object";
    return at;
  }
  at.expected_type = std::string(json_type_name(expected));
  at.actual_type = std::string(json_type_name(actual));
  if (at.expected_type != at.actual_type) {
    at.kind = "type";
  } else {
    at.kind = "value";
    // Same type but no inner place to point at, so both values are shown whole.
    at.context = Context{json::to_string(expected), json::to_string(actual)};
  }
  return at;
}

// For callers that need a location in any case: when the walk finds none, the root is named with
// kind "value".
At value_difference_from_root(const Value& expected, const Value& actual) {
  if (auto found = locate_value_difference(expected, actual, "$")) return std::move(*found);
  At at = at_with_kind("value");
  at.path = "$";
  return at;
}

// Takes the results in order of how much they explain. Lists go to the per-call search; two
// returned values are compared at once; one side throwing alone settles it without looking at the
// side channels.
At first_mismatch(const Value& expected, const Value& actual) {
  if (expected.is_array() && actual.is_array())
    return first_call_mismatch(expected.as_array(), actual.as_array());

  const Value* expected_ok = member(expected, "ok");
  const Value* actual_ok = member(actual, "ok");
  if (expected_ok != nullptr && actual_ok != nullptr) {
    if (auto found = locate_value_difference(*expected_ok, *actual_ok, "$"))
      return with_channel(std::move(*found), "return");
  } else {
    const bool expected_threw = has(expected, "error");
    // Expected did not throw: a returned value against an error is a clear answer, and any other
    // pair has no usable result.
    if (!expected_threw) {
      if (expected_ok != nullptr && has(actual, "error")) return return_vs_throw(expected, actual);
      return no_usable_result(expected, actual);
    }
    // Only the expected side threw, so there is no second error to compare and the verdict falls
    // at once.
    if (!has(actual, "error")) return final_decision(expected, actual);
  }

  // Both returned agreeing values, or both threw: the arguments and the output come next.
  for (const SideChannel& side : kSideChannels) {
    const Value* e = member(expected, side.key);
    const Value* a = member(actual, side.key);
    // A channel absent on both sides was not recorded; one absent on a single side is compared as
    // null, so "hi" against nothing shows as string against null.
    if (e == nullptr && a == nullptr) continue;
    if (auto found = locate_value_difference(member_or_null(expected, side.key),
                                             member_or_null(actual, side.key), "$"))
      return with_channel(std::move(*found), std::string(side.channel));
  }
  // For two errors this is the first time their texts are compared, so a differing side channel is
  // reported ahead of a differing message.
  return final_decision(expected, actual);
}

void case_mismatch_at(std::vector<Value>& mismatches) {
  for (Value& mismatch : mismatches) {
    // An entry that already has a location keeps it, so a second call changes nothing.
    if (!mismatch.is_object() || mismatch.find("at") != nullptr) continue;
    // Absent sides are read as null, which still yields a location.
    const At at =
        first_mismatch(member_or_null(mismatch, "expected"), member_or_null(mismatch, "actual"));
    mismatch.as_object().insert_or_assign("at", at_to_value(at));
  }
}

}  // namespace zelvane::diffing
