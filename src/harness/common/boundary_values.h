// The fixed boundary values of each parameter shape: strings that break naive Unicode handling,
// numbers at the limits of 32-, 53- and 64-bit arithmetic, byte strings, awkward paths, and
// JSON objects whose key order or number forms are easy to get wrong.
#pragma once

#include <memory>
#include <vector>

#include "json/value.h"

namespace zelvane::harness {

/// The kinds of a parameter type's shape.
enum class ShapeKind { String, Number, Int, Boolean, Bytes, Path, Void, Array, Optional, Json };

/// The shape of a parameter type: a kind, and for Array and Optional the inner shape.
struct ValueShape {
  ShapeKind kind = ShapeKind::Json;
  /// The element or present shape of Array and Optional; null for the other kinds.
  std::shared_ptr<const ValueShape> inner;

  /// A shape without an inner one.
  static ValueShape of(ShapeKind kind) { return ValueShape{kind, nullptr}; }
  static ValueShape array(ValueShape element) {
    return ValueShape{ShapeKind::Array, std::make_shared<const ValueShape>(std::move(element))};
  }
  static ValueShape optional(ValueShape present) {
    return ValueShape{ShapeKind::Optional, std::make_shared<const ValueShape>(std::move(present))};
  }
};

/// Every boundary value of `shape` as coded values, in a fixed order callers index into: the
/// 17 strings, 9 numbers (the last {"$num": "-0"}), 8 integers, 4 byte strings, 10 paths, the
/// empty array and one unsorted array, {"$undefined": true} before an optional's inner values,
/// and 4 JSON values. Boolean and Void have none. An Array or Optional without an inner shape
/// counts as one over Json. Never fails; each call returns a fresh list.
std::vector<json::Value> boundary_values_for_type(const ValueShape& shape);

}  // namespace zelvane::harness
