// Running one recorded case against a build and listing every way the build's run differs from
// what the case expects: exit status, output channels, removed files, the database dump, the
// expected written files (float files within a tolerance) and files written on the build's own.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_compare/normalizers.h"
#include "app_compare/original_run.h"
#include "case_files/trycmd_case.h"
#include "model/app_cases.h"
#include "model/app_outcomes.h"

namespace zelvane::app_record {

class RunFolderPool;

/// What every case of one replay shares, built once and then only read.
struct ReplayContext {
  CompareRules rules;
  /// The build's command words; the first names the program.
  std::vector<std::string> build;
  /// The repository root, canonical.
  std::filesystem::path root;
  std::chrono::seconds timeout{30};
  std::optional<model::EffectsConfig> effects;
  /// The cases folder's `files` snapshot, when the configuration lists fresh files.
  std::optional<std::filesystem::path> fresh;
  /// The configuration's `recorded` case names.
  std::vector<std::string> recorded;
  /// The folders the runs borrow, which outlives them; none: a folder made for each run.
  RunFolderPool* folders = nullptr;
  /// The PATH that watches the original's program (`OriginalWatch`); none: the inherited one.
  std::optional<std::string> path;
  /// The runs are of the original itself (no build): a channel it printed in another order than
  /// recorded is run again (`kOrderReruns` times at most) to tell an order it does not fix from a
  /// change.
  bool original = false;
};

/// How many more runs of the original tell whether the order of a channel is fixed.
inline constexpr int kOrderReruns = 4;

/// True when a further run of the original shows that the order of a channel is not fixed: its
/// text `next` matches `expected` in the recorded order again, or holds the lines of its first
/// text `first` in yet another order.
bool order_moved_again(const CompareRules& rules, std::string_view expected, std::string_view first,
                       std::string_view next, bool wild);

/// Runs the build on `trycmd` and compares the run with what the case expects, in the fixed
/// order status, stdout, stderr, effects, removed files, database dump, expected removed paths,
/// expected files (path order), unexpected written files (path order). `entry` is the case's
/// index entry (its `wild` list says which fields hold recorded wildcards; none: all do);
/// `files_tracked` enables the checks of files removed or written on the build's own. When the
/// runs are of the original and each of its problems is a channel that holds the recorded lines
/// in another order, the original runs again until each such channel shows another order or the
/// recorded one (its order is not fixed: the problems go, and the fields are its `order_noise`),
/// `kOrderReruns` times at most and never for a case with effects. Throws only the run's own
/// error.
model::CaseVerdict compare_case_run(const ReplayContext& context, const TrycmdCase& trycmd,
                                    const model::CaseEntry* entry, bool files_tracked);

/// Compares a finished run with the case; `compare_case_run` without the run.
model::CaseVerdict compare_run_with_case(const ReplayContext& context, const TrycmdCase& trycmd,
                                         const model::CaseEntry* entry, bool files_tracked,
                                         const OriginalRun& run);

/// "exit code N", "a non-zero exit code" or "killed by a signal" (a skipped status has none).
std::string expected_status_text(const CaseStatus& status);
/// "N", "non-zero" or "killed".
std::string expected_status_short(const CaseStatus& status);
/// "exit code N", "killed by a signal" or, for none, "timed out".
std::string run_status_text(const std::optional<process::ExitStatus>& status);
/// "N", "killed" or, for none, "timeout".
std::string run_status_short(const std::optional<process::ExitStatus>& status);

/// The indices in [start, end) where `expected` and `actual` differ beyond `tolerance` (relative,
/// scaled by the larger magnitude and at least 1); equal values and two NaNs agree.
std::vector<std::size_t> float_difference_positions(std::span<const double> expected,
                                                    std::span<const double> actual,
                                                    std::size_t start, std::size_t end,
                                                    double tolerance);

/// `buffer` with "  {path}\n" appended for each path, in order.
void append_path_lines(std::string& buffer, std::span<const std::filesystem::path> paths);

/// The first line of an effects text that starts with "(db dump failed", if any.
std::optional<std::string_view> db_dump_failure_line(std::string_view effects);

/// Rust's `{:e}` of a double: "1.5e-3", "2e0", "0e0", "NaN", "inf".
std::string exponent_f64(double value);

}  // namespace zelvane::app_record
