/*
 * Yields the tree one item per call to `next()`: the first call answers the root through
 * `start()`, and a yielded folder is remembered in `pending_` and opened on the call after. With
 * one thread, `descend()` lists that folder, pushes a `Level`, and its entries are judged as they
 * are reached, with `rules_` growing and shrinking with the levels. With more threads, `start()`
 * has `list_ahead()` list and judge the whole tree first, and `next()` then replays the stored
 * steps. Both ways share `list_folder()`, `kept()` and `walked_into()`, which keeps their results
 * alike.
 */
#include "paths/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "base/parallel.h"
#include "paths/guarded_read.h"

namespace zelvane::paths {

namespace fs = std::filesystem;

namespace {

// The link case arises for modes from `lstat`; `start()` uses `stat`, so a linked root takes the
// type of its target.
EntryType type_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::Folder;
  if (S_ISREG(mode)) return EntryType::File;
  if (S_ISLNK(mode)) return EntryType::Link;
  return EntryType::Other;
}

EntryType type_of_dirent(const dirent& entry, const fs::path& folder) {
  switch (entry.d_type) {
    case DT_DIR:
      return EntryType::Folder;
    case DT_REG:
      return EntryType::File;
    case DT_LNK:
      return EntryType::Link;
    // Some file systems leave the type out of directory entries, so it is asked for here. `lstat`
    // keeps a link a Link; if it fails, the entry is still listed as Other and is not walked into.
    case DT_UNKNOWN: {
      struct stat info;
      if (::lstat((folder / entry.d_name).c_str(), &info) == 0) return type_of_mode(info.st_mode);
      return EntryType::Other;
    }
    default:
      return EntryType::Other;
  }
}

// `folder / name` for an entry name (never empty, no `/`), parsed once from the joined text:
// copying the folder's path and appending to it costs twice as much, and the walk makes one
// for every entry.
fs::path child_path(const fs::path& folder, std::string_view name) {
  const std::string& base = folder.native();
  std::string joined;
  joined.reserve(base.size() + 1 + name.size());
  joined.append(base);
  // A base such as `/` already ends in a separator: `/` and `etc` give `/etc`, while `repo` and
  // `a` give `repo/a`. An empty base gives the bare name, not an absolute path.
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined.append(name);
  return fs::path(std::move(joined));
}

// Follows links, so a link to a regular file counts. A failed `stat` for whatever reason counts as
// no file.
bool holds_regular_file(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

Walker::Walker(WalkBuilder builder) : builder_(std::move(builder)) {
  context_ = find_repo_root(builder_.root);
  // The global rules are parsed against the walk's root, which is why `ignored()` hands them the
  // whole relative path with no prefix cut. Without a readable file `global_` stays empty and is
  // passed over.
  if (const std::optional<fs::path> global = global_gitignore_path()) {
    if (std::optional<std::string> text = read_regular_file(*global, FinalLink::Follow)) {
      global_ = GitignoreMatcher::parse(builder_.root, *text);
    }
  }
}

WalkItem Walker::start() {
  WalkItem item;
  item.entry.path = builder_.root;
  struct stat info;
  // On failure `pending_` stays unset and no level exists, so the call after the error item ends
  // the walk.
  if (::stat(builder_.root.c_str(), &info) != 0) {
    item.error = Error::last_os_error();
    return item;
  }
  item.entry.type = type_of_mode(info.st_mode);
  // An unset `max_depth` compares unequal to 0 and so means no limit; a depth of 0 yields the root
  // alone.
  if (item.entry.is_folder() && builder_.max_depth != std::size_t{0}) {
    std::error_code ec;
    // The search for an enclosing repository starts from the resolved path, since a relative or
    // linked root does not spell out its real parents. If resolving fails, the walk starts as
    // outside git.
    const fs::path canonical = fs::canonical(builder_.root, ec);
    pending_ = item.entry;
    pending_in_git_ = !ec && find_git_root(canonical).has_value();
    if (builder_.threads > 1) {
      list_ahead(item.entry, pending_in_git_);
      // The root is the first folder `list_ahead()` stores, so its listing has index 0.
      pending_ahead_ = 0;
    }
  }
  return item;
}

// Both error returns come before a rule is added, so a failed listing leaves `rules` as it was;
// `descend()` relies on this when it returns without a level to undo them. `in_git` is only ever
// raised here, so a folder inherits true from above.
std::optional<Error> Walker::list_folder(const WalkEntry& folder, bool& in_git,
                                         std::vector<Listed>& entries, RuleStack& rules) const {
  struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.path.c_str()));
  if (!dir) return Error::last_os_error();
  for (;;) {
    // `readdir` answers null both at the end and on failure, and only `errno` tells them apart. It
    // is cleared each round because the `lstat` in `type_of_dirent()` may have set it.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return Error::last_os_error();
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), type_of_dirent(*entry, folder.path)});
  }
  // Besides giving the walk its order, the sort is what the binary search in `listed` depends on.
  std::sort(entries.begin(), entries.end(),
            [](const Listed& a, const Listed& b) { return a.name < b.name; });

  // The length to cut from a path so that it becomes relative to this folder: for `a/b` it is 4,
  // turning `a/b/c.txt` into `c.txt`. The root cuts nothing.
  const std::size_t prefix = folder.relative.empty() ? 0 : folder.relative.size() + 1;
  // Looks in the names already read, so a folder without ignore files costs no attempts to open
  // them. Hidden names must therefore still be in `entries` at this point.
  const auto listed = [&](std::string_view name) {
    return std::binary_search(entries.begin(), entries.end(), Listed{std::string(name)},
                              [](const Listed& a, const Listed& b) { return a.name < b.name; });
  };
  const auto add = [&](GitignoreMatcher matcher, RuleSource source) {
    rules.push_back(
        std::make_shared<const ActiveRules>(ActiveRules{std::move(matcher), prefix, source}));
  };
  if (listed(".ignore")) {
    if (std::optional<std::string> text =
            read_regular_file(folder.path / ".ignore", FinalLink::Refuse)) {
      add(GitignoreMatcher::parse(folder.path, *text), RuleSource::Ignore);
    }
  }
  if (listed(".gitignore")) {
    if (std::optional<GitignoreMatcher> found = read_gitignore_rules(folder.path)) {
      add(std::move(*found), RuleSource::Gitignore);
    }
  }
  // Only the name is tested, so a `.git` file counts as well as a folder. The flag is raised even
  // when no exclude file can be read, and it holds for this folder's own entries too.
  if (listed(".git")) {
    in_git = true;
    const fs::path exclude = git_exclude_path(folder.path / ".git");
    if (std::optional<std::string> text = read_regular_file(exclude, FinalLink::Follow)) {
      add(GitignoreMatcher::parse(folder.path, *text), RuleSource::Exclude);
    }
  }
  return std::nullopt;
}

