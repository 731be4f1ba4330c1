// The .gitignore matcher: the rules of one ignore file with git's semantics (negations, `**`,
// anchored and folder-only patterns, escapes, character classes), and where ignore files are
// found above a folder and in the user's configuration.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::paths {

/// What the rules of an ignore file say about a path.
enum class IgnoreMatch {
  None,       // no rule matches
  Ignore,     // the last matching rule excludes the path
  Whitelist,  // the last matching rule is a negation (`!pattern`) that keeps it
};

/// The rules of one ignore file, matching paths relative to the folder that holds it.
class GitignoreMatcher {
 public:
  /// Builds the rules from the text of an ignore file in `folder`. Blank lines and comments
  /// carry no rule; a line that cannot be parsed (an unclosed `[`, a trailing `\`) is dropped.
  static GitignoreMatcher parse(std::filesystem::path folder, std::string_view text);

  /// The folder whose paths the rules match.
  const std::filesystem::path& folder() const { return folder_; }
  /// True when no line of the file holds a rule.
  bool empty() const;

  /// Decides `relative`, a path below folder() with `/` separators: the last rule that matches
  /// decides. Folder-only rules (`name/`) match only when `is_dir`.
  IgnoreMatch match(std::string_view relative, bool is_dir) const;

  /// The rules as they bear on the paths below `prefix` (a `/`-separated path below folder()):
  /// a matcher of the folder `folder() / prefix` whose match(rest) answers as this one's
  /// match(prefix + "/" + rest) for every `rest`, without the rules that only paths outside
  /// `prefix` can match. Nothing when a rule has `**` among the components `prefix` covers.
  std::optional<GitignoreMatcher> below(std::string_view prefix) const;

  struct Rule;

 private:
  std::filesystem::path folder_;
  std::shared_ptr<const std::vector<Rule>> rules_;  // shared: matchers are copied, never changed
};

/// The rules of `<folder>/.gitignore` when that is a regular file (a link is not followed, as
/// git does not follow one); nothing otherwise. A file that cannot be read gives nothing.
std::optional<GitignoreMatcher> read_gitignore_rules(const std::filesystem::path& folder);

/// The rules of the `.gitignore` files of the folders above `start` (a canonical path), from its
/// parent up to and including `root`, nearest first; folders without rules are passed over.
/// The walk stops at the first folder that does not lie inside `root` (whole components).
std::vector<GitignoreMatcher> ancestor_gitignore_rules(const std::filesystem::path& root,
                                                       const std::filesystem::path& start);

/// The user's global ignore file: `core.excludesFile` of the user's git configuration, else
/// `git/ignore` in `XDG_CONFIG_HOME` (or `~/.config`). Nothing when neither can be named.
std::optional<std::filesystem::path> global_gitignore_path();

/// The `info/exclude` file of the git folder that `dot_git` (a `.git` folder, or a `.git` file
/// pointing at a worktree's git folder) belongs to.
std::filesystem::path git_exclude_path(const std::filesystem::path& dot_git);

}  // namespace zelvane::paths
