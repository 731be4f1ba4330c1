// The lift journal rust/lift-commit.json: where a lift's checked copy lies and what the commit
// copies where, so that a commit stopped part way is finished by the next `app lift`.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "model/app_outcomes.h"

namespace zelvane::front_door {

/// The journal's place, relative to the repository root.
inline constexpr std::string_view kLiftJournalFile = "rust/lift-commit.json";

struct Journal {
  /// The staging folder; every checked copy lies below it.
  std::filesystem::path stage;
  /// The front door is a library.
  bool library = false;
  /// Checked copy first, the repository folder it replaces second.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> syncs;
  /// Repository files the commit deletes, absolute, without duplicates.
  std::vector<std::filesystem::path> removed;
  /// Every pair has been copied; only the build may be missing.
  bool copied = false;
  /// The replay of the lifted binary with the original hidden (none for a library).
  std::optional<model::ReplayOutcome> replay;
};

/// The journal of `root`, or nothing when there is none. Throws "reading {}" or "parsing {}"
/// with the file's path over the cause.
std::optional<Journal> read_lift_journal(const std::filesystem::path& root);

/// The journal as its text: pretty JSON ending in one line feed. Throws "path contains invalid
/// UTF-8 characters" for a path JSON cannot carry.
std::string lift_journal_text(const Journal& journal);

/// Writes the journal to `<journal>.tmp`, then renames it over the journal, so the file is
/// always whole. Throws "writing {}" with the temporary path or, when the rename fails, the
/// journal's path, over the cause.
void write_lift_journal(const Journal& journal, const std::filesystem::path& root);

}  // namespace zelvane::front_door