std::optional<Error> Walker::descend(const WalkEntry& folder, bool in_git) {
  // `rules_.size()` is taken before `list_folder()` adds this folder's rules. With 3 rule sets
  // above and 2 found here, leaving the folder cuts the stack back to 3.
  Level level{folder.path, folder.relative, folder.depth, in_git, {}, 0, rules_.size()};
  if (std::optional<Error> error = list_folder(folder, level.in_git, level.entries, rules_)) {
    return error;
  }
  levels_.push_back(std::move(level));
  return std::nullopt;
}

// The folders are listed a depth at a time, each depth's folders side by side, so that a folder
// starts only once the folder above it has decided which of its entries are kept. Each listing
// takes a copy of the rules in force above it; the rules themselves are shared.
void Walker::list_ahead(const WalkEntry& root, bool in_git) {
  struct Pending {
    WalkEntry folder;
    bool in_git = false;
    // Starts as the rules above the folder; `list_folder()` appends the folder's own, and the
    // result is copied to each subfolder.
    RuleStack rules;
  };
  std::vector<Pending> depth;
  depth.push_back({root, in_git, rules_});
  while (!depth.empty()) {
    const std::size_t first = ahead_.size();
    // All slots are made before the threads start, because growing the vector later would
    // invalidate the `listing` references. Each task writes only to its own index in `ahead_`,
    // `depth` and `below`, so no lock is needed.
    ahead_.resize(first + depth.size());
    std::vector<std::vector<Pending>> below(depth.size());
    for_each_index(
        depth.size(), {.threads = builder_.threads, .byte_budget = 0},
        [](std::size_t) { return 0; },
        [&](std::size_t k) {
          ListedAhead& listing = ahead_[first + k];
          Pending& folder = depth[k];
          try {
            std::vector<Listed> entries;
            bool folder_in_git = folder.in_git;
            if (std::optional<Error> error =
                    list_folder(folder.folder, folder_in_git, entries, folder.rules)) {
              listing.error = std::move(error);
              return;
            }
            listing.steps.reserve(entries.size());
            for (const Listed& listed : entries) {
              // These steps mirror the ones in `next()`. A change to one must be made in the
              // other, or the thread count would change what the walk yields.
              if (builder_.skip_hidden && listed.name.starts_with('.')) continue;
              const WalkEntry& above = folder.folder;
              WalkEntry entry;
              entry.relative =
                  above.relative.empty() ? listed.name : above.relative + '/' + listed.name;
              entry.depth = above.depth + 1;
              entry.type = listed.type;
              entry.path = child_path(above.path, listed.name);
              if (!kept(entry, folder_in_git, folder.rules)) continue;
              Step step{std::move(entry)};
              if (walked_into(step.entry)) {
                // For now this is an index into `below[k]`, since the final place in `ahead_`
                // depends on how many folders the other tasks keep.
                step.below = below[k].size();
                below[k].push_back({step.entry, folder_in_git, folder.rules});
              }
              listing.steps.push_back(std::move(step));
            }
          } catch (...) {
            // Kept rather than passed on, so that `next()` can throw it at its place in the order,
            // after the steps already stored.
            listing.thrown = std::current_exception();
          }
        });
    std::vector<Pending> next;
    for (std::size_t k = 0; k < depth.size(); ++k) {
      for (Step& step : ahead_[first + k].steps) {
        if (step.below == kNone) continue;
        Pending& folder = below[k][step.below];
        // Turns the task's own index into one in `ahead_`, whose next round begins at its current
        // size. If the root keeps folders `a` and `c`, `ahead_` has 1 slot, so they get 1 and 2,
        // the slots the next round fills.
        step.below = ahead_.size() + next.size();
        next.push_back(std::move(folder));
      }
    }
    depth = std::move(next);
  }
}

