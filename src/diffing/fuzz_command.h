// `zelvane fuzz`: fresh inputs from a seed run through the original and the port, the
// recording set aside meanwhile and put back exactly as it was, kept cases appended after it,
// and the outcome printed as text or JSON.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "diffing/fuzz_rounds.h"
#include "harness/common/result_records.h"

namespace zelvane::diffing {

/// One recording file as it was before the rounds: its bytes, or none when it was absent (or
/// could not be read).
struct SavedFile {
  std::filesystem::path path;
  std::optional<std::string> bytes;
  /// Its modification time when read, given back with the bytes so builds that watch the
  /// crate's files see nothing changed.
  std::optional<std::filesystem::file_time_type> modified;
};

/// The recording files of a crate (cases.jsonl and its lists) as they are now.
struct RecordingSnapshot {
  std::vector<SavedFile> files;
};

/// Reads the snapshot of `crate_dir`'s recording files.
RecordingSnapshot take_recording_snapshot(const std::filesystem::path& crate_dir);

/// Writes every saved file back (removing those that were absent) with its saved modification
/// time; a file that already holds its saved bytes is not rewritten. Then removes the crate's
/// coverage folder. Throws, after trying every file, "the recording could not be put back after
/// fuzzing (...)" naming the files that failed and the restore copy the caller must keep.
void put_recording_back(const RecordingSnapshot& snapshot, const std::filesystem::path& crate_dir);

/// Removes a crate's fuzz restore copy when it goes out of scope, unless told to keep it (the
/// recording could not be put back, so the copy is the whole recording).
class RestoreCopyGuard {
 public:
  explicit RestoreCopyGuard(const std::filesystem::path& crate_dir);
  RestoreCopyGuard(const RestoreCopyGuard&) = delete;
  RestoreCopyGuard& operator=(const RestoreCopyGuard&) = delete;
  ~RestoreCopyGuard();
  void keep() { keep_ = true; }

 private:
  std::filesystem::path folder_;
  bool keep_ = false;
};

/// The whole fuzz run of one crate: checks, recording lock and restore copy, rounds, the
/// recording put back, kept cases appended. Throws the first problem; when putting the recording
/// back fails, the restore copy is kept for the next lock to restore and the command fails.
harness::FuzzOutcome fuzz_unit(const FuzzRequest& request);

/// `--time` as a duration: refuses NaN, infinities and negative numbers, and 2^64 seconds or
/// more; a value beyond what the duration holds saturates.
std::chrono::nanoseconds fuzz_time_budget(double seconds);

/// A seed below 1,000,000,000 drawn from the clock and the process id.
std::uint64_t draw_fuzz_seed();

/// The text report of an outcome, each line ending in "\n".
std::string fuzz_text_report(const harness::FuzzOutcome& outcome);

/// Runs `zelvane fuzz`; returns 1 when a fresh case differs, else 0, or throws the error to print.
int fuzz_command(const cli::Fuzz& options);

}  // namespace zelvane::diffing
