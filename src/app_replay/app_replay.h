// `app replay`: every recorded case of a whole application run against a build (the original,
// the front door or the final binary) and compared channel by channel; the failures, the
// skipped and removed cases and the fallback rate gathered into one outcome.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/app_outcomes.h"

namespace zelvane::app_record {

/// The options of one replay, as the command line and the MCP tool give them.
struct ReplayOptions {
  std::filesystem::path root;
  /// The build's command line; the original (the configuration's `run`) when none.
  std::optional<std::string> build;
  /// Seconds before a run is killed; the saved `timeout_secs` when none.
  std::optional<std::uint64_t> timeout;
  /// For server recordings only.
  std::optional<std::uint16_t> port;
  /// Replay only the case of this name.
  std::optional<std::string> case_;  // `case`
  /// Case name to fields compared in any order besides those the recording lists (CLI
  /// recordings): those whose order the original's own runs showed not to be fixed.
  std::map<std::string, std::vector<std::string>> unordered;
};

/// Replays the cases of the repository's cases folder against the build and returns the
/// outcome; writes no file and prints at most one note on standard error. Failing, timed-out
/// and edited cases are failures inside the outcome; a case whose run cannot be made (a
/// program that cannot start, a cancelled call) ends the replay with that error. Throws "--timeout
/// must be at least 1 second", "no folder {root}", "no zelvane.json in {dir}: run `zelvane app
/// record` first, or pass --build", "the build command is empty", "--port is for server
/// recordings (`app record --http`), but the recording in {dir} is a CLI's", "no cases in
/// {dir}: run `zelvane app record` first", "no case named {case}; the cases are: {names}",
/// "no {dir}/files: record again to snapshot the fresh files" and the missing snapshot of one
/// `--fresh` path (`checked_fresh_snapshot`), the refusal of runs that changed
/// the repository (`refuse_repository_changes`, after what they changed is put back), and the
/// errors of reading the configuration, the index and the case files.
model::ReplayOutcome app_replay(const ReplayOptions& options);

/// `app_replay`, then the report written; returns the outcome.
model::ReplayOutcome replay_and_report(const ReplayOptions& options);

/// `app_replay` reduced to shapes (no outputs, arguments or request paths), then the report
/// written; returns the reduced outcome.
model::ReplayOutcome replay_group_and_report(const ReplayOptions& options);

/// `outcome` with its groups made afresh from its failures.
model::ReplayOutcome with_failure_groups(model::ReplayOutcome outcome);

/// The cases whose name is exactly `name`, in their order.
template <typename Case>
std::vector<Case> keep_case_named(std::vector<Case> cases, std::string_view name) {
  std::erase_if(cases, [&](const Case& c) { return c.name != name; });
  return cases;
}

/// Writes `text` and a line break to standard error the first time it is called in the
/// process; later calls print nothing, whatever their text.
void print_note_once(std::string_view text);

}  // namespace zelvane::app_record
