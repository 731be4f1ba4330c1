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

/// The summary of a Python unit from the driver's "python-<pid>.json" reports, merged. Nothing
/// when the folder cannot be listed or no report names a file.
std::optional<Coverage> read_python_coverage(const std::filesystem::path& coverage_dir,
                                             const model::Manifest& manifest);

/// The `coverage` member of `<crate>/recorded-from.json` when the file reads as UTF-8, parses
/// and the member is an object; nothing otherwise.
std::optional<json::Value> read_recorded_coverage(const std::filesystem::path& crate_dir);

/// For a TS/JS or Python unit, whose coverage `record` measures, the sentence saying that none
/// was measured, with the reason when it is known (`.ts` sources run through tsx). Nothing for
/// the other languages, which have no line coverage.
std::optional<std::string> unmeasured_coverage_text(const model::Manifest& manifest);

/// The coverage sentence ("the recorded cases ran 57 of the original's 120 lines (47%)...").
/// Nothing when `lines` or `reached` is not a non-negative integer, or `lines` is 0.
std::optional<std::string> check_recorded_coverage(const json::Value& coverage);

/// The path a "file://" URL names, percent-decoded; a "/C:/" form loses its leading slash when
/// `compared_with` is a drive path too. Nothing for any other URL.
std::optional<std::string> file_url_to_path(std::string_view url, std::string_view compared_with);

/// True when `url` is a "file://" URL naming `path`, compared component by component.
bool coverage_url_matches(std::string_view url, const std::filesystem::path& path);

/// The missed line numbers (ascending) as runs: "3-5, 9".
std::string missed_line_ranges(std::span<const std::uint64_t> missed);

}  // namespace zelvane::recording
