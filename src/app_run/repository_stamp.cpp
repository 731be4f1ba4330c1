/*
 * Notices when runs change the user's repository, undoes what it can and reports the rest.
 * `snapshot_repository` has to be taken before the runs: it stamps the files by length and
 * modification time and keeps the bytes of those that fit its limit. Afterwards
 * `refuse_repository_changes` stamps the tree again, hands the differences to `put_back`, and
 * stamps a third time to see what really came back. It then ends in `bail` with the list of
 * changes, the text of the `ChangeAdvice` it was given and the fate of the files. Paths in stamps,
 * kept files and differences are relative to the root, which lets them be matched with one
 * another.
 */
#include "app_run/repository_stamp.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

#include "app_run/command_words.h"
#include "base/error.h"
#include "base/stamp.h"
#include "base/text.h"
#include "paths/file_io.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

// The root is depth 0, so files in folders nested up to 64 deep are stamped. Anything deeper is in
// neither stamp: a change there is not reported or put back.
constexpr int kMaxDepth = 64;

// Folders that hold no user data but what toolchains and interpreters write while a program
// starts: installed packages, build outputs and caches.
constexpr std::array<std::string_view, 12> kToolFolders = {
    ".git",  "__pycache__", "node_modules", ".gradle", ".build",        "target",
    "build", ".next",       ".cache",       ".tox",    ".pytest_cache", ".mypy_cache"};

bool skipped_folder(const fs::path& relative) {
  const std::string name = relative.filename().string();
  // Only the last component is compared, so a tool folder is skipped at whatever depth it lies.
  if (std::ranges::find(kToolFolders, name) != kToolFolders.end()) return true;
  const std::string text = relative.generic_string();
  // The whole relative path is compared here: "rust" at the root is skipped, while "src/rust" is
  // walked.
  if (text == "rust") return true;
  // The cases folder of a spec app, and the copies a recording stages beside it.
  return text == "spec/cases" || text.starts_with("spec/cases.");
}

// Adds the files below `root / relative` to `stamps`, calling itself for each subfolder that is
// not skipped. What it leaves out is invisible to the comparison and to the putting back, so the
// same rules must hold for the stamps before and after the runs.
void stamp_folder(const fs::path& root, const fs::path& relative, int depth,
                  RepositoryStamps& stamps) {
  if (depth > kMaxDepth) return;
  std::error_code ec;
  fs::directory_iterator it(relative.empty() ? root : root / relative, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = relative / it->path().filename();
    const fs::file_status status = it->symlink_status(ec);
    if (ec) continue;
    // Links are neither followed nor stamped, so a link to a parent folder cannot send the walk
    // round in circles or out of the repository.
    if (fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      if (!skipped_folder(entry)) stamp_folder(root, entry, depth + 1, stamps);
      continue;
    }
    if (entry.extension() == ".pyc") continue;
    if (std::optional<FileStamp> stamp = file_mtime(root / entry)) stamps.emplace(entry, *stamp);
  }
}

}  // namespace

RepositoryStamps stamp_repository(const fs::path& root) {
  RepositoryStamps stamps;
  stamp_folder(root, fs::path(), 0, stamps);
  return stamps;
}

namespace {

// The order matters: `difference_text` uses the value as an index into its words, so Changed is 0,
// Removed 1 and Added 2.
enum class Change { Changed, Removed, Added };

struct Difference {
  fs::path path;
  Change change;
};

// The files that differ between two stamps, changed or removed ones first, each group in path
// order.
std::vector<Difference> differences(const RepositoryStamps& before, const RepositoryStamps& after) {
  std::vector<Difference> changed;
  for (const auto& [path, stamp] : before) {
    const auto found = after.find(path);
    // Contents are not compared here. A file rewritten with the same bytes at a new time counts as
    // changed, and `put_back` later sorts that case out.
    if (found == after.end())
      changed.push_back({path, Change::Removed});
    else if (found->second.length != stamp.length || found->second.modified != stamp.modified)
      changed.push_back({path, Change::Changed});
  }
  for (const auto& [path, stamp] : after)
    if (!before.contains(path)) changed.push_back({path, Change::Added});
  return changed;
}

std::string difference_text(const Difference& difference) {
  constexpr std::array<std::string_view, 3> kWords = {" (changed)", " (removed)", " (added)"};
  return difference.path.generic_string() +
         std::string(kWords[static_cast<std::size_t>(difference.change)]);
}

}  // namespace