bool Walker::ignored(std::string_view relative, bool is_dir, bool in_git,
                     const RuleStack& rules) const {
  // Searches one kind of rule from the back of the stack, so the deepest folder answers first.
  // Rule sets of different kinds may thus be interleaved without affecting each other.
  const auto nearest = [&](RuleSource source) {
    for (auto found = rules.rbegin(); found != rules.rend(); ++found) {
      const ActiveRules& active = **found;
      if (active.source != source) continue;
      const IgnoreMatch decided = active.matcher.match(relative.substr(active.prefix), is_dir);
      if (decided != IgnoreMatch::None) return decided;
    }
    return IgnoreMatch::None;
  };
  IgnoreMatch decided = nearest(RuleSource::Ignore);
  // `.ignore` files count everywhere, but all of git's sources are consulted only inside a
  // repository or when `require_git` is off. Each later source is asked only while the answer is
  // still None, so a match that keeps an entry also ends the search.
  if (decided == IgnoreMatch::None && (in_git || !builder_.require_git)) {
    decided = nearest(RuleSource::Gitignore);
    if (decided == IgnoreMatch::None && context_) decided = context_->match(relative, is_dir);
    if (decided == IgnoreMatch::None) decided = nearest(RuleSource::Exclude);
    if (decided == IgnoreMatch::None && global_) decided = global_->match(relative, is_dir);
  }
  return decided == IgnoreMatch::Ignore;
}

// The tests that may touch the disk for manifests come last, so they run only for entries the
// other rules let through. The root does not pass through here.
bool Walker::kept(const WalkEntry& entry, bool in_git, const RuleStack& rules) const {
  if (builder_.skip && builder_.skip(entry)) return false;
  if (ignored(entry.relative, entry.is_folder(), in_git, rules)) return false;
  if (!builder_.skip_unit_crates) return true;
  return !holds_unit_manifest(entry) && !is_generated_rust_folder(entry);
}

