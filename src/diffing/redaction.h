// Turning a diff report into shapes only: where the sides differ, their types and lengths, and
// stable hashes in place of recorded values, arguments and outputs, so that it can be shared.
#pragma once

#include <string>
#include <string_view>

#include "diffing/at.h"
#include "json/value.h"
#include "model/app_outcomes.h"
#include "model/diff_outcome.h"

namespace zelvane::diffing {

/// 16 lower-case hexadecimal digits of the 64-bit FNV-1a hash of `value`'s compact JSON, its
/// objects' keys sorted by their bytes at every depth. Equal values give equal hashes whatever
/// the order of their keys.
std::string value_hash(const json::Value& value);

/// `path` with every quoted key step `["key"]` written as `["#{hash of the key}"]`; dot and
/// index steps stay. A step whose quoted key does not read as a JSON string ends the rewriting:
/// the rest is kept as it is.
std::string redact_path(std::string_view path);

/// `at` without its context and with its path redacted.
void redact_at(At& at);

/// The shape of one mismatch: "fn", "case" (the hash of its arguments), "expected_hash" and
/// "actual_hash" (hashes of a text, array or object result) and its "at" without context and
/// with a redacted path (located afresh when it has none).
json::Value redact_mismatch(const json::Value& mismatch);

/// Replaces every value in `outcome` by its shape: the mismatches, the stale known
/// differences, the groups' examples and paths, and the batch checks' errors and mismatches.
/// Counts, trend, notes and stamps stay.
void redact_outcome(model::DiffOutcome& outcome);

/// Reduces the failures of a whole-app replay to shapes: the arguments become one hash word (a
/// request's method stays and its path becomes a hash); each problem's detail becomes the
/// position of its `at` ("differs" without one), and each `at` loses its context and has its
/// path redacted.
void redact_replay_outcome(model::ReplayOutcome& outcome);

}  // namespace zelvane::diffing
