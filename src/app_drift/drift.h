// `app drift`: does the recording still describe the original, and does the build still match
// the recording? The recorded cases are replayed against the original and against the build,
// each failing case gets a verdict that says which side moved, documented examples that no case
// records are listed, and everything is written to `drift-report.md` in the cases folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/app_outcomes.h"

namespace zelvane::app_record {

inline constexpr std::string_view kDriftReportName = "drift-report.md";

inline constexpr std::string_view kOriginalChanged = "original changed";
inline constexpr std::string_view kBothDiffer = "original and port both differ";
inline constexpr std::string_view kPortStillOld = "original changed, port still old";
inline constexpr std::string_view kPortRegression = "port regression";

/// What `app drift` is asked to check.
struct DriftOptions {
  /// Seconds per run for both replays; none = the time-out saved with the recording.
  std::optional<std::uint64_t> timeout;
  std::filesystem::path root;
  /// The build's command line; none = build `rust/app` when it has a Cargo.toml.
  std::optional<std::string> build;
};

/// The fields of cases (case name to fields) that the original's own replay found order noise in.
using OrderNoise = std::vector<std::pair<std::string, std::vector<std::string>>>;

/// One replay of the recorded cases of the canonical `root`: against the build command line when
/// one is given, with the fields of `unordered` compared in any order, else against the
/// original's own recorded command. Writes no report.
using DriftReplay = std::function<model::ReplayOutcome(
    std::optional<std::uint64_t> timeout, const std::filesystem::path& root,
    const std::optional<std::string>& build, const OrderNoise& unordered)>;

/// Builds the front door crate `<root>/rust/app` and returns the path of its executable.
using DriftAppBuild = std::function<std::filesystem::path(const std::filesystem::path& root)>;

/// The operations a drift check calls besides its own reading and writing.
struct DriftSteps {
  DriftReplay replay;
  DriftAppBuild build_app;
};

/// Checks the recording of `options.root` for drift through `steps` and writes
/// `<cases dir>/drift-report.md` (only when everything before succeeded). Throws "--timeout must
/// be at least 1 second", "no folder {}", the configuration reader's errors, "{} is a library:
/// `app drift` checks CLIs and servers; use `zelvane map --check` to find units whose original
/// changed", "no zelvane.json in {}: run `zelvane app record` first", the errors of the steps
/// and of listing the examples, and "writing {}".
model::DriftOutcome app_drift(const DriftOptions& options, const DriftSteps& steps);

/// The words each quoted for a POSIX shell, joined with single spaces.
std::string shell_words_line(std::span<const std::string> words);

/// `text` with every "```" (left to right, without overlap) written as a backtick, U+200B and
/// two backticks, so that it cannot close a code fence.
std::string fence_escape(std::string_view text);

/// One entry per failure of the original run, in order; the verdict says whether the build (when
/// one was checked) fails the same case too.
std::vector<model::Drifted> classify_changed_cases(std::span<const model::Failure> original,
                                                   const model::ReplayOutcome* build_run,
                                                   const std::set<std::string>& build_failures);

/// One entry per failure of the build run, in order (none without a build run); the verdict says
/// whether the original fails the same case too.
std::vector<model::Drifted> classify_failing_cases(const model::ReplayOutcome* build_run,
                                                   const std::set<std::string>& original_failures);

/// Appends to `report` one section per entry of `drifted`, showing the problems of the first
/// failure of `failures` with the same case name.
void write_drift_sections(std::string& report, std::span<const model::Drifted> drifted,
                          std::span<const model::Failure> failures);

/// The text of `drift-report.md` for the two runs and their outcome, before temporary paths are
/// replaced.
std::string drift_report_text(const model::ReplayOutcome& original,
                              const model::ReplayOutcome* build_run,
                              const model::DriftOutcome& outcome);

}  // namespace zelvane::app_record
