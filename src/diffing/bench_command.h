// `zelvane bench`: time the recorded cases on the original and on the port, mark the functions
// that still fail their cases, and print the table with the verdict, or the rows as JSON.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "harness/common/result_records.h"
#include "harness/inputs/function_counts.h"

namespace zelvane::diffing {

/// A replay of the recorded cases that the caller has just made and whose recording lock it
/// still holds: the per-function counts of its mismatches and the exports the port lacks.
struct ReplayedCounts {
  std::map<std::string, harness::FunctionCount> counts;
  std::vector<std::string> missing;
};

/// What a caller of the bench passes in.
struct BenchOptions {
  std::filesystem::path crate_dir;
  std::vector<std::string> node_args;
  std::uint64_t min_ms = 200;
  std::optional<std::filesystem::path> resolve_from;
  /// When given, the rows are marked from this replay instead of replaying the cases again.
  std::optional<ReplayedCounts> replayed;
};

/// Times the unit under its recording lock and returns the rows in the driver's order, each
/// marked failing when the replay of its recorded cases (loosened as `diff` loosens it, or the
/// caller's `replayed`) does not match them all. Throws "`--min-ms` must be at least 1", "cannot
/// make an empty path absolute", "resolving {}", the manifest reader's, the driver's and the
/// replay's errors.
std::vector<harness::BenchRow> bench_unit(const BenchOptions& options);

/// The lines under the table, without line ends: the overall line when a row was kept, the
/// left-out line when a row failed, then the advice.
std::vector<std::string> bench_summary_lines(std::size_t count, const harness::Verdict& verdict);

/// The table (header and one line per row), an empty line, then the summary lines, each ended
/// by a line end.
std::string bench_table_text(std::span<const harness::BenchRow> rows,
                             const harness::Verdict& verdict);

/// Runs `zelvane bench`; returns 0 (the verdict is advice, not a failure) or throws the error
/// to print.
int bench_command(const cli::Bench& options);

}  // namespace zelvane::diffing
