// What every language driver and its harness side share: the crate's work folder and its lock,
// per-run output files, checked runs, the pinned clock given to a driver, the built library a
// driver loads, and the check of a diff summary against the recorded cases.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_lock.h"
#include "harness/common/result_records.h"
#include "json/value.h"
#include "model/manifest.h"
#include "process/command.h"
#include "process/process.h"

namespace zelvane::harness {

/// The work folder of a unit crate: `<crate>/.zelvane`. Throws when it is a link leaving the
/// crate (paths::refuse_links_leaving_crate).
std::filesystem::path work_dir_of(const std::filesystem::path& crate_dir);

/// The work folder of a unit crate, created when missing, refused as work_dir_of refuses it.
std::filesystem::path make_work_dir(const std::filesystem::path& crate_dir);

/// Creates the work folder and takes the exclusive lock `<crate>/.zelvane/driver.lock`, waiting
/// until it is free. Throws "opening {}" or "locking {}" with the lock path.
FileLock lock_driver_dir(const std::filesystem::path& crate_dir);

/// A fresh output path `<crate>/.zelvane/<stem>-<pid>-<nanos>-<n>.json`, after sweeping
/// `<stem>.json` and `<stem>-*.json` files older than ten minutes. Throws the error of creating
/// the work folder.
std::filesystem::path driver_output_file(const std::filesystem::path& crate_dir,
                                         std::string_view stem);

/// Runs `command` to its end without a time limit, in a fresh temporary folder when it has none,
/// and gives its status and output. Throws the process layer's start errors unchanged.
process::CapturedOutput run_captured(const process::Command& command);

/// Runs `command` (in a fresh temporary folder when it has none) and returns when it exits with
/// status 0. Throws "{label} failed ({status}):\n{last 25 lines of stderr}" otherwise, and the
/// process layer's start and time-out errors unchanged.
void run_checked(const process::Command& command, std::string_view label);

/// The last `count` lines of what a child wrote to its standard error, decoded as UTF-8 with
/// invalid bytes replaced, in their order, joined with "\n".
std::string stderr_last_lines(std::string_view stderr_bytes, std::size_t count = 25);

/// The pin of `<crate>/pinned.json`, from an object or from the array [now_ms, seed]; nothing
/// when the file is absent or cannot be read. Throws "reading {} (`now_ms`, `seed`)" with the
/// path over the parse error (either field missing or given twice, `now_ms` not a signed 64-bit
/// integer, `seed` not an unsigned 32-bit one).
std::optional<Pin> read_pinned_json(const std::filesystem::path& crate_dir);

/// Sets on `command` the crate's pinned clock (ZELVANE_NOW_MS, ZELVANE_SEED, TZ=UTC) or removes
/// ZELVANE_NOW_MS and ZELVANE_SEED when there is no pin; always removes ZELVANE_CASE. Throws
/// the error of `read_pinned_json`.
void pin_case_env(process::Command& command, const std::filesystem::path& crate_dir);

/// `path` as one word for a POSIX shell, for the commands that messages suggest.
std::string shell_quote_path(const std::filesystem::path& path);

/// `library` when it is given; else throws "no built library in {folder} (run `zelvane build
/// {crate}` first)".
std::filesystem::path require_built_library(const std::optional<std::filesystem::path>& library,
                                            const std::filesystem::path& folder,
                                            const std::filesystem::path& crate_dir);

/// The first of `lib<stem>.so`, `lib<stem>.dylib`, `<stem>.dll` in `<crate>/target/release`.
/// Throws the error of `require_built_library` when none exists.
std::filesystem::path release_library_path(const std::filesystem::path& crate_dir,
                                           const model::Manifest& manifest);

/// A driver's diff summary, keys it left out zero or empty.
struct DriverSummary {
  std::uint64_t total = 0;
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::vector<std::string> missing;
  std::vector<json::Value> mismatches;  // objects with fn, args, expected, actual
  std::uint64_t untyped_errors = 0;
  std::uint64_t legacy_cases = 0;
  std::uint64_t not_rerun = 0;
};

/// A diff driver's summary from its JSON text; members other than the summary's are ignored.
/// Throws the JSON reader's error, or "invalid type: ..., expected struct DiffSummary".
DriverSummary parse_driver_summary(std::string_view text);

/// Reads and removes the summary a diff driver wrote to `output`, and accepts it only when its
/// counts agree with the non-blank lines of `<crate>/cases.jsonl` (unreadable: accepted as is).
/// Throws "{label} wrote no result this run, ...", "reading the result of {} ({})" over a parse
/// error, or "{label} counted ...; the verdict is not trusted. ...".
DriverSummary check_driver_verdict(const std::filesystem::path& crate_dir,
                                   const std::filesystem::path& output, std::string_view label);

/// The first half of `check_driver_verdict`: reads, removes and parses the summary, without
/// comparing its counts with the recording.
DriverSummary read_driver_summary(const std::filesystem::path& crate_dir,
                                  const std::filesystem::path& output, std::string_view label);

/// The second half of `check_driver_verdict`: throws "{label} counted ..." unless the summary's
/// counts agree with the non-blank lines of `<crate>/cases.jsonl` (unreadable: accepted).
void check_summary_counts(const std::filesystem::path& crate_dir, const DriverSummary& summary,
                          std::string_view label);

/// While it lives, `check_summary_counts` on this thread takes `lines` as the number of non-blank
/// lines of `cases_file` instead of reading the file again: for a caller that has just counted
/// them and holds the recording lock, so the file cannot change under it.
class CountedRecording {
 public:
  CountedRecording(std::filesystem::path cases_file, std::uint64_t lines);
  ~CountedRecording();
  CountedRecording(const CountedRecording&) = delete;
  CountedRecording& operator=(const CountedRecording&) = delete;

  /// The count for `cases_file` when one is known on this thread.
  static std::optional<std::uint64_t> lines_of(const std::filesystem::path& cases_file);

 private:
  std::filesystem::path cases_file_;
  std::uint64_t lines_;
  CountedRecording* outer_;
};

/// The number of non-blank lines of `cases_file`: the count `CountedRecording` holds for it on
/// this thread, else counted a line at a time; nothing when the file cannot be read.
std::optional<std::uint64_t> recorded_line_count(const std::filesystem::path& cases_file);

/// The function names that have at least one parsable result line with a string `fn`.
std::set<std::string> decode_recording_lines(std::string_view text);

/// The entries of CLASSPATH, empty ones skipped, each made absolute where possible.
std::vector<std::filesystem::path> classpath_entries();

}  // namespace zelvane::harness
