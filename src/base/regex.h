// The one regular-expression engine of the program: PCRE2 with the meanings a Rust `regex` user
// expects (Unicode classes, `$` only at the end of the text, leftmost-first alternation, the same
// iteration over empty matches), bounded so that no pattern or line can hang a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane {

/// One match: byte offsets into the searched text and the matched text itself.
struct RegexMatch {
  size_t start = 0;
  size_t end = 0;
  std::string_view text;
};

class Regex;
struct CompiledPattern;

/// The groups of one match. Group 0 is the whole match; a group that took no part is absent.
class Captures {
 public:
  /// The number of groups, group 0 included.
  size_t size() const { return offsets_.size() / 2; }
  /// Group `index`, when it took part in the match.
  std::optional<RegexMatch> get(size_t index) const;
  /// The group called `name`, when the pattern has it and it took part in the match.
  std::optional<RegexMatch> name(std::string_view name) const;
  /// The text of group `index`, empty when it took no part.
  std::string_view text(size_t index) const;
  /// The text of the group called `name`, empty when it took no part or does not exist.
  std::string_view text(std::string_view name) const;

 private:
  friend class Regex;
  std::string_view haystack_;
  std::vector<size_t> offsets_;  // start and end per group; SIZE_MAX for an absent group
  std::shared_ptr<const CompiledPattern> pattern_;
};

/// A compiled pattern. Immutable: copies share the compiled code, and one pattern may be used
/// from many threads at once. Case-insensitive and multi-line matching are asked for inside the
/// pattern with `(?i)` and `(?m)`.
///
/// Every match runs under a match limit and a depth limit. A match that reaches one is
/// reported as no match, and the calling thread's `Regex::limit_hits()` counter goes up, so a
/// caller scanning many lines can tell that a result may be incomplete. Matching throws Error
/// only when the engine itself fails, for example out of memory.
class Regex {
 public:
  /// Compiles `pattern`. Throws Error "invalid regular expression {pattern:?}: {reason} at
  /// offset {n}" when it does not compile.
  explicit Regex(std::string_view pattern);

  /// The pattern as written.
  const std::string& pattern() const;
  /// The number of groups, group 0 included.
  size_t captures_len() const;
  /// The group names by group number; an empty text for a group without a name.
  const std::vector<std::string>& capture_names() const;

  /// True when the pattern matches somewhere in `text`.
  bool is_match(std::string_view text) const;
  /// The leftmost-first match that starts at byte `start` or later; the text before `start`
  /// still counts for `^`, `\b` and look-behind. Nothing when `start` is past the end.
  std::optional<RegexMatch> find(std::string_view text, size_t start = 0) const;
  /// The groups of the first match at byte `start` or later.
  std::optional<Captures> captures(std::string_view text, size_t start = 0) const;
  /// Every successive non-overlapping match. An empty match right where the previous match
  /// ended is skipped, as Rust's `find_iter` does.
  std::vector<RegexMatch> find_all(std::string_view text) const;
  /// The groups of every successive non-overlapping match, as `find_all` finds them.
  std::vector<Captures> captures_all(std::string_view text) const;
  /// `text` with every match replaced by `replacement`, in which `$1`, `$name`, `${1}` and
  /// `${name}` stand for a group's text (empty when absent) and `$$` for a dollar sign. As in
  /// Rust, `$1a` names the group "1a": write `${1}a`.
  std::string replace_all(std::string_view text, std::string_view replacement) const;
  /// The pieces of `text` between matches, including empty ones at either end.
  std::vector<std::string_view> split(std::string_view text) const;

  /// How many matches on the calling thread stopped at a match, depth or stack limit.
  static uint64_t limit_hits();
  /// `text` with every character that has a meaning in a pattern escaped by a backslash, so
  /// that the result matches `text` literally.
  static std::string escape(std::string_view text);

 private:
  // Runs one match from `start`; fills `offsets` (two per group) and returns true on a match.
  bool run(std::string_view text, size_t start, std::vector<size_t>& offsets) const;
  // Calls `on_match` with the offsets of each successive match, as Rust's iterators advance.
  template <typename OnMatch>
  void for_each_match(std::string_view text, OnMatch&& on_match) const;
  Captures make_captures(std::string_view text, std::vector<size_t> offsets) const;

  std::shared_ptr<const CompiledPattern> pattern_;
};

}  // namespace zelvane
