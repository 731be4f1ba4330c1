// The files of a unit crate's recording (cases.jsonl and the lists beside it) and the recorded
// case a line of cases.jsonl holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "paths/crate_folder.h"
#include "paths/crate_layout.h"
#include "process/live_children.h"

namespace zelvane::recording {

/// The names of the recording's files and of the crate's work folder.
inline constexpr std::string_view kCasesFile = paths::CrateLayout::kCasesFile;
inline constexpr std::string_view kWorkDir = paths::CrateLayout::kWorkDir;
inline constexpr std::string_view kDroppedFile = paths::CrateLayout::kDroppedFile;
inline constexpr std::string_view kTimedOutFile = paths::CrateLayout::kTimedOutFile;
inline constexpr std::string_view kCoverageDir = "coverage";

/// `<crate>/cases.jsonl`.
std::filesystem::path cases_path(const std::filesystem::path& crate_dir);
/// `<crate>/.zelvane`.
std::filesystem::path work_dir(const std::filesystem::path& crate_dir);
/// `<crate>/.zelvane/dropped.json`.
std::filesystem::path dropped_path(const std::filesystem::path& crate_dir);
/// `<crate>/.zelvane/timed-out.json`.
std::filesystem::path timed_out_path(const std::filesystem::path& crate_dir);

/// The files copied and restored together, in this order: `<crate>/cases.jsonl`,
/// `<crate>/.zelvane/timed-out.json`, `<crate>/.zelvane/dropped.json`.
std::vector<std::filesystem::path> recording_files(const std::filesystem::path& crate_dir);

/// One line of cases.jsonl. A function case has `fn` and `args`; a class scenario has `class`,
/// `ctor`, `calls` and `results`. Members a line lacks are absent; readers look them up by name.
struct RecordedCase {
  std::optional<json::Value> fn;
  std::optional<json::Value> args;
  std::optional<json::Value> kwargs;
  std::optional<json::Value> ok;
  std::optional<json::Value> error;
  std::optional<json::Value> error_type;
  std::optional<json::Value> panic;
  /// True when the line records the call's side effects; a legacy line lacks it.
  bool post = false;
  std::optional<json::Value> args_after;
  std::optional<json::Value> kwargs_after;
  /// What the call printed, under `stdout` or, for the C#, PHP and PowerShell drivers, `output`.
  std::optional<json::Value> stdout_text;
  std::optional<json::Value> output;
  std::optional<json::Value> class_name;
  std::optional<json::Value> ctor;
  std::optional<json::Value> calls;
  std::optional<json::Value> results;
};

/// The case a parsed line holds: each known member by name, unknown members ignored. Throws
/// Error "invalid type: ..., expected a recorded case" when the line is not an object.
RecordedCase recorded_case_from_value(const json::Value& line);

/// The values of the non-blank lines of a cases.jsonl text, in order (a line of white space
/// only carries no case). Throws the JSON reader's error with "line N" as context.
std::vector<json::Value> read_case_values(std::string_view text);

/// The number of lines of `text` that hold more than white space.
std::uint64_t count_nonblank_lines(std::string_view text);

/// The whole of cases.jsonl as bytes, or nothing when it cannot be read.
std::optional<std::string> read_previous_cases(const std::filesystem::path& cases_file);

/// Puts back the recording that runs which were killed before they could (`kill -9`, a crash)
/// had set aside as `PreviousRecording` does: each "previous-<pid>-<file>" of the work folder
/// whose process is no longer running goes back over the file it was saved from, and the lists
/// (timed-out.json, dropped.json) that such a run had cleared and saved nothing of are removed
/// as the unfinished run's. Returns the ids of the runs put back, in order. Called under the
/// recording's lock, before a new recording reads anything of the last one; files that cannot
/// be put back stay as they are, without a word.
std::vector<long> restore_interrupted_recording(const std::filesystem::path& crate_dir);

/// Removes the scratch files that record runs which were killed left in the work folder: each
/// regular "coverage-sources-<pid>-<n>.json" and "recording.jsonl.zelvane.<pid>.<n>.tmp" whose
/// process is no longer running (never a live run's). Returns how many went; a file that cannot
/// be removed stays without a word. Called under the recording's lock.
std::size_t remove_interrupted_leftovers(const std::filesystem::path& crate_dir);

/// The files of one recording (cases.jsonl, timed-out.json, dropped.json, recorded-from.json)
/// kept as they were while a new recording is made, so that they are replaced together or not at
/// all. Made before the run, it saves each existing file under another name in the work folder (a
/// hard link, or a copy where links are refused) and clears timed-out.json and dropped.json for
/// the run to write. Unless `keep_new` is called, the saved set is put back when the handle goes
/// out of scope; SIGINT and SIGTERM put it back too.
class PreviousRecording {
 public:
  /// Throws the file system's error when a file cannot be saved; nothing is changed then.
  explicit PreviousRecording(const std::filesystem::path& crate_dir);
  ~PreviousRecording();
  PreviousRecording(const PreviousRecording&) = delete;
  PreviousRecording& operator=(const PreviousRecording&) = delete;

  /// The new recording is complete: the saved files are removed.
  void keep_new();

  /// Where the earlier content of `original` (one of the recording's files) is saved; none when
  /// it did not exist.
  std::optional<std::filesystem::path> saved(const std::filesystem::path& original) const;

 private:
  void put_back();

  // The work folder, held open: the saved copies and the cleared lists are made, removed and put
  // back in the folder that was checked, never through a link put in its place.
  std::optional<paths::CrateFolder> work_;
  std::vector<process::SavedFile> files_;
  std::optional<process::ListedRestore> listed_;
};

/// The longest line a recording may hold: a case whose line is longer is refused, not read.
inline constexpr std::uint64_t kMaxCaseLineBytes = std::uint64_t{64} << 20;

/// Refuses a recording that cannot be read in bounded time and memory: a `cases_file` that
/// exists but is not a regular file (a FIFO or a device would block or never end), or that holds
/// a line longer than `kMaxCaseLineBytes` (its number is in the message). The file is scanned in
/// blocks, never held whole. A missing file passes: its callers word that case themselves.
void check_recording_file(const std::filesystem::path& cases_file);

/// The number of elements of `<work>/timed-out.json`; 0 when it cannot be read or parsed.
std::uint64_t count_timed_out(const std::filesystem::path& work);

/// The elements of `<work>/timed-out.json` by why they were left out: those the original ran too
/// long on, and those marked `"too_large": true`. Both 0 when it cannot be read or parsed.
struct TimedOutCounts {
  std::uint64_t ran_long = 0;
  std::uint64_t too_large = 0;
};
TimedOutCounts count_timed_out_kinds(const std::filesystem::path& work);

}  // namespace zelvane::recording
