// `zelvane go`: the hot-path loop of one unit in one command. It picks the function, bridges and
// records it, writes TASK.md, hands the port to a coding agent for a bounded number of turns,
// evaluates each port, times it and switches it on only when everything passed in this run.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "go/outcome.h"
#include "model/language.h"

namespace zelvane::go {

struct GoOptions {
  std::optional<std::size_t> rounds;
  std::filesystem::path root = ".";
  std::vector<std::string> workload;
  /// None when not given, empty or only white space.
  std::optional<std::string> agent;
  std::optional<std::string> function;
  std::size_t count = 200;
  std::size_t min_cases = 20;
  std::optional<Language> lang;
};

/// The crate name of a function: "::" made "_", snake_case, "_" made "-", then "-rs"
/// ("parseConfig" gives "parse-config-rs").
std::string crate_name_for(std::string_view function);

/// `path` with every "\" made "/" and every leading "./" removed.
std::string normalize_unit_path(std::string_view path);

/// The cases of `<crate>/cases.jsonl` and how many of them threw in the original; a file that
/// cannot be read counts as empty.
std::pair<std::uint64_t, std::uint64_t> count_recorded_cases(
    const std::filesystem::path& crate_dir);

/// The next step of a port that matched everything but runs slower than the original.
std::string slower_next_text(const Pick& pick, double speedup);

/// Runs the loop and returns where it stopped. Throws the option errors, "`--rounds` must be at
/// least 1" and "`--rounds` needs `--agent`: rounds are agent turns", and every error of the
/// steps it runs; nothing is switched on then.
Outcome run_go(const GoOptions& options);

/// The command-line arm: runs `run_go`, prints the outcome (pretty JSON with `--json`, else
/// the failed checks and the next text) and returns the stage's exit code.
int go_command(const cli::Go& command);

}  // namespace zelvane::go
