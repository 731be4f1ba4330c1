// Copying a lift's checked crates back over the repository's under the lift journal, and the
// folder copy the staging shares with it.
#pragma once

#include <filesystem>
#include <map>

#include "base/stamp.h"
#include "lift/lift_journal.h"

namespace zelvane::front_door {

/// Copies `source` into `destination` (created with its parents), replacing files that exist
/// there. Links are skipped; with `skip_top`, so are `.git` and `target` directly in `source`.
/// Throws the operating system's error of the first failure, without a path.
void copy_crate_tree(const std::filesystem::path& source, const std::filesystem::path& destination,
                     bool skip_top);

/// Removes, depth first, every folder under `folder` that is empty, leaving links and `target`
/// folders alone at any depth. Failures are ignored; `folder` itself stays.
void prune_empty_folders(const std::filesystem::path& folder);

/// The length and modification time of every file the commit of `journal` would replace or
/// delete (the files of the repository folders of its pairs); taken when the crates are staged.
using SyncStamps = std::map<std::filesystem::path, FileStamp>;
SyncStamps stamp_sync_folders(const Journal& journal);

/// Throws, naming the first such file, when a file of the repository folders of `journal` was
/// added, removed or changed since `before` was taken: the commit would otherwise replace an
/// edit made while the checklist ran with the content that was checked before it.
void check_unchanged_since_staging(const Journal& journal, const SyncStamps& before);

/// Whether `stage` is a folder a lift makes: `<temp>/zelvane-lift-…`, made by this user, a folder
/// and no link (or not there any more).
bool is_own_lift_stage(const std::filesystem::path& stage);

/// Throws "rust/lift-commit.json is not the journal of a lift of this repository ({why}): nothing
/// was changed. …" unless the journal's stage is one lift makes, every copy it makes comes from
/// below the stage, the first is the front door `<root>/rust/app`, and every folder it copies into
/// and every file it deletes lies inside `<root>/rust` with no link on the way. `root` is
/// canonical.
void check_lift_journal(const std::filesystem::path& root, const Journal& journal);

/// The copying part of a lift's commit: unless the journal says it is done, checks that every
/// checked copy still exists, records the repository files the copies lack in the journal,
/// deletes them, copies every pair over and marks the journal copied. Every step that changes
/// the repository comes after the journal says what it will do, so running this again after a
/// stop finishes the same work.
void commit_lift_copies(const std::filesystem::path& root, Journal& journal);

}  // namespace zelvane::front_door
