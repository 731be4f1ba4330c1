// `app lift`: refuses while anything still leads to the original, and finishes a lift commit
// that stopped part way under its journal.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "json/value.h"
#include "model/app_outcomes.h"

namespace zelvane::front_door {

enum class Mark { Pass, Warn, Fail, Skip };

/// One checklist row.
struct Item {
  std::string name;
  Mark mark = Mark::Pass;
  std::string detail;
};

struct LiftOutcome {
  bool lifted = false;
  std::vector<std::string> blockers;
  std::vector<Item> checklist;
  std::vector<std::string> units;
  std::vector<std::string> removed;
  std::optional<std::filesystem::path> binary;
  std::optional<model::ReplayOutcome> replay;
  std::optional<std::filesystem::path> stage;
};

/// "pass", "warn", "fail" or "skip".
std::string_view mark_word(Mark mark);

json::Value to_json(const LiftOutcome& outcome);

/// The user's text of a lift, given the repository as the user named it.
std::string lift_text(const LiftOutcome& outcome, const std::filesystem::path& repo);

/// What in the obligations standing of the repository at `root` blocks the lift, one sentence
/// each, with `repo_arg` as the fix commands show the repository. Never fails: a standing that
/// cannot be worked out becomes the one sentence "the obligations could not be checked: ...".
std::vector<std::string> obligations_blockers(const std::filesystem::path& root,
                                              std::string_view repo_arg);

/// The lift's driver, under the wire lock: finishes a journaled commit when there is one, else
/// collects the blockers.
LiftOutcome run_lift(const std::filesystem::path& repo);

/// `run_lift`, then, for a lift that happened, the audit entry and the removal of the journal
/// and its staging folder once that entry is written.
LiftOutcome app_lift(const std::filesystem::path& repo);

}  // namespace zelvane::front_door
