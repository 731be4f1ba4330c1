// Recording and diffing a C unit: one generated C program holds every case as constant data and
// runs each in a forked child process, calling the original (compiled from the unit's sources)
// or the port (the crate's built library). The parent kills a child that outlives the per-case
// time-out, and a child that crashes ends only its own case.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "harness/common/protocol.h"
#include "json/value.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// Which side a replay program calls.
enum class CSide { Original, Port };

/// The text of the replay program calling `side` on `cases` (inputs or recorded lines, one JSON
/// object each with `fn` and `args`). A case the program cannot hold gets no call.
std::string c_replay_source(const model::Manifest& manifest, std::span<const json::Value> cases,
                            CSide side);

/// The outcome of one case as the program reported it: the result line's `ok` and, when the
/// call changed an argument, `args_after`; or why it has none ("killed by signal 11", "timed
/// out", ...) with `timed_out` set for a case that ran out of time.
struct CReplayOutcome {
  std::optional<json::Value> ok;
  std::optional<json::Value> args_after;
  std::string failure;
  bool timed_out = false;
  bool unfit = false;
};

/// The outcome of case `index` of `case_value` from the program's output line `line` (without
/// the index): "ok <tokens>", "signal <n>", "exit <code>", "ended" or "timeout". Throws Error
/// when the tokens do not fit the function's result and arguments.
CReplayOutcome c_replay_outcome(const model::ExportedFn& fn, const json::Value& case_value,
                                std::string_view line);

/// Records the inputs of the C unit in `crate_dir` by calling the original, each case given
/// `case_timeout`: writes
/// `cases.jsonl`, `.zelvane/timed-out.json` and `.zelvane/dropped.json`, and returns the path
/// of `cases.jsonl`. A crashed case is dropped as one that ended the process, a hung one is
/// timed out, and an input the program cannot pass is dropped as not fitting. With `sandbox`
/// (the repository root) the program runs confined (process/sandbox.h), each case's process
/// under the CPU and memory limits. Throws the compile and run errors and those of the sandbox.
/// `unreached`, when given, makes the run a guided one (`RecordRequest::unreached`): each line
/// ends with "reached_new", and the run's line report holds the lines of the cases that did.
std::filesystem::path record_c_unit(
    const std::filesystem::path& crate_dir, const model::Manifest& manifest,
    std::span<const json::Value> inputs, std::chrono::nanoseconds case_timeout,
    const std::optional<std::filesystem::path>& sandbox = std::nullopt,
    const std::optional<std::filesystem::path>& unreached = std::nullopt);

/// Replays `cases.jsonl` of the C unit in `crate_dir` against the built port and returns the
/// summary, a crashed or hung case counted as failed.
DriverSummary c_driver_diff(const std::filesystem::path& crate_dir, const model::Manifest& manifest,
                            bool ignore_key_order, std::chrono::nanoseconds case_timeout);

}  // namespace zelvane::harness
