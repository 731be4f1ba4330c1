// One generated input that `record` left out, with the reason: the entries of dropped.json.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"

namespace zelvane::recording {

/// The reason given for an input that does not fit the original's parameter types; such inputs
/// are listed apart and never refuse a recording.
inline constexpr std::string_view kInapplicableKind =
    "not recorded: the arguments do not fit the original's parameter types, so it cannot be "
    "called with them";
/// The reason given for an input that the language driver skipped.
inline constexpr std::string_view kSkippedByDriverKind =
    "not recorded: the driver skipped it (its result could not be encoded as JSON, or the "
    "arguments did not decode)";
/// The reason given for an input after the one on which the original ended the run.
inline constexpr std::string_view kNotRunKind =
    "not run: the original ended the run early (exit, abort)";
/// The reason given for an input on which the original's process ended with an error status.
inline constexpr std::string_view kProcessEndedKind =
    "not recorded: the original ended the process with an error status on it (exit, abort)";

/// A left-out input: the reason, the function (or class) it was for, and the FNV-1a digest of
/// its compact JSON text, which names the input without showing it.
struct DroppedCase {
  std::string kind;
  std::string function;
  std::string input;

  bool operator==(const DroppedCase&) const = default;
};

/// `dropped` as an object with `kind`, `function` and `input`, in this order.
json::Value dropped_case_to_value(const DroppedCase& dropped);

/// Reads a DroppedCase from an object (members by name, unknown ones ignored) or from an array
/// of exactly its three strings. Throws Error with the JSON reader's wording: "missing field
/// `kind`", "duplicate field `kind`" is left to the text reader, "invalid length 2, expected
/// struct DroppedCase with 3 elements", "invalid type: ..., expected struct DroppedCase", and
/// "invalid type: ..., expected a string" for a member of the wrong type.
DroppedCase dropped_case_from_value(const json::Value& value);

/// The DroppedCase the case runners write for `input`: `function` is its `fn` when that is a
/// string, else its `class` when that is a string, else "?"; `input` is the FNV-1a digest of
/// its compact JSON text. Never fails.
DroppedCase dropped_case_for_input(std::string_view reason, const json::Value& input);

}  // namespace zelvane::recording
