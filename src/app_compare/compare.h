// Comparing one output channel of a replayed case with its recording: trycmd wildcards ("[..]"
// within a line, a "..." line for any lines), normalizers, key order, float tolerance, and the
// difference text the replay report shows.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_compare/normalizers.h"

namespace zelvane::app_record {

/// The private-use character that starts the placeholders of protected wildcards.
inline constexpr std::string_view kProtectMark = "\xee\x80\x80";  // U+E000

/// The lines of a text: one final "\n" removed, then split at every "\n". An empty text has
/// none; "\n" has one empty line.
std::vector<std::string_view> text_lines(std::string_view text);

/// True when some line of `text` is exactly "..." (its final line break ignored).
bool has_ellipsis_line(std::string_view text);
/// True when `text` holds "[..]" or a line that is exactly "...".
bool has_wildcards(std::string_view text);

/// `text` with its wildcards turned into placeholders, so that they compare as plain text: a
/// U+E000 doubled, "[..]" as U+E000 "1", a "..." line as U+E000 "2".
std::string protect_wildcards(std::string_view text);
/// The reverse of `protect_wildcards`.
std::string restore_wildcards(std::string_view text);

/// Whether an expected line matches an actual line: as a wildcard pattern, or, with a
/// tolerance and no "[..]" in the expected line, number by number within it.
bool line_match(std::optional<double> tolerance, std::string_view expected,
                std::string_view actual);

/// One step of a line edit script.
struct LineEdit {
  enum class Op { Equal, ExpectedOnly, ActualOnly };
  Op op = Op::Equal;
  std::size_t expected = 0;  // index of the expected line (Equal, ExpectedOnly)
  std::size_t actual = 0;    // index of the actual line (Equal, ActualOnly)

  bool operator==(const LineEdit&) const = default;
};

/// The predicate that decides whether an expected line and an actual line are the same.
using LinePredicate = std::function<bool(std::string_view expected, std::string_view actual)>;

/// Above this many cells the middle of a script is every expected line, then every actual
/// line, instead of a longest common subsequence.
inline constexpr std::size_t kMaxScriptCells = 4'000'000;

/// The edit script from `expected` to `actual`: common prefix and suffix, and between them a
/// longest common subsequence (deleting first on ties), or all deletions then all insertions
/// when the middle is larger than kMaxScriptCells.
std::vector<LineEdit> line_edit_script(std::span<const std::string_view> expected,
                                       std::span<const std::string_view> actual,
                                       const LinePredicate& same);

/// The difference text of two texts: "- " and "+ " lines, equal lines within three steps of a
/// change as context, longer equal runs as one "  ⋮" line, and a last line on a differing
/// final line break.
std::string render_line_diff(std::string_view expected, std::string_view actual,
                             std::optional<double> tolerance);

/// The two texts of a channel as compared: normalized, in key order when the rules say so,
/// and with wildcards protected when `wild` is false. Both must be valid UTF-8.
struct PreparedTexts {
  std::string expected;
  std::string actual;
  bool protected_wildcards = false;
};
PreparedTexts prepare_channel_texts(const CompareRules& rules, std::string_view expected,
                                    std::string_view actual, bool wild);

/// The one match decision of an output channel. `binary`: compare bytes only; `unordered`:
/// lines may come in any order; `wild`: the expected text's wildcards are honoured. Nothing
/// when the channel matches, else the difference text.
std::optional<std::string> compare_channel_text(const CompareRules& rules,
                                                std::string_view expected, std::string_view actual,
                                                bool binary, bool unordered, bool wild);

}  // namespace zelvane::app_record
