// The repository walk: every file and folder below a root, in name order, depth first, leaving
// out hidden entries, what ignore files exclude, the folders the system generates, and what the
// calling site's own rule skips. A skipped folder is never listed.
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "paths/gitignore.h"
#include "paths/repo_root.h"
#include "paths/walk_entry.h"

namespace zelvane::paths {

/// A calling site's rule: true drops the entry (and, for a folder, everything below it).
using SkipRule = std::function<bool(const WalkEntry&)>;

/// How a walk is set up. The site builders of walk_sites.h fill it in; a caller may adjust it
/// before handing it to a Walker.
struct WalkBuilder {
  std::filesystem::path root;
  SkipRule skip;                         // the site's rule; empty skips nothing
  std::optional<std::size_t> max_depth;  // entries deeper than this are not visited
  bool require_git = true;               // honour .gitignore files only inside a git repository
  bool skip_hidden = true;               // leave out entries whose names begin with `.`
  bool skip_unit_crates = true;          // leave out unit crates and generated Rust folders
  /// More than one lists the folders side by side on that many threads when the walk starts,
  /// each folder as soon as the one above it is listed; the walk then yields the same steps in
  /// the same order. The site's rule is then called from those threads.
  unsigned threads = 1;
};

/// One step of a walk: an entry, or the failure to read one (then `entry` names the folder or
/// root that could not be read, and nothing below it follows).
struct WalkItem {
  WalkEntry entry;
  std::optional<Error> error;
};

/// Walks a tree. Entries come depth first, each folder's entries sorted by the bytes of their
/// names, a folder before its contents; the root comes first (depth 0) and is never skipped.
/// Links are listed but not followed (the root itself is followed).
///
/// Ignore files: `.ignore` files, `.gitignore` files, `.git/info/exclude` and the user's global
/// ignore file inside the walk, and the .gitignore files between the enclosing git root and the
/// walk's root (find_repo_root). The nearest decisive rule wins, `.ignore` before git's rules,
/// so a negation in a nearer file keeps what a farther one excludes.
class Walker {
 public:
  explicit Walker(WalkBuilder builder);

  /// The next step, or nothing when the walk is over.
  std::optional<WalkItem> next();

 private:
  enum class RuleSource { Ignore, Gitignore, Exclude };
  struct ActiveRules {
    GitignoreMatcher matcher;
    std::size_t prefix = 0;  // length of the folder's relative path and its `/`
    RuleSource source = RuleSource::Gitignore;
  };
  // The rules in force, farthest first.
  using RuleStack = std::vector<std::shared_ptr<const ActiveRules>>;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Listed {
    std::string name;
    EntryType type = EntryType::Other;
  };
  // A kept entry of a folder listed ahead, and the index of its own listing when it is walked.
  struct Step {
    WalkEntry entry;
    std::size_t below = kNone;
  };
  // A folder listed ahead: its kept entries in name order, or why it could not be listed, or
  // what deciding its entries threw, met once the steps before it are taken.
  struct ListedAhead {
    std::vector<Step> steps;
    std::optional<Error> error;
    std::exception_ptr thrown;
  };
  struct Level {
    std::filesystem::path path;
    std::string relative;
    std::size_t depth = 0;
    bool in_git = false;
    std::vector<Listed> entries;
    std::size_t next = 0;
    std::size_t rules_before = 0;
    std::size_t ahead = kNone;  // the folder's listing ahead, when the walk lists ahead
  };

  WalkItem start();
  std::optional<Error> list_folder(const WalkEntry& folder, bool& in_git,
                                   std::vector<Listed>& entries, RuleStack& rules) const;
  std::optional<Error> descend(const WalkEntry& folder, bool in_git);
  void list_ahead(const WalkEntry& root, bool in_git);
  bool ignored(std::string_view relative, bool is_dir, bool in_git, const RuleStack& rules) const;
  bool kept(const WalkEntry& entry, bool in_git, const RuleStack& rules) const;
  bool walked_into(const WalkEntry& entry) const;

  WalkBuilder builder_;
  std::optional<GitContext> context_;
  std::optional<GitignoreMatcher> global_;
  RuleStack rules_;
  std::vector<Level> levels_;
  std::vector<ListedAhead> ahead_;    // the walk's folders, when it lists them ahead
  std::optional<WalkEntry> pending_;  // a folder to list on the next call
  std::size_t pending_ahead_ = kNone;
  bool pending_in_git_ = false;
  bool started_ = false;
};

/// Runs the walk and answers the regular files it yields (neither folders nor links), in walk
/// order. Folders that cannot be read are passed over.
std::vector<std::filesystem::path> walk_files(WalkBuilder builder);

/// True for a folder below the root (not a link) holding a `zelvane.json` file: a unit crate.
bool holds_unit_manifest(const WalkEntry& entry);

/// True for a folder `rust` directly in the root (not a link) holding `app-cases/zelvane.json` or
/// `app/zelvane.json`: the generated whole-app folder.
bool is_generated_rust_folder(const WalkEntry& entry);

}  // namespace zelvane::paths
