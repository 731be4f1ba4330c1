// `record --from-tests`: runs the project's own test command with a capture shim in place, then
// de-duplicates and samples the calls it captured into an inputs file for the record run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "process/process.h"

namespace zelvane::harness {

/// The most lines kept per function.
inline constexpr std::size_t kMaxSampledCalls = 1000;
/// The byte limit of a raw capture file when ZELVANE_CAPTURE_MAX_BYTES does not set one.
inline constexpr std::uint64_t kDefaultCaptureMaxBytes = 1073741824;

/// One `record --from-tests` command: its work folder `<crate>/target/from-tests` and the files
/// removed when it ends (failures ignored). A user's own files are never listed.
struct FromTestsRun {
  std::filesystem::path work_dir;
  std::vector<std::filesystem::path> session_files;

  FromTestsRun() = default;
  FromTestsRun(FromTestsRun&& other) noexcept;
  FromTestsRun& operator=(FromTestsRun&&) = delete;
  FromTestsRun(const FromTestsRun&) = delete;
  FromTestsRun& operator=(const FromTestsRun&) = delete;
  ~FromTestsRun();
};

/// What a capture yielded.
struct TestCapture {
  bool capped = false;
  std::uint64_t max_bytes = kDefaultCaptureMaxBytes;
  /// The sampled inputs file.
  std::filesystem::path inputs;
  /// Exports the capture could not wrap, each with its reason.
  std::vector<std::string> not_captured;
  /// Calls kept per function, by the names' bytes.
  std::map<std::string, std::uint64_t> counts;
  bool tests_passed = false;
};

/// The lines kept from a raw capture file.
struct SampledCalls {
  /// Kept lines per function name, in sample slot order.
  std::map<std::string, std::vector<std::string>> lines;
  /// The file held the capped line.
  bool capped_line = false;
};

/// A run with the work folder of the crate at `crate_dir` and no listed files.
FromTestsRun new_from_tests_run(const std::filesystem::path& crate_dir);

/// Lists `path` for removal at the run's end when it lies inside the work folder and is not yet
/// listed; returns whether it was added.
bool from_tests_session_file(FromTestsRun& run, const std::filesystem::path& path);

/// Runs `test_command` (program, then arguments) in the unit's root with the capture shim of the
/// unit's language in place and samples the captured calls into
/// `target/from-tests/test-inputs.<id>.jsonl`. A failing test command is not an error. Throws
/// the manifest's errors, the refusals of a missing command and of other languages, "running
/// `{}`" over a start failure or time-out, and the file errors of its steps.
/// How many of the test command's first words are an `env` that only sets variables (`env` and
/// its NAME=value words), which the capture applies itself; 0 for any other command.
std::size_t leading_env_words(std::span<const std::string> words);

TestCapture capture_from_tests(const std::filesystem::path& crate_dir,
                               std::span<const std::string> test_command);

/// Runs a test command (its words as the user gave them, for the error) with the long-run time-out,
/// its output passed through. Throws "running `{}`" over a start failure or time-out.
process::ExitStatus run_test_command(const process::Command& command,
                                     std::span<const std::string> words);

/// The byte limit set by a ZELVANE_CAPTURE_MAX_BYTES value: trimmed, an optional `+`, decimal
/// digits that fit in 64 bits; none, 0 or anything else gives the default.
std::uint64_t capture_max_bytes(std::optional<std::string_view> value);

/// De-duplicates and samples the raw capture file at `raw` (missing reads as empty), keeping at
/// most 1000 lines per name of `wanted` by a deterministic reservoir.
SampledCalls sample_captured_calls(const std::filesystem::path& raw,
                                   std::span<const std::string> wanted);

/// A byte count in the largest whole unit: "1 GiB", "2 KiB", "3 MiB", "1500 B".
std::string exact_size_text(std::uint64_t bytes);

/// "capture stopped at {}: later calls were not sampled" for a capped capture, else nothing.
std::optional<std::string> capture_limit_note(const TestCapture& capture);

/// A warning for a test run that passed without calling any of the unit's exports, else
/// nothing.
std::optional<std::string> capture_empty_note(const TestCapture& capture);

/// The report of a capture: "Captured {} {} from the tests{}:\n", one line per function count
/// and per not-captured export (the limit note is separate).
std::string capture_summary_text(const TestCapture& capture);

/// The inputs path for the record run: `captured` alone, or `inputs` followed by `captured` in
/// `target/from-tests/record-inputs.<id>.jsonl`. Throws "reading {}" and the write's error.
std::filesystem::path store_captured_inputs(const std::filesystem::path& crate_dir,
                                            const std::optional<std::filesystem::path>& inputs,
                                            const std::filesystem::path& captured);

/// Replaces the crate's `test-inputs.jsonl` with the content of `captured`. Throws "reading
/// {}", "writing {}" or "replacing {} with {}".
void add_test_inputs(const std::filesystem::path& crate_dir, const std::filesystem::path& captured);

}  // namespace zelvane::harness
