// The layout of a unit crate's folder: the fixed names of the recording (`cases.jsonl` and the
// files beside it), the unit manifest, and the work folder `.zelvane/` with the files the
// commands keep there.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

namespace zelvane::paths {

/// The fixed files and folders of one unit crate, as paths under its folder. Only joins: a
/// path is neither checked nor created here (writes into the work folder go through
/// `CrateFolder`, which refuses links that leave the crate).
class CrateLayout {
 public:
  /// In the crate's folder.
  static constexpr std::string_view kCasesFile = "cases.jsonl";
  static constexpr std::string_view kKnownDiffsFile = "known-diffs.jsonl";
  static constexpr std::string_view kRecordedFromFile = "recorded-from.json";
  static constexpr std::string_view kManifestFile = "zelvane.json";
  static constexpr std::string_view kWorkDir = ".zelvane";
  /// In the work folder.
  static constexpr std::string_view kDroppedFile = "dropped.json";
  static constexpr std::string_view kTimedOutFile = "timed-out.json";
  static constexpr std::string_view kLastDiffFile = "last-diff.json";
  static constexpr std::string_view kLastGateFile = "last-gate.json";
  static constexpr std::string_view kDiffHistoryFile = "diff-history.jsonl";
  static constexpr std::string_view kTestsBaselineFile = "tests.json";

  explicit CrateLayout(std::filesystem::path crate_dir) : crate_dir_(std::move(crate_dir)) {}

  const std::filesystem::path& crate_dir() const { return crate_dir_; }

  /// `<crate>/cases.jsonl`.
  std::filesystem::path cases() const { return crate_dir_ / kCasesFile; }
  /// `<crate>/known-diffs.jsonl`.
  std::filesystem::path known_diffs() const { return crate_dir_ / kKnownDiffsFile; }
  /// `<crate>/recorded-from.json`.
  std::filesystem::path recorded_from() const { return crate_dir_ / kRecordedFromFile; }
  /// `<crate>/zelvane.json`.
  std::filesystem::path manifest() const { return crate_dir_ / kManifestFile; }
  /// `<crate>/.zelvane`.
  std::filesystem::path work_dir() const { return crate_dir_ / kWorkDir; }
  /// `<crate>/.zelvane/<relative>`.
  std::filesystem::path in_work_dir(const std::filesystem::path& relative) const {
    return work_dir() / relative;
  }
  /// `<crate>/.zelvane/dropped.json`.
  std::filesystem::path dropped() const { return in_work_dir(kDroppedFile); }
  /// `<crate>/.zelvane/timed-out.json`.
  std::filesystem::path timed_out() const { return in_work_dir(kTimedOutFile); }
  /// `<crate>/.zelvane/last-diff.json`.
  std::filesystem::path last_diff() const { return in_work_dir(kLastDiffFile); }
  /// `<crate>/.zelvane/last-gate.json`.
  std::filesystem::path last_gate() const { return in_work_dir(kLastGateFile); }
  /// `<crate>/.zelvane/diff-history.jsonl`.
  std::filesystem::path diff_history() const { return in_work_dir(kDiffHistoryFile); }
  /// `<crate>/.zelvane/tests.json`.
  std::filesystem::path tests_baseline() const { return in_work_dir(kTestsBaselineFile); }
  /// `.zelvane/<relative>`, relative to the crate: for `CrateFolder` and the link checks.
  static std::filesystem::path work_relative(const std::filesystem::path& relative = {}) {
    return relative.empty() ? std::filesystem::path(kWorkDir)
                            : std::filesystem::path(kWorkDir) / relative;
  }

 private:
  std::filesystem::path crate_dir_;
};

}  // namespace zelvane::paths
