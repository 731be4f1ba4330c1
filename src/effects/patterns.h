// The per-language pattern tables of effect detection: environment reads, state outside the
// arguments, clock and randomness, and output; and the search that finds the first of them.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/language.h"

namespace zelvane::effects {

struct EffectPatterns {
  std::span<const std::string_view> environment;
  std::span<const std::string_view> state;
  std::span<const std::string_view> clock;
  std::span<const std::string_view> output;
  /// The output patterns that go to standard output, which some recordings capture.
  std::span<const std::string_view> standard_output;
};

/// The pattern tables of `language`.
const EffectPatterns& effect_patterns(Language language);

/// The display form of a pattern: trailing spaces, "(" and "." removed.
std::string_view pattern_display(std::string_view pattern);

/// The display form of the first pattern, in list order, that occurs in `text` at a token start;
/// for PowerShell patterns are lowered first (the caller lowers the text).
std::optional<std::string> find_effect_pattern(std::span<const std::string_view> patterns,
                                               Language language, std::string_view text);

/// Whether `pattern` occurs in `text` at a token start.
bool occurs_at_token_start(std::string_view text, std::string_view pattern);

/// Whether a pattern of `groups` may match `text` once it is blanked (not for PowerShell, whose
/// matches ignore case). Blanking writes only spaces and "?" over a text, so a pattern holding
/// neither matches the blanked text only where the text itself holds it: a text holding none
/// needs no blanking.
bool may_match_blanked(std::string_view text,
                       std::initializer_list<std::span<const std::string_view>> groups);

}  // namespace zelvane::effects
