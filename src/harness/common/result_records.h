// The result records of record, bench, fuzz and the Android build, and their JSON forms: fixed
// key order, and keys left out (never written as null or empty) when their condition holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace zelvane::harness {

/// One function's timing in `bench`.
struct BenchRow {
  std::string fn;
  uint64_t cases = 0;
  double original_ns = 0;
  double rust_ns = 0;
  /// original_ns / rust_ns; below 1 the port is slower as its callers call it.
  double speedup = 0;
  /// The last diff matched fewer cases than were recorded for this function.
  bool failing = false;
};

/// The summary of one `bench` run.
struct Verdict {
  double speedup = 1;
  std::vector<std::string> faster;
  std::vector<std::string> slower;
  std::string advice;
  std::vector<std::string> left_out;
};

/// What the rounds of `fuzz` drew for one export: inputs not in the recording nor tried before,
/// and how many of those the original returned on (the others threw or were not recorded).
struct FuzzFunction {
  std::string name;
  uint64_t fresh = 0;
  uint64_t returned = 0;
};

/// The result of `fuzz`.
struct FuzzOutcome {
  uint64_t seed = 0;
  uint64_t rounds = 0;
  uint64_t cases = 0;
  uint64_t passed = 0;
  uint64_t failed = 0;
  std::vector<std::string> missing;
  /// The first mismatches, each in the diff's mismatch form.
  std::vector<json::Value> mismatches;
  uint64_t kept = 0;
  /// Of the kept cases, those kept for reaching lines of the original no recorded case ran.
  uint64_t coverage_kept = 0;
  /// The recording (cases.jsonl) that kept cases go to.
  std::filesystem::path recording;
  uint64_t dropped = 0;
  /// The run stopped before its time was up: round after round drew only inputs already tried.
  bool exhausted = false;
  /// One per export of the unit, in manifest order.
  std::vector<FuzzFunction> functions;
};

/// The clock and random seed a recording run was pinned to.
struct Pin {
  /// Milliseconds since the Unix epoch, UTC.
  int64_t now_ms = 0;
  uint32_t seed = 0;

  bool operator==(const Pin&) const = default;
};

/// One input that recording left out.
struct DroppedCase {
  /// Why it was left out.
  std::string kind;
  /// The input's function or class name, "?" when it has none.
  std::string function;
  /// 16 hexadecimal digits identifying the input.
  std::string input;

  bool operator==(const DroppedCase&) const = default;
};

/// The result of `record` for one unit.
struct RecordOutcome {
  std::filesystem::path path;
  uint64_t cases = 0;
  uint64_t errors = 0;
  uint64_t traps = 0;
  uint64_t nested = 0;
  /// Cases per function; written with the keys in sorted order.
  std::map<std::string, uint64_t> per_function;
  /// Cases per function that ended in an error; functions without one are absent. Not written.
  std::map<std::string, uint64_t> per_function_errors;
  /// Why the original's line coverage was not measured, for a unit whose language measures it;
  /// absent when it was measured or the language has none. Not written.
  std::optional<std::string> coverage_unmeasured;
  /// `record --from-tests` can record the unit's own test suite. Not written.
  bool tests_capturable = false;
  std::vector<std::string> regex_functions;
  std::vector<std::string> decoded;
  std::vector<json::Value> timed_out;
  std::optional<json::Value> coverage;
  std::optional<Pin> pinned;
  uint64_t generated = 0;
  std::vector<DroppedCase> dropped;
  uint64_t inapplicable = 0;
  /// Inputs drawn past the count and kept because they reached lines of the original no other
  /// case reached. Not written.
  uint64_t coverage_kept = 0;
};

/// One ABI of an Android build.
struct Library {
  std::string abi;
  std::filesystem::path path;
  uint64_t entry_points = 0;
};

/// The report of an Android build.
struct Report {
  std::filesystem::path ndk;
  uint32_t api = 0;
  std::vector<Library> libraries;
};

// JSON forms. Floats that are NaN or infinite are written as null. A path that is not UTF-8
// throws Error "path contains invalid UTF-8 characters".

/// {"fn", "cases", "original_ns", "rust_ns", "speedup"}, then "failing": true when failing.
json::Value to_json(const BenchRow& row);
/// {"speedup", "faster", "slower", "advice"}, then "left_out" when not empty.
json::Value to_json(const Verdict& verdict);
/// Nine keys from "seed" to "recording", then "dropped" when not 0.
json::Value to_json(const FuzzOutcome& outcome);
/// {"now_ms", "seed"}.
json::Value to_json(const Pin& pin);
/// {"kind", "function", "input"}.
json::Value to_json(const DroppedCase& dropped);
/// Reads a DroppedCase from an object (members by name, unknown ones ignored) or from an array
/// of exactly its three strings. Throws Error "missing field `kind`", "invalid length 2,
/// expected struct DroppedCase with 3 elements", "invalid length 4, expected fewer elements in
/// array", "invalid type: ..., expected struct DroppedCase", or "invalid type: ..., expected a
/// string" for a member that is not a string.
DroppedCase dropped_case_from_json(const json::Value& value);
/// "path", "cases", "errors", "traps", then the optional keys in their order.
json::Value to_json(const RecordOutcome& outcome);
/// {"abi", "path", "entry_points"}.
json::Value to_json(const Library& library);
/// {"ndk", "api", "libraries"}.
json::Value to_json(const Report& report);

/// The JSON array of the rows, as `bench --json` prints it.
json::Value bench_rows_json(std::span<const BenchRow> rows);

}  // namespace zelvane::harness
