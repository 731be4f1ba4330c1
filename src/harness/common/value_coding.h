// The coding of case values: what JSON cannot hold (NaN, negative zero, lone surrogates, byte
// strings, paths, `undefined`, ...) travels as a one-key `$` marker object, the same for every
// driver, wrapper, recorded case and generated input.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace zelvane::harness {

/// Every marker name of the coding, each beginning with "$".
std::span<const std::string_view> marker_names();

/// The 11 names a plain object of the JS record driver is escaped for: "$undefined", "$num",
/// "$bigint", "$utf16", "$map", "$set", "$date", "$bytes", "$buffer", "$typed", "$object".
std::span<const std::string_view> js_driver_marker_names();

/// The 10 names of the JS wrapper transport: the driver's list without "$typed".
std::span<const std::string_view> js_transport_marker_names();

/// The marker name when `value` is a marker object: one key that is a marker name, or one of
/// the two-key forms ("$object" with "attrs" or "value", "$repr" with "text", "$unencodable"
/// with "seq"). Nothing for every other value.
std::optional<std::string_view> marker_name(const json::Value& value);

/// The payload when `value` is an object whose only key is `name`, else nullptr.
const json::Value* marker_payload(const json::Value& value, std::string_view name);

/// The marker object {"<name>": payload}.
json::Value make_marker(std::string_view name, json::Value payload);

/// A float as coded: NaN, the infinities and negative zero as {"$num": "NaN" | "Infinity" |
/// "-Infinity" | "-0"}, every other float as a JSON number.
json::Value code_float(double x);

/// The float a `$num` text stands for; nothing for a text other than the four.
std::optional<double> num_marker_value(std::string_view text);

/// The float a coded value stands for: a JSON number, or a `$num` marker with one of the four
/// texts. Nothing for anything else.
std::optional<double> coded_float(const json::Value& value);

/// An integer given as decimal text (an optional "-", then digits): a JSON number when it lies
/// in -2^53..2^53, else {"$int": text}. Throws Error "not a decimal integer: {:?}" for any
/// other text.
json::Value code_integer_text(std::string_view decimal);

/// A string given as UTF-16 code units: a JSON string when it is well-formed, else
/// {"$utf16": [every code unit of the whole string]}.
json::Value code_utf16(std::u16string_view units);

/// The code units of a `$utf16` payload; nothing unless it is an array of integers 0..65535.
std::optional<std::u16string> utf16_payload(const json::Value& payload);

/// {"$bytes": [each byte as 0..255]}.
json::Value code_bytes(std::string_view bytes);

/// The bytes of a `$bytes` or `$buffer` payload; nothing unless it is an array of integers
/// 0..255.
std::optional<std::string> bytes_payload(const json::Value& payload);

/// A byte string that should be text: a JSON string when it is valid UTF-8, else its `$bytes`
/// marker.
json::Value code_byte_string(std::string_view bytes);

/// {"$path": text}, or {"$path": {"$bytes": [...]}} when the path's bytes are not UTF-8.
json::Value code_path(std::string_view path_bytes);

/// A plain object as a writer that knows the marker names `markers` writes it: wrapped as
/// {"$object": object} when it has exactly one key and that key is in `markers`, else
/// unchanged.
json::Value escape_plain_object(json::Object object, std::span<const std::string_view> markers);

/// The plain object inside {"$object": {...}}; any other value is returned unchanged.
json::Value unescape_plain_object(json::Value value);

/// {"$set": elements}, the elements sorted by their compact JSON texts (byte order), as the
/// Python writer orders a set.
json::Value code_sorted_set(std::vector<json::Value> elements);

/// The compact JSON text two coded values are compared by: keys sorted at every level when
/// `ignore_key_order`, else as stored.
std::string canonical_text(const json::Value& value, bool ignore_key_order);

/// True when the canonical texts of `a` and `b` are equal: markers compare by their payloads,
/// so {"$num": "-0"} differs from 0 and a `$set` compares in its written order.
bool coded_equal(const json::Value& a, const json::Value& b, bool ignore_key_order);

}  // namespace zelvane::harness
