// Recorded values as Rust expressions of a declared type, for the generated batch test: the
// literal, a canonical key that groups equal arguments, the comparison of an expected literal
// with an actual result, and tuple texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"

namespace zelvane::diffing {

/// A rendered value: the Rust expression and its canonical key (equal exactly when two values
/// render to the same value of the type).
struct RenderedValue {
  std::string literal;
  std::string key;
};

/// `value` as a Rust expression of the type `type_text`, or none when the value does not fit
/// the type. Sets `needs_json_helpers` when the literal calls `parse_deep_json` or `from_json`.
/// With `convert_markers`, JSON-carried values lose the JavaScript marker escapes first.
std::optional<RenderedValue> render_value_literal(const json::Value& value,
                                                  std::string_view type_text, bool convert_markers,
                                                  bool& needs_json_helpers);

/// A Rust boolean expression comparing the expected literal with the actual expression under
/// the tolerance and key-order settings (both given as Rust expressions).
std::string result_comparison(std::string_view result_type, std::string_view expected,
                              std::string_view actual, std::string_view tol_text,
                              std::string_view ikeo_text);

/// "()" for no elements, else the elements in parentheses, each followed by "," for the last.
std::string tuple_expression(const std::vector<std::string>& elements);

/// The Rust literal of a float ("1.0_f64", "1e16_f64", "-0.0_f64", "f64::NAN").
std::string f64_literal(double x);

/// Removes the JavaScript escape of objects that look like value markers, recursively.
json::Value plain_json_value(const json::Value& value);

}  // namespace zelvane::diffing