// Stamps every file the walk finds but keeps bytes and permissions only for some. A file without
// kept bytes can still be reported as changed, but `put_back` has nothing to restore it from.
RepositorySnapshot snapshot_repository(const fs::path& root, std::uint64_t limit) {
  RepositorySnapshot snapshot;
  snapshot.root = root;
  snapshot.stamps = stamp_repository(root);
  std::uint64_t total = 0;
  for (const auto& [path, stamp] : snapshot.stamps) {
    // `limit` bounds the sum of the kept sizes, and `total` never exceeds it, so the subtraction
    // cannot wrap. A file that does not fit is passed over while smaller ones may still follow:
    // with a limit of 100, sizes 60, 50 and 30 keep the first and the third.
    if (stamp.length > limit - total) continue;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(root / path, ec);
    // Only regular files are read: a FIFO would block the read.
    if (ec || !fs::is_regular_file(status)) continue;
    std::optional<std::string> bytes = paths::try_read_file(root / path);
    // Another size means the file changed between the stamp and the read; its bytes would not
    // belong to the stamped state.
    if (!bytes || bytes->size() != stamp.length) continue;
    total += bytes->size();
    snapshot.kept.emplace(path, KeptFile{std::move(*bytes), status.permissions()});
  }
  return snapshot;
}

std::vector<std::string> repository_changes(const RepositoryStamps& before,
                                            const RepositoryStamps& after, std::size_t limit) {
  std::vector<std::string> changed;
  for (const Difference& difference : differences(before, after))
    changed.push_back(difference_text(difference));
  // The closing line comes on top of the limit: five changes with a limit of 3 give three entries
  // and "and 2 more".
  if (changed.size() > limit) {
    const std::size_t more = changed.size() - limit;
    changed.resize(limit);
    changed.push_back(fmt::format("and {} more", more));
  }
  return changed;
}

