// The fixed boundary values of each parameter shape: strings that break naive Unicode handling,
// numbers at the limits of 32-, 53- and 64-bit arithmetic, byte strings, awkward paths, and
// JSON objects whose key order or number forms are easy to get wrong.
#pragma once

#include <vector>

#include "json/value.h"
#include "surface/type_mapping.h"

namespace zelvane::harness {

/// Every boundary value of a parameter type as coded values, in a fixed order callers index
/// into: 17 strings, 9 numbers (the last {"$num": "-0"}), 8 integers, 4 byte strings, 10
/// paths, the empty array and one unsorted array, {"$undefined": true} before an option's
/// inner values, and 4 JSON values. Bool and Unit have none. A Vec or Option without an inner
/// type counts as one over Json. Never fails; each call returns a fresh list.
std::vector<json::Value> boundary_values_for_type(const surface::RustType& type);

}  // namespace zelvane::harness
