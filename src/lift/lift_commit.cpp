/*
 * Carries out the commit of a lift so that it can be repeated after a stop. The journal holds the
 * whole state: the stage, the pairs of staged and repository folders, the files to delete and
 * whether copying is done. One function checks that a journal stays inside its stage and the
 * repository's rust/, and stamps taken at staging reveal edits made since. The commit itself
 * writes its plan to the journal first, then deletes, copies and prunes pair by pair, and marks
 * the journal copied last.
 */
#include "lift/lift_commit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/error.h"
#include "lift/lift_blockers.h"
#include "paths/canonical.h"

namespace zelvane::front_door {

namespace fs = std::filesystem;

namespace {

void throw_if(const std::error_code& ec) {
  if (ec) throw Error::from_code(ec);
}

// A link counts as existing even when its target is gone, because the link itself is examined.
bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Whether `path` is absolute, free of "." and "..", and lies strictly below `folder`.
bool lies_below(const fs::path& path, const fs::path& folder) {
  if (!path.is_absolute() || path.lexically_normal() != path) return false;
  for (const fs::path& part : path)
    if (part == "." || part == "..") return false;
  return path != folder && paths::path_starts_with(path, folder);
}

// Whether no step from `folder` down to `path` (which lies below it) is a link; steps that do
// not exist yet are no link.
bool no_link_below(const fs::path& folder, const fs::path& path) {
  // The walk begins with the first step after `folder`, so the caller has to check `folder`
  // itself.
  fs::path at = folder;
  for (const fs::path& part : path.lexically_relative(folder)) {
    at /= part;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(at, ec);
    if (fs::is_symlink(status)) return false;
    // Nothing can lie below a step that does not exist, so there is no later link to look for.
    if (!fs::exists(status)) return true;
  }
  return true;
}

[[noreturn]] void foreign_journal(const std::string& why) {
  bail(
      "{} is not the journal of a lift of this repository ({}): nothing was changed. If a lift "
      "of this repository stopped part way, restore rust/ from version control; then delete {} "
      "and lift again",
      kLiftJournalFile, why, kLiftJournalFile);
}

}  // namespace

bool is_own_lift_stage(const fs::path& stage) {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec || !stage.is_absolute() || !stage.has_filename()) return false;
  // Rebuilds the path from the temporary folder and the last name alone. A stage deeper down, such
  // as <temp>/x/zelvane-lift-1, gives <temp>/zelvane-lift-1 here and fails the comparison.
  const fs::path expected = temp / stage.filename();
  // The temporary folder may be set with "." or ".." in it, so the normalized spelling is accepted
  // too.
  if (stage != expected && stage != expected.lexically_normal()) return false;
  if (!stage.filename().string().starts_with("zelvane-lift-")) return false;
  struct stat info {};
  // A stage that is gone passes, so a journal whose copying is done can still be accepted. If
  // copying is not done, commit_lift_copies reports the missing stage.
  if (::lstat(stage.c_str(), &info) != 0) return errno == ENOENT;
  // lstat does not follow links, so a link to a folder fails S_ISDIR.
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

void check_lift_journal(const fs::path& root, const Journal& journal) {
  if (!is_own_lift_stage(journal.stage))
    foreign_journal("its stage " + journal.stage.string() +
                    " is not a folder that lift made in the temporary folder");
  const fs::path rust = root / "rust";
  std::error_code ec;
  // rust itself is tested here because no_link_below only looks at the steps beneath it.
  if (fs::is_symlink(fs::symlink_status(rust, ec)))
    foreign_journal("rust is a link, and lift writes only inside the repository");
  // This must come before the use of `front()` below, which needs at least one pair.
  if (journal.syncs.empty()) foreign_journal("it copies no checked crate");
  for (const auto& [staged, repo] : journal.syncs) {
    if (!lies_below(staged, journal.stage))
      foreign_journal("it copies from " + staged.string() + ", outside its stage");
    if (!lies_below(repo, rust) || !no_link_below(rust, repo))
      foreign_journal("it copies into " + repo.string() +
                      ", which is not a folder inside this repository's rust/ reached without "
                      "a link");
  }
  if (journal.syncs.front().second != rust / "app")
    foreign_journal("its first copy is not the front door rust/app");
  for (const fs::path& file : journal.removed)
    if (!lies_below(file, rust) || !no_link_below(rust, file))
      foreign_journal("it deletes " + file.string() +
                      ", which does not lie inside this repository's rust/ without a link");
}

void copy_crate_tree(const fs::path& source, const fs::path& destination, bool skip_top) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  throw_if(ec);
  fs::directory_iterator it(source, ec);
  throw_if(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    throw_if(ec);
    const fs::path name = it->path().filename();
    // Only names directly in the crate are skipped. The recursion passes false, so a source folder
    // such as src/units/target is copied like any other.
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

void prune_empty_folders(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  // The folders are collected first and removed afterwards, so the listing is not changed while it
  // is being read.
  std::vector<fs::path> folders;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code status_ec;
    const fs::file_status status = fs::symlink_status(it->path(), status_ec);
    if (status_ec || !fs::is_directory(status) || it->path().filename() == "target") continue;
    folders.push_back(it->path());
  }
  for (const fs::path& child : folders) {
    // The child is pruned before it is tested, so a chain of empty folders a/b/c disappears in one
    // call. A folder that still holds a link or a `target` folder is not empty and stays.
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
  // This pass finds added and changed files, and the one after it finds removed files. Both follow
  // the path order of the map, so an added or changed file is named before a removed one.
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
  // The whole stage is checked before anything changes. If a staged folder were missing, every
  // file of its repository crate would look dropped by the lift and be deleted below.
  if (!exists_no_follow(journal.stage)) throw gone(journal.stage);
  for (const auto& [staged, repo] : journal.syncs)
    if (!exists_no_follow(staged)) throw gone(staged);

  for (const auto& [staged, repo] : journal.syncs) {
    for (const fs::path& file : list_crate_files(repo)) {
      if (exists_no_follow(staged / file.lexically_relative(repo))) continue;
      // On a second run the journal may already name this file, so it is added only once.
      if (std::find(journal.removed.begin(), journal.removed.end(), file) == journal.removed.end())
        journal.removed.push_back(file);
    }
  }
  // The list of deletions has to be on disk before the first file goes, or a stop in between would
  // leave deletions that no journal explains.
  write_lift_journal(journal, root);

  for (const auto& [staged, repo] : journal.syncs) {
    // Opens the staged folder right before the deletions that depend on it, so an unreadable one
    // fails here, with its path, while this pair is still untouched.
    with_file_context(FileAction::Reading, staged, [&] {
      std::error_code ec;
      fs::directory_iterator probe(staged, ec);
      throw_if(ec);
    });
    // Lists the folder afresh instead of walking journal.removed, so files that an earlier,
    // stopped run already deleted do not come up again.
    for (const fs::path& file : list_crate_files(repo)) {
      if (exists_no_follow(staged / file.lexically_relative(repo))) continue;
      std::error_code ec;
      fs::remove(file, ec);
      throw_if(ec);
    }
    copy_crate_tree(staged, repo, true);
    // Deleting files can leave their folders empty, and copying never removes a folder.
    prune_empty_folders(repo);
  }
  // Set only after the last pair. A stop before the write below leaves the journal unmarked, and
  // the next run repeats deletions and copies with the same result.
  journal.copied = true;
  write_lift_journal(journal, root);
}

}  // namespace zelvane::front_door