namespace {

// Whether the folders from `root` down to the folder of `relative` are real folders or not there
// yet: a file is never put back, nor kept aside, through a link that may lead out of the
// repository.
bool plain_folders_to(const fs::path& root, const fs::path& relative) {
  fs::path at = root;
  // The last component of `relative` is not looked at, only the folders above it.
  for (const fs::path& part : relative.parent_path()) {
    at /= part;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(at, ec);
    // Tested before `ec`, because a missing path may set the error code as well. Below a missing
    // folder there is nothing left to check.
    if (status.type() == fs::file_type::not_found) return true;
    if (ec || !fs::is_directory(status)) return false;
  }
  return true;
}

// Gives `path` (not followed when it is a link) the modification time of `stamp`.
void set_modified(const fs::path& path, const FileStamp& stamp) {
  if (!stamp.modified) return;
  const auto since = stamp.modified->time_since_epoch();
  // Rounding down keeps the nanoseconds between 0 and 999,999,999 even before the epoch: -0.25 s
  // becomes -1 s and 750,000,000 ns.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  std::array<timespec, 2> times{};
  // The access time stays untouched; only the second entry, the modification time, is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds.count());
  times[1].tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
  if (::utimensat(AT_FDCWD, path.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) != 0)
    throw Error::last_os_error();
}

// What putting the files back came to.
struct PutBack {
  std::size_t restored = 0;
  // Each file that stays as the run left it, with the reason.
  std::vector<std::string> left;
  // The folder the runs' versions were moved to, once one was.
  std::optional<fs::path> leftovers;
};

// Puts each differing file back as `before` holds it. A changed or added file is first moved
// into a folder of its own below `kRunLeftoversFolder` (nothing anyone wrote is lost, a change
// made by hand while the runs went on included); a file the snapshot did not keep, or whose
// folder is now a link, stays as it is.
PutBack put_back(const RepositorySnapshot& before, const std::vector<Difference>& changed) {
  PutBack outcome;
  const fs::path& root = before.root;
  std::optional<fs::path> aside;
  std::optional<std::string> aside_refused;
  // The folder the runs' versions go to, made on first use.
  const auto aside_folder = [&]() -> const fs::path* {
    // Success and refusal are both remembered, so all files of one call share one folder and a
    // failure is not tried again for each file.
    if (aside) return &*aside;
    if (aside_refused) return nullptr;
    const fs::path base = fs::path(kRunLeftoversFolder);
    // The two added components make the check cover `base` itself, since `plain_folders_to` leaves
    // out the last one.
    if (!plain_folders_to(root, base / "x" / "x")) {
      aside_refused = fmt::format("{} is not a plain folder", base.parent_path().generic_string());
      return nullptr;
    }
    std::string name = utc_timestamp(
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count()));
    std::ranges::replace(name, ':', '-');
    std::error_code ec;
    fs::create_directories(root / base, ec);
    // The kept versions may hold the user's data: they are never committed.
    if (!ec && !fs::exists(fs::symlink_status(root / base / ".gitignore", ec))) {
      try {
        paths::write_new_file_bytes(root / base / ".gitignore", "*\n");
      } catch (const std::exception&) {
        // Without it the folder is only shown by `git status`; the files are kept all the same.
      }
    }
    // Looking for a missing `.gitignore` may have set `ec`, which would end the loop before its
    // first turn. If `base` could not be made, `create_directory` sets the error again.
    ec.clear();
    for (int n = 1; n < 1000 && !ec; ++n) {
      const fs::path folder = base / (n == 1 ? name : fmt::format("{}-{}", name, n));
      // An existing folder gives false without an error, so the next number is tried: NAME, then
      // NAME-2, up to NAME-999. A real error ends the loop.
      if (fs::create_directory(root / folder, ec) && !ec) {
        aside = folder;
        return &*aside;
      }
    }
    aside_refused = fmt::format("no folder could be made below {}", base.generic_string());
    return nullptr;
  };
  for (const Difference& difference : changed) {
    const fs::path target = root / difference.path;
    const auto leave = [&](std::string reason) {
      // `refuse_repository_changes` recognises these entries by their beginning, the path followed
      // by " (", so the two formats must stay in step.
      outcome.left.push_back(fmt::format("{} ({})", difference.path.generic_string(), reason));
    };
    if (!plain_folders_to(root, difference.path)) {
      leave("a folder on its path is now a link or a file");
      continue;
    }
    // For an added file this is normally the end iterator, so `kept` may be used only for changed
    // and removed files; the branches below keep to that.
    const auto kept = before.kept.find(difference.path);
    if (difference.change != Change::Added && kept == before.kept.end()) {
      leave("it was too large to keep when the runs started, or could not be read");
      continue;
    }
    try {
      // Equal bytes need no move and no rewrite: only the recorded time is set again, and nothing
      // goes to the leftovers folder.
      if (difference.change == Change::Changed &&
          paths::try_read_file(target) == std::optional<std::string>(kept->second.bytes)) {
        // The same bytes written again: only the time moved.
        set_modified(target, before.stamps.at(difference.path));
        ++outcome.restored;
        continue;
      }
      if (difference.change != Change::Removed) {
        const fs::path* folder = aside_folder();
        if (folder == nullptr) {
          leave(fmt::format("its version could not be kept aside: {}", *aside_refused));
          continue;
        }
        // The relative path is kept below the folder, so files of the same name from different
        // folders do not collide.
        const fs::path moved = root / *folder / difference.path;
        fs::create_directories(moved.parent_path());
        fs::rename(target, moved);
        // Set only after the rename succeeded, so the final message names a leftovers folder only
        // when a version was really moved there.
        outcome.leftovers = *folder;
      }
      // Moving an added file away is all its restoring takes, as there was no earlier version.
      if (difference.change == Change::Added) {
        ++outcome.restored;
        continue;
      }
      fs::create_directories(target.parent_path());
      paths::write_new_file_bytes(target, kept->second.bytes);
      fs::permissions(target, kept->second.perms, fs::perm_options::replace);
      // The time goes last, because writing the bytes gives the file a new one and the closing
      // check would then see a difference.
      set_modified(target, before.stamps.at(difference.path));
      ++outcome.restored;
    } catch (const std::exception& e) {
      // A failure concerns this file alone; the loop goes on with the others.
      leave(e.what());
    }
  }
  return outcome;
}

}  // namespace

namespace {

std::string quoted_paths(const std::vector<fs::path>& paths) {
  std::vector<std::string> quoted;
  for (const fs::path& path : paths)
    quoted.push_back(fmt::format("`{}`", path.generic_string()));
  return join(quoted, ", ");
}

}  // namespace

