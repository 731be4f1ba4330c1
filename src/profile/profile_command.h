// `zelvane profile`: runs a workload of the original application under its language's
// profiler in a temporary folder, folds what the profiler wrote into the function table, and
// builds the report of what to port.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "model/language.h"
#include "profile/report.h"
#include "profile/stats.h"

namespace zelvane::profile {

/// Runs `workload` (program first, then its arguments, each one word) in the repository at
/// `root` under the profiler of `language` (detected from the root's markers when absent, a
/// root without markers counting as TS/JS) and returns the report. `command_name` ("profile" or
/// "go") is the command the messages name. The temporary folder is removed however the run
/// ends. Throws the refusals (no workload, a root that is a file, a language without a profiler,
/// a workload the language's profiler cannot run), the workload's start failure, failure ("the
/// workload failed ({})") or time-out, and a profiler output that cannot be read.
Report profile_command(std::string_view command_name, const std::filesystem::path& root,
                       const std::vector<std::string>& workload, std::optional<Language> language);

/// `profile_command` as the command line and the MCP server run it, named "profile".
Report profile_entry(const std::filesystem::path& root, const std::vector<std::string>& workload,
                     std::optional<Language> language);

/// The canonical form of the repository folder `root`; throws "no folder {}" when nothing is
/// there and "{} is a file; `{}` takes the folder of the repository" for anything else.
std::filesystem::path repo_folder_arg(const std::filesystem::path& root,
                                      std::string_view command_name);

/// Builds the report of a run from what its language's profiler gave.
Report assemble_report(const std::filesystem::path& root, Language language,
                       const std::vector<std::string>& workload, const ProfileData& data);

/// Runs `zelvane profile`: prints the report as pretty JSON with `--json`, else as Markdown;
/// returns 0, or throws the error to print.
int profile_command(const cli::Profile& options);

}  // namespace zelvane::profile
