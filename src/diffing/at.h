// The JSON form, in both directions, of `At` (where a failing case first differs from its
// recording) with its text offset and context window.
#pragma once

#include "json/value.h"
#include "model/at.h"

namespace zelvane::diffing {

using model::At;
using model::Context;
using model::Offset;

/// {"char", "byte"}.
json::Value offset_to_value(const Offset& offset);
/// {"expected", "actual"}.
json::Value context_to_value(const Context& context);
/// The members of `at` that are present, in declaration order.
json::Value at_to_value(const At& at);

/// Reads an Offset from an object (members by name, others ignored) or an array of exactly its
/// two values. Throws Error "missing field `byte`", "invalid length 1, expected struct Offset
/// with 2 elements", "invalid length 3, expected fewer elements in array", "invalid type: ...,
/// expected struct Offset", or the type error of a member ("invalid value: integer `-1`,
/// expected u64").
Offset offset_from_value(const json::Value& value);
/// Reads a Context the same way ("struct Context").
Context context_from_value(const json::Value& value);
/// Reads an At from an object or from an array of up to 11 values in declaration order, of
/// which `channel` (0) and `kind` (2) are required; optional members may be missing or null.
/// Throws Error "missing field `kind`", "invalid length 2, expected struct At with 11
/// elements", "invalid length 12, expected fewer elements in array", "invalid type: ...,
/// expected struct At", or a member's type error.
At at_from_value(const json::Value& value);

}  // namespace zelvane::diffing
