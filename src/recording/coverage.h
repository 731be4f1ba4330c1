// Coverage of the original: which lines of the unit's source files the recorded cases ran, read
// from the V8 coverage files Node writes and the line reports of the Python driver, and the
// sentence `record` and the gate print about it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/driver_row.h"
#include "json/value.h"
#include "model/manifest.h"

namespace zelvane::recording {

/// The lines of one measured file.
struct FileCoverage {
  /// The path relative to the repository root with "/" separators, or the whole path when the
  /// file lies outside the root.
  std::string file;
  std::uint64_t lines = 0;
  std::uint64_t reached = 0;
  /// The code lines not reached, as ranges ("3-5, 9"); empty when none.
  std::string missed;
};

/// The coverage summary kept as the `coverage` member of recorded-from.json.
struct Coverage {
  std::uint64_t lines = 0;
  std::uint64_t reached = 0;
  std::vector<FileCoverage> files;
};

/// `<crate>/.zelvane/coverage`, where the original's processes write their coverage files.
std::filesystem::path coverage_dir(const std::filesystem::path& crate_dir);

/// The JSON object of a summary: `lines`, `reached`, `files` (each `file`, `lines`, `reached`,
/// `missed`).
json::Object coverage_to_json(const Coverage& coverage);

/// The summary of a TS/JS unit from the V8 coverage documents in `coverage_dir`. Nothing when
/// the folder cannot be listed, holds no document, or no document mentions a file of the unit.
std::optional<Coverage> read_coverage_ranges(const std::filesystem::path& coverage_dir,
                                             const model::Manifest& manifest);

/// The summary from the line reports a driver writes ("<language>-<pid>.json" with the language's
/// name, "python-" for a Python unit; each an object
/// whose keys are the measured files and whose values hold `lines` and `reached`), merged.
/// Nothing when the folder cannot be listed or no report names a file.
std::optional<Coverage> read_line_reports(const std::filesystem::path& coverage_dir,
                                          const model::Manifest& manifest);

/// The summary of the original's runs, read as the unit's language leaves it (its driver row's
/// `coverage`): nothing for a language whose runs measure none.
std::optional<Coverage> read_original_coverage(const std::filesystem::path& coverage_dir,
                                               const model::Manifest& manifest);

/// The `coverage` member of `<crate>/recorded-from.json` when the file reads as UTF-8, parses
/// and the member is an object; nothing otherwise.
std::optional<json::Value> read_recorded_coverage(const std::filesystem::path& crate_dir);

/// Why a recording of the unit holds no coverage, as its language's driver row words it, and
/// whether the gate's coverage row fails on it.
std::optional<harness::UnmeasuredCoverage> unmeasured_coverage(const model::Manifest& manifest);

/// The coverage sentence ("the recorded cases ran 57 of the original's 120 lines (47%)...").
/// Nothing when `lines` or `reached` is not a non-negative integer, or `lines` is 0. The lines
/// never run are to be reached with `record --from-tests` where the unit's test suites can be
/// captured (`tests_capturable`), else with `record --inputs`.
std::optional<std::string> check_recorded_coverage(const json::Value& coverage,
                                                   bool tests_capturable = true);

/// The code lines of the original that no recorded case ran: how many, and each file's as
/// "{file}: {missed}", in the order of `files`.
struct NeverRan {
  std::uint64_t lines = 0;
  std::vector<std::string> files;
};

/// The lines a `Coverage` value says no case ran; none listed when it says every line ran or is
/// not in that form.
NeverRan never_ran_lines(const json::Value& coverage);

/// The path a "file://" URL names, percent-decoded; a "/C:/" form loses its leading slash when
/// `compared_with` is a drive path too. Nothing for any other URL.
std::optional<std::string> file_url_to_path(std::string_view url, std::string_view compared_with);

/// True when `url` is a "file://" URL naming `path`, compared component by component.
bool coverage_url_matches(std::string_view url, const std::filesystem::path& path);

/// The missed line numbers (ascending) as runs: "3-5, 9".
std::string missed_line_ranges(std::span<const std::uint64_t> missed);

}  // namespace zelvane::recording
