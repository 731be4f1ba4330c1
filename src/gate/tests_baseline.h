// The tests baseline: what the port's tests looked like at the last passing gate, kept in
// `<crate>/.zelvane/tests.json`, and the gate row `tests` that compares against it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "gate/report.h"

namespace zelvane::gate {

/// The counts of a crate's tests and recording; fields in file order.
struct TestCounts {
  std::uint64_t tests = 0;
  std::uint64_t asserts = 0;
  std::uint64_t ignored = 0;
  std::uint64_t should_panic = 0;
  std::optional<std::uint64_t> known_diffs;
  std::optional<std::uint64_t> recorded_cases;
  std::optional<std::uint64_t> known_diffs_accepted;
  std::optional<std::uint64_t> dropped_accepted;

  bool operator==(const TestCounts&) const = default;
};

/// The counts now: test attributes, assertions, `#[ignore]` and `#[should_panic]` in the port's
/// sources and under `tests`, the entries of known-diffs.jsonl and the non-blank lines of
/// cases.jsonl (read under the recording lock; absent when the file cannot be read).
TestCounts count_tests(const std::filesystem::path& crate_dir);

/// The entries of `<crate>/known-diffs.jsonl`; 0 when it is missing or cannot be read.
std::uint64_t count_known_diffs(const std::filesystem::path& crate_dir);

/// The saved baseline; nothing when the file cannot be read or does not hold valid counts.
std::optional<TestCounts> read_tests_baseline(const std::filesystem::path& crate_dir);

/// Saves the counts now as the baseline, with the accepted counts the gate passed in (a count
/// of 0 is left out). The file is replaced atomically. Throws the OS error of a failed step.
void save_tests_baseline(const std::filesystem::path& crate_dir,
                         std::optional<std::uint64_t> accepted_known_diffs,
                         std::optional<std::uint64_t> accepted_dropped);

/// The row "tests": fails when tests or assertions were removed, or tests ignored, since the
/// last passing gate.
Check compare_tests_baseline(const std::filesystem::path& crate_dir);

}  // namespace zelvane::gate
