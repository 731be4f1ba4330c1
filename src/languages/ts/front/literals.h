// The literal values of recorded cases: the longer strings and the numbers of a JSON value, which
// the gate looks for in a port's source.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "json/value.h"

namespace zelvane::ts {

/// Strings of 8 or more characters, and numbers as the bit patterns of their doubles.
struct RecordedLiterals {
  std::unordered_set<std::string> strings;
  std::unordered_set<std::uint64_t> numbers;
};

/// Adds the literals of `value` and everything nested in it; members named "error" or
/// "error_type" are passed over whole. Never fails.
void collect_case_literals(RecordedLiterals& literals, const json::Value& value);

}  // namespace zelvane::ts
