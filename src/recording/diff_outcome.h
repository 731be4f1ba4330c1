// The counts and failing cases of a comparison of the port with the recording: the part of the
// diff report that known differences change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"

namespace zelvane::recording {

/// How a port compared with the recording. `mismatches` holds the failing cases as objects with
/// `fn`, `args`, `expected` and `actual`; `passed` counts exact matches plus `accepted`.
struct DiffOutcome {
  std::uint64_t total = 0;
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::vector<std::string> missing;
  std::vector<json::Value> mismatches;
  /// Failing cases that known-diffs.jsonl accepts.
  std::uint64_t accepted = 0;
  /// Summaries of the known differences that covered no failing case.
  std::vector<json::Value> stale_known;
  std::uint64_t untyped_errors = 0;
  std::uint64_t legacy_cases = 0;
  std::uint64_t not_rerun = 0;
  std::vector<std::string> notes;
  std::optional<std::string> schema;
  std::optional<std::string> at;
  std::optional<std::string> port;
};

}  // namespace zelvane::recording