bool Walker::walked_into(const WalkEntry& entry) const {
  // With a `max_depth` of 2, a folder at depth 1 is opened and its entries are yielded, but a
  // folder at depth 2 is yielded unopened.
  return entry.is_folder() && (!builder_.max_depth || entry.depth < *builder_.max_depth);
}

std::optional<WalkItem> Walker::next() {
  if (!started_) {
    started_ = true;
    return start();
  }
  if (pending_) {
    WalkEntry folder = std::move(*pending_);
    pending_.reset();
    if (pending_ahead_ != kNone) {
      ListedAhead& listing = ahead_[pending_ahead_];
      // The folder was already yielded as an ordinary entry, so a caller meets it a second time
      // with the error. No level is pushed, and the walk goes on with what follows it.
      if (listing.error) return WalkItem{std::move(folder), std::move(listing.error)};
      Level level;
      level.ahead = pending_ahead_;
      levels_.push_back(std::move(level));
    } else if (std::optional<Error> error = descend(folder, pending_in_git_)) {
      return WalkItem{std::move(folder), std::move(error)};
    }
  }
  while (!levels_.empty()) {
    Level& level = levels_.back();
    if (level.ahead != kNone) {
      ListedAhead& listing = ahead_[level.ahead];
      if (level.next == listing.steps.size()) {
        // The exception is cleared as it is thrown, so a caller that catches it and calls again
        // leaves this folder and continues with the one above.
        if (listing.thrown) std::rethrow_exception(std::exchange(listing.thrown, nullptr));
        levels_.pop_back();
        continue;
      }
      Step& step = listing.steps[level.next++];
      pending_ahead_ = step.below;
      // The copy must come before the entry is moved out on the next line.
      if (step.below != kNone) pending_ = step.entry;
      return WalkItem{std::move(step.entry), std::nullopt};
    }
    if (level.next == level.entries.size()) {
      // Drops the rules this folder added before its siblings are judged.
      rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(level.rules_before), rules_.end());
      levels_.pop_back();
      continue;
    }
    const Listed& listed = level.entries[level.next++];
    // Hidden names are dropped here and not while listing, since `list_folder()` has to see
    // `.ignore`, `.gitignore` and `.git`.
    if (builder_.skip_hidden && listed.name.starts_with('.')) continue;
    WalkEntry entry;
    entry.relative = level.relative.empty() ? listed.name : level.relative + '/' + listed.name;
    entry.depth = level.depth + 1;
    entry.type = listed.type;
    entry.path = child_path(level.path, listed.name);
    if (!kept(entry, level.in_git, rules_)) continue;
    if (walked_into(entry)) {
      pending_ = entry;
      pending_in_git_ = level.in_git;
    }
    return WalkItem{std::move(entry), std::nullopt};
  }
  return std::nullopt;
}

std::vector<fs::path> walk_files(WalkBuilder builder) {
  std::vector<fs::path> files;
  Walker walker(std::move(builder));
  while (std::optional<WalkItem> item = walker.next()) {
    // Error items are dropped, so an unreadable root gives an empty list. A root that is itself a
    // regular file is answered as the one file.
    if (!item->error && item->entry.type == EntryType::File)
      files.push_back(std::move(item->entry.path));
  }
  return files;
}

bool holds_unit_manifest(const WalkEntry& entry) {
  // The depth test keeps a manifest in the walk's root from counting.
  return entry.depth >= 1 && entry.is_folder() && holds_regular_file(entry.path / "zelvane.json");
}

bool is_generated_rust_folder(const WalkEntry& entry) {
  // The name and depth are tested first, so the disk is asked only about a `rust` folder directly
  // in the root.
  return entry.depth == 1 && entry.name() == "rust" && entry.is_folder() &&
         (holds_regular_file(entry.path / "app-cases" / "zelvane.json") ||
          holds_regular_file(entry.path / "app" / "zelvane.json"));
}

}  // namespace zelvane::paths
