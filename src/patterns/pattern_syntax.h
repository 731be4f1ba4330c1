// The patterns a user gives for normalizers, read in the syntax of a Unicode-aware, linear-time
// engine (no look-around, no back-references, nested classes with `&&`, `--` and `~~`, flags
// `imsUuxR`), parsed into a small syntax tree and turned into the equivalent PCRE2 pattern that
// the program's one engine (`base/regex.h`) runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex.h"

namespace zelvane::app_record {

/// One node of a parsed pattern.
struct PatternNode {
  enum class Kind {
    Empty,        // matches the empty text
    Literal,      // `text` holds the characters, UTF-8
    Class,        // one character of a set; `text` is its PCRE2 form
    Look,         // an anchor or word boundary; `text` is its PCRE2 form
    Repetition,   // `children[0]` repeated `min` to `max` (none: no bound) times
    Group,        // `children[0]`, captured when `capturing`
    Concat,       // `children` one after the other
    Alternation,  // one of `children`, the first listed preferred
  };
  Kind kind = Kind::Empty;
  std::string text;
  bool case_insensitive = false;  // Literal and Class: under the `i` flag
  std::uint32_t min = 0;
  std::optional<std::uint32_t> max;
  bool greedy = true;
  bool capturing = false;
  std::vector<PatternNode> children;
};

/// Parses `pattern`. Throws Error "regex parse error:\n    {pattern}\n    {caret}\nerror: {what}"
/// when it is not a valid pattern of the dialect (for example "unclosed group", "look-around,
/// including look-ahead and look-behind, is not supported", "backreferences are not
/// supported"). Nesting deeper than 250 groups or classes is refused the same way.
PatternNode parse_pattern(std::string_view pattern);

/// The PCRE2 pattern that matches what `node` matches, for `Regex`'s options.
std::string pattern_to_pcre2(const PatternNode& node);

/// Parses `pattern` and compiles its PCRE2 form. Throws the parse Error, or `Regex`'s own.
Regex compile_pattern(std::string_view pattern);

/// True when the pattern of `node` can match a line feed: some literal in it holds one, or
/// some character class in it contains it. Anchors, word boundaries and the empty pattern
/// never do; repetitions and groups answer for what they hold.
bool pattern_matches_line_feed(const PatternNode& node);

/// `pattern_matches_line_feed` of `pattern` parsed; false when it does not parse.
bool pattern_matches_line_break(std::string_view pattern);

}  // namespace zelvane::app_record
