/*
 * Copies crates checked in a staging folder back into the repository, following the journal's
 * pairs of staged and repository folders. Stamps from `stamp_sync_folders`, taken before the
 * checks, let `check_unchanged_since_staging` refuse a repository that moved on meanwhile.
 * `commit_lift_copies` then deletes what the stage no longer has and copies the rest. It saves the
 * journal before the first deletion and again after the last pair, so `copied` tells a repeated
 * call whether work is left.
 */
#include "front_door/lift_commit.h"

#include <algorithm>
#include <system_error>

#include "base/error.h"
#include "front_door/lift_blockers.h"

namespace zelvane::front_door {

namespace fs = std::filesystem;

namespace {

void throw_if(const std::error_code& ec) {
  if (ec) throw Error::from_code(ec);
}

// Looks at the link itself, so a symlink counts as existing even when its target is gone.
bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

void copy_crate_tree(const fs::path& source, const fs::path& destination, bool skip_top) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  throw_if(ec);
  fs::directory_iterator it(source, ec);
  throw_if(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    throw_if(ec);
    const fs::path name = it->path().filename();
    // The recursive call passes false, so these names are left out at the top level alone: a
    // nested `src/target` is copied.
    if (skip_top && (name == ".git" || name == "target")) continue;
    std::error_code status_ec;
    const fs::file_status status = fs::symlink_status(it->path(), status_ec);
    if (status_ec || fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      copy_crate_tree(it->path(), destination / name, false);
    } else {
      fs::copy_file(it->path(), destination / name, fs::copy_options::overwrite_existing, ec);
      throw_if(ec);
    }
  }
}

// Removes empty folders below `folder`, never `folder` itself. Children are pruned before they are
// tested, so a chain `a/b/c` without files goes in one call. Failures are ignored and merely leave
// a folder behind.
void prune_empty_folders(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<fs::path> folders;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code status_ec;
    const fs::file_status status = fs::symlink_status(it->path(), status_ec);
    if (status_ec || !fs::is_directory(status) || it->path().filename() == "target") continue;
    folders.push_back(it->path());
  }
  for (const fs::path& child : folders) {
    prune_empty_folders(child);
    std::error_code remove_ec;
    if (fs::is_empty(child, remove_ec) && !remove_ec) fs::remove(child, remove_ec);
  }
}

SyncStamps stamp_sync_folders(const Journal& journal) {
  SyncStamps stamps;
  for (const auto& [staged, repo] : journal.syncs)
    for (const fs::path& file : list_crate_files(repo))
      stamps.emplace(file, file_mtime(file).value_or(FileStamp{}));
  return stamps;
}

void check_unchanged_since_staging(const Journal& journal, const SyncStamps& before) {
  const SyncStamps now = stamp_sync_folders(journal);
  auto changed = [](const fs::path& file) {
    return Error(file.string() +
                 " changed while the lift ran its checklist, so the checked copy is out of date: "
                 "nothing was committed; run `zelvane app lift` again");
  };
  // This pass finds new and modified files; the pass over `before` finds deleted ones, which have
  // no entry in `now`.
  for (const auto& [file, stamp] : now) {
    const auto old = before.find(file);
    if (old == before.end() || old->second.length != stamp.length ||
        old->second.modified != stamp.modified) {
      throw changed(file);
    }
  }
  for (const auto& [file, stamp] : before)
    if (!now.contains(file)) throw changed(file);
}

void commit_lift_copies(const fs::path& root, Journal& journal) {
  if (journal.copied) return;
  auto gone = [&](const fs::path& missing) {
    return Error(
        "a lift stopped while it copied the lifted crates into rust/, and the checked "
        "copy it copied from (" +
        missing.string() + ") is gone: restore rust/ from version control, delete " +
        std::string(kLiftJournalFile) + ", and lift again");
  };
  // If a staged folder were missing, each file of its repository folder would look dropped from
  // the stage and be deleted below.
  if (!exists_no_follow(journal.stage)) throw gone(journal.stage);
  for (const auto& [staged, repo] : journal.syncs)
    if (!exists_no_follow(staged)) throw gone(staged);

  for (const auto& [staged, repo] : journal.syncs) {
    for (const fs::path& file : list_crate_files(repo)) {
      if (exists_no_follow(staged / file.lexically_relative(repo))) continue;
      if (std::find(journal.removed.begin(), journal.removed.end(), file) == journal.removed.end())
        journal.removed.push_back(file);
    }
  }
  write_lift_journal(journal, root);

  for (const auto& [staged, repo] : journal.syncs) {
    // Opening the staged folder first makes an unreadable stage fail before this pair loses a
    // repository file.
    with_file_context(FileAction::Reading, staged, [&] {
      std::error_code ec;
      fs::directory_iterator probe(staged, ec);
      throw_if(ec);
    });
    for (const fs::path& file : list_crate_files(repo)) {
      if (exists_no_follow(staged / file.lexically_relative(repo))) continue;
      std::error_code ec;
      fs::remove(file, ec);
      throw_if(ec);
    }
    copy_crate_tree(staged, repo, true);
    prune_empty_folders(repo);
  }
  // Set after the last pair: a failure in between leaves it false, and a new call repeats the copy
  // over files already in place.
  journal.copied = true;
  write_lift_journal(journal, root);
}

}  // namespace zelvane::front_door
