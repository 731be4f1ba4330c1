// The JSON form of the diff report and its records, as the drivers write it, `diff --json`
// prints it and last-diff.json keeps it: keys in declaration order, empty and absent members
// left out, and the reader that takes them back in any order.
#pragma once

#include <string_view>

#include "json/value.h"
#include "model/diff_outcome.h"

namespace zelvane::diffing {

using model::BatchDiff;
using model::DiffOutcome;
using model::Group;
using model::Trend;

/// The report's JSON object: `total`, `passed`, `failed`, `missing` and `mismatches` always, the
/// other keys only when not 0, not empty or present.
json::Value serialize_diff_outcome(const DiffOutcome& outcome);
/// {"id", "fn"?, "channel", "path"?, "kind", "cases", "example"}.
json::Value group_to_value(const Group& group);
/// {"passed", "total", "stalled"}.
json::Value trend_to_value(const Trend& trend);
/// The six counts from `function` to `failed` always, then the rank counts, `mismatches` and
/// `error` when not 0, not empty or present; `used_known_diffs` is never written.
json::Value batch_diff_to_value(const BatchDiff& batch);

/// Reads a report from a JSON value: keys in any order, unknown keys ignored, a missing or null
/// optional key read as its default. Throws Error "missing field `{}`" for a missing required
/// key, "invalid type: ..., expected struct DiffOutcome" for a value that is no record, or a
/// member's own type error.
DiffOutcome diff_outcome_from_value(const json::Value& value);
/// Reads a Group the same way ("struct Group").
Group group_from_value(const json::Value& value);
/// Reads a Trend the same way ("struct Trend"); all three keys are required.
Trend trend_from_value(const json::Value& value);
/// Reads a BatchDiff the same way ("struct BatchDiff"), `used_known_diffs` included.
BatchDiff batch_diff_from_value(const json::Value& value);

/// Reads a report from JSON text. Throws the JSON reader's error, "duplicate field `{}` at line
/// L column C" for a key that any object of the text repeats, or an error of
/// `diff_outcome_from_value`.
DiffOutcome parse_diff_outcome(std::string_view text);

}  // namespace zelvane::diffing
