// How a port compared with the recording of the original: the one report that the drivers write
// in diff mode, that `diff --json` prints, that last-diff.json keeps and that every command
// needing a verdict receives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"

namespace zelvane::model {

/// One distinct difference among the failing cases.
struct Group {
  /// 8 lower-case hex digits, stable across runs for the same fn, channel, path and kind.
  std::string id;
  std::optional<std::string> fn;
  std::string channel;
  /// The first difference's path with array indexes emptied ("[3]" becomes "[]").
  std::optional<std::string> path;
  std::string kind;
  std::uint64_t cases = 0;
  /// The first mismatch entry of the group (a unit's diff) or the first case's name.
  json::Value example;
};

/// Pass counts of the last runs of one port.
struct Trend {
  /// Oldest first, this run last; at most 10.
  std::vector<std::uint64_t> passed;
  std::uint64_t total = 0;
  /// The last three changes to the port gained no matching case.
  bool stalled = false;
};

/// The result of one custom batch-index check.
struct BatchDiff {
  /// A function name, or "*" when the check as a whole failed to run.
  std::string function;
  std::string index;
  std::uint64_t groups = 0;
  std::uint64_t cases = 0;
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t rank_checks = 0;
  std::uint64_t rank_passed = 0;
  std::uint64_t rank_failed = 0;
  std::vector<json::Value> mismatches;
  /// The check could not run.
  std::optional<std::string> error;
  /// Positions in known-diffs.jsonl of the entries the check accepted; never serialized.
  std::vector<std::size_t> used_known_diffs;
};

/// How a port compared with the recording. `mismatches` holds the failing cases as objects with
/// `fn`, `args`, `expected`, `actual` and, once located, `at`; `passed` counts exact matches
/// plus `accepted`. Fields are in the order of the report's JSON keys.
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
  std::optional<Trend> trend;
  std::vector<Group> groups;
  std::uint64_t untyped_errors = 0;
  std::uint64_t legacy_cases = 0;
  std::uint64_t not_rerun = 0;
  std::vector<std::string> notes;
  std::optional<std::string> schema;
  std::optional<std::string> at;
  std::optional<std::string> port;
  std::vector<BatchDiff> batches;
};

}  // namespace zelvane::model