// Returns a function that owns `source` and turns the changed paths into advice later. It splits
// them by `is_fresh_path`, as the remedies differ: with "db.json" fresh, a change to "db.json" and
// "log.txt" gives the verdict sentence, one on passing `--fresh` for "log.txt" and one on why the
// copy of "db.json" was not used.
ChangeAdvice change_advice(ChangeSource source) {
  return [source = std::move(source)](const std::vector<fs::path>& changed) {
    std::vector<fs::path> fresh;
    std::vector<fs::path> other;
    for (const fs::path& path : changed)
      (is_fresh_path(path, source.fresh) ? fresh : other).push_back(path);
    std::vector<std::string> parts{source.replay ? "the replay has no verdict"
                                                 : "nothing was recorded"};
    const std::string again = source.replay ? "replay again" : "record again";
    if (!other.empty()) {
      const std::string give =
          source.replay
              ? fmt::format(
                    "Give each path the program writes ({}) with `--fresh` when recording "
                    "(`zelvane app record --fresh PATH`)",
                    quoted_paths(other))
              : fmt::format("Give each path it writes ({}) with `--fresh`", quoted_paths(other));
      parts.push_back(fmt::format(
          "{} so that every run works on a copy of it in its working folder, and {}; `--fresh` "
          "cannot help a program that writes beside its own source (a path made from "
          "`__file__`, `__dirname` or the like) or at an absolute path: make it find that file "
          "in its working folder or take its path from an argument or an environment variable "
          "first",
          give, again));
    }
    if (!fresh.empty()) {
      const bool one = fresh.size() == 1;
      const std::string named = fmt::format(
          "{} {} already {}, so every run had its own copy in its working folder",
          quoted_paths(fresh), one ? "is" : "are", one ? "a `--fresh` path" : "`--fresh` paths");
      // The front door is examined only when `source.build` is set. Without a word found, the
      // advice assumes that the program locates the file by itself.
      const std::optional<std::string> word =
          source.build ? stale_front_door_word(source.root, source.fresh, source.run)
                       : std::nullopt;
      if (word)
        parts.push_back(fmt::format(
            "{}, yet the front door wrote the repository's: its `rust/app/src/original.rs` turns "
            "`{}` in the original's command into the repository's path. Scaffold the front door "
            "again (a new one leaves `--fresh` paths to the working folder) or make its "
            "`resolve` return that word as it is, build it and {}",
            named, *word, again));
      else
        parts.push_back(fmt::format(
            "{}, yet {} wrote the repository's: it finds the file by itself rather than in its "
            "working folder (beside its own source, or at an absolute path). Make it find that "
            "file in its working folder or take its path from an argument or an environment "
            "variable, and {}",
            named, source.build ? "the build (or the original it falls back to)" : "the original",
            again));
    }
    return join(parts, ". ");
  };
}

void refuse_repository_changes(const RepositorySnapshot& before, std::string_view what,
                               const ChangeAdvice& advice) {
  const RepositoryStamps after = stamp_repository(before.root);
  const std::vector<Difference> changed = differences(before.stamps, after);
  if (changed.empty()) return;
  std::vector<fs::path> changed_paths;
  for (const Difference& difference : changed)
    changed_paths.push_back(difference.path);
  // Uses the stamps taken before anything is put back, so the message lists what the runs did even
  // when all of it is undone.
  const std::vector<std::string> changes = repository_changes(before.stamps, after);
  PutBack outcome = put_back(before, changed);
  // What is still not as it was, checked rather than assumed.
  for (const Difference& difference : differences(before.stamps, stamp_repository(before.root))) {
    const std::string prefix = difference.path.generic_string() + " (";
    // Files `put_back` already gave a reason for are not listed twice. The " (" in the prefix
    // keeps "a.txt" from matching an entry for "a.txt2".
    if (std::ranges::none_of(outcome.left,
                             [&](const std::string& left) { return left.starts_with(prefix); })) {
      outcome.left.push_back(fmt::format("{}it did not come back as it was)", prefix));
      // A file counted as restored is taken off the count again; the test keeps the unsigned
      // number from wrapping below zero.
      if (outcome.restored > 0) --outcome.restored;
    }
  }
  std::string fate;
  const std::string kept_aside = outcome.leftovers
                                     ? fmt::format(" (the versions the runs left are kept in {})",
                                                   outcome.leftovers->generic_string())
                                     : std::string();
  if (outcome.left.empty()) {
    fate = fmt::format("The files were put back as they were before the runs{}", kept_aside);
  } else {
    fate =
        fmt::format("Put back by hand what could not be put back (e.g. `git checkout -- FILE`): {}",
                    join(outcome.left, ", "));
    if (outcome.restored > 0)
      fate +=
          fmt::format("; the other files were put back as they were before the runs{}", kept_aside);
  }
  // Reached even when every file came back, because later runs may have started from files an
  // earlier one had changed.
  bail(
      "{} changed the repository: {}. A run must leave the user's files as they are and start "
      "from the same files each time; {}. {}",
      what, join(changes, ", "), advice(changed_paths), fate);
}

}  // namespace zelvane::app_record
