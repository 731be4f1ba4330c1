// Steps that the script drivers of Ruby, PHP, C#, PowerShell and Swift take alike: the case runner
// a recording hands its inputs to, finding the recorded cases, running a driver to its end with
// the failure's last lines, publishing a recording, installing the port's built library beside a
// wrapper and reading one side's bench timings.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/bench.h"
#include "harness/case_runner.h"
#include "json/value.h"
#include "model/manifest.h"
#include "process/command.h"

namespace zelvane::harness {

/// The case runner a script driver's recording hands its inputs to (`run_cases_ruby`,
/// `run_cases_csharp`, `run_cases_pwsh` in use).
using RunDriverCases = std::function<void(
    std::span<const json::Value> inputs, const std::filesystem::path& work_dir,
    const std::filesystem::path& out_path, const std::optional<std::filesystem::path>& sandbox,
    const BuildDriverCommand& build_driver_command)>;

/// `<crate>/cases.jsonl`; throws "no cases.jsonl in {} (run `zelvane record` first)" when it
/// does not exist.
std::filesystem::path recorded_cases_path(const std::filesystem::path& crate_dir);

/// Which streams a failed driver's message quotes.
enum class FailureTail { Stderr, StderrThenStdout };

/// Runs `command` (with ZELVANE_MESSAGES set to "1" when `messages`, else removed) to its end.
/// Throws "running {label}" over a failed start and "{label} failed ({status}):\n{last 30
/// lines}".
void run_driver_to_end(process::Command command, std::string_view label, bool messages,
                       FailureTail tail);

/// The first function of `inputs`, by bytes, with no line in `recording`; none when every one
/// has a line. A function all of whose inputs the run in `work_dir` left out for a reason other
/// than an unencodable result (they timed out, ended the process, were never run or did not fit:
/// "timed-out.json" and "dropped.json") is not asked for a line.
std::optional<std::string> function_without_line(
    std::span<const json::Value> inputs, std::string_view recording,
    const std::optional<std::filesystem::path>& work_dir = std::nullopt);

/// `function_without_line` of the recording at `path`, read only as far as it takes to find a
/// line of every function: mostly the first few. Throws "reading {}".
std::optional<std::string> function_without_line_in_file(std::span<const json::Value> inputs,
                                                         const std::filesystem::path& path,
                                                         const std::filesystem::path& work_dir);

/// Renames `recording` to `<crate>/cases.jsonl` once every function of `inputs` has a line in
/// it. Throws "{refusal}" filled with the first function without one and "cases.jsonl" (the
/// previous cases stay), "reading {}" and "publishing {}".
std::filesystem::path publish_recording(const std::filesystem::path& crate_dir,
                                        std::span<const json::Value> inputs,
                                        const std::filesystem::path& recording,
                                        std::string_view refusal);

/// The first of `lib<name>.dylib`, `lib<name>.so`, `<name>.dll` in `folder`, `name` being the
/// crate name with "-" written "_".
std::optional<std::filesystem::path> library_in(const std::filesystem::path& folder,
                                                const model::Manifest& manifest);

/// Builds the port and copies its library into `<crate>/<folder>` under the name cargo gave it,
/// or under `file_name` when one is given; returns the copy's path.
std::filesystem::path install_port_library(const std::filesystem::path& crate_dir,
                                           const model::Manifest& manifest, std::string_view folder,
                                           std::optional<std::string> file_name = std::nullopt);

/// The JSON object a bench run wrote to `output`. Throws "the bench driver wrote no timings to
/// {}" and "reading {}" over a parse error.
json::Value read_bench_timings(const std::filesystem::path& output);

/// The command of one side's bench run (the port's when `rust`), writing its timings to `output`.
using BenchSideCommand =
    std::function<process::Command(bool rust, const std::filesystem::path& output)>;

/// The rows of a bench whose driver times one side a run over `cases`, each side's run a
/// `run_bench_leaving_out` of `program` ("{failure} failed …" when it ends badly), a case left
/// out on either side left out on both (`bench_sides_leaving_out`).
std::vector<BenchRow> bench_sides_in_turn(const std::filesystem::path& crate_dir,
                                          const model::Manifest& manifest,
                                          const std::filesystem::path& cases, std::uint64_t min_ms,
                                          std::string_view program, std::string_view failure,
                                          const BenchSideCommand& command);

/// Sets `ZELVANE_MESSAGES` for a unit whose errors compare by message, and clears it otherwise.
void set_messages_env(process::Command& command, const model::Manifest& manifest);

}  // namespace zelvane::harness
