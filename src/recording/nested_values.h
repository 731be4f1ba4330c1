// Structured data inside string arguments (JSON text, or base64 of JSON text): recognising it,
// changing one or two leaves, and writing it back in exactly the outer encoding it came in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace zelvane::recording {

/// The outer encoding of nested data, in the order recognition tries them.
enum class NestedKind { Base64Standard, Base64UrlSafe, JsonText };

/// A string recognised as nested data.
struct NestedText {
  NestedKind kind = NestedKind::JsonText;
  /// For base64: the text ended in "=" padding.
  bool padded = false;
  /// The decoded value, always an object or an array.
  json::Value value;
};

/// How deep strings inside nested data are opened by the mutations.
inline constexpr int kNestedDepthLimit = 3;

/// At most this many leaves of one value are considered.
inline constexpr size_t kMaxLeafPaths = 64;

/// The nested data of `text`: JSON text of an object or an array, or canonical RFC 4648 base64
/// (standard or URL-safe, padded or not) of such JSON text. Nothing otherwise.
std::optional<NestedText> decode_nested(std::string_view text);

/// `value` as compact JSON, or base64 of it with the kind's alphabet and padding; the empty text
/// when the value cannot be written.
std::string encode_nested(const json::Value& value, NestedKind kind, bool padded);

/// RFC 4648 base64 of `bytes` with the standard or the URL-safe alphabet; `padded` fills the
/// last group with "=".
std::string base64_encode(std::string_view bytes, bool url_safe, bool padded);

/// The JSON Pointer paths of the leaves (values neither object nor array) of `value`, depth
/// first in stored order, at most 64.
std::vector<std::string> leaf_paths(const json::Value& value);

/// The nine probe values tried for a null leaf: null, true, 0, "x", [], {}, {"a": "b"},
/// {"a": {"b": "c"}}, ["a", 1].
std::vector<json::Value> probe_values();

/// Every replacement the exhaustive mutation tries for `leaf`, ending with null, none equal to
/// the leaf.
std::vector<json::Value> nested_leaf_replacements(const json::Value& leaf, bool pinned, int depth);

/// The distinct single-leaf changes of the nested data in `text`, re-encoded as it came, first
/// replacements of every leaf before second ones, none equal to `text`, at most `limit`.
std::vector<std::string> mutate_nested_json(std::string_view text, bool pinned, int depth,
                                            size_t limit);

/// One or two random leaf changes of the nested data in `text`, drawn from `state`; nothing when
/// `text` holds no nested data with a leaf. The result may equal `text`.
std::optional<std::string> mutate_nested(std::string_view text, bool pinned, uint64_t& state,
                                         int depth);

/// Element (draw mod size) of `values`, which must not be empty.
json::Value pick_random_value(const std::vector<json::Value>& values, uint64_t& state);

/// A new input case from `input_case`: "fn" (null when absent), "args" with element `index`
/// replaced by the string `text`, and "kwargs" only when it is a non-empty object.
json::Value case_arguments(const json::Value& input_case, size_t index, std::string_view text);

}  // namespace zelvane::recording
