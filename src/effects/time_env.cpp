/*
 * Finds the lines of a source text that touch the environment, outside state, the clock or
 * randomness, and notes their numbers in the caller's risks. The raw text first goes through a
 * cheap test that can end the scan early. Otherwise a blanked copy is cut into lines, and each
 * line is matched against the groups of the language's pattern row.
 */
#include "effects/time_env.h"

#include <span>
#include <string>

#include "base/ascii.h"
#include "effects/blank.h"
#include "effects/patterns.h"

namespace zelvane::effects {
namespace {

// For PowerShell only the pattern is lowered here, so the line must come in lowered already.
bool line_matches(std::string_view line, std::span<const std::string_view> patterns,
                  Language language) {
  for (std::string_view pattern : patterns) {
    if (language == Language::PowerShell) {
      if (occurs_at_token_start(line, ascii_lower(pattern))) return true;
    } else if (occurs_at_token_start(line, pattern)) {
      return true;
    }
  }
  return false;
}

}  // namespace

void scan_time_env_reads(Language language, std::string_view text, model::FileRisks& risks) {
  if (language == Language::Ts || language == Language::Python) return;
  const EffectPatterns& patterns = effect_patterns(language);
  // Ruby has a state list as well, but it is left out here: "@x = ENV['A']" is noted once, for
  // ENV[ alone.
  bool has_state_group = language == Language::Php || language == Language::PowerShell;
  // PowerShell's patterns match in any case, so its text is always blanked and searched.
  if (language != Language::PowerShell &&
      !may_match_blanked(text,
                         {patterns.environment,
                          has_state_group ? patterns.state : std::span<const std::string_view>(),
                          patterns.clock})) {
    return;
  }
  // Rows are counted in this copy, so the numbers fit the source only while blanking keeps the
  // line breaks.
  std::string blanked = blank_strings_and_comments(language, text);
  // Lowering has to come before rest is taken, since rest is a view into blanked.
  if (language == Language::PowerShell) blanked = ascii_lower(blanked);
  std::string_view rest = blanked;
  std::uint64_t row = 0;
  for (;;) {
    std::size_t end = rest.find('\n');
    // On the last line end is npos and substr takes all that is left. A text ending in a newline
    // gives one more, empty line, which matches nothing.
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::uint32_t number = model::line_of_row(row);
    // A group notes a line once however many of its patterns match, but environment and state
    // share one kind, so a line matching both is listed twice.
    if (line_matches(line, patterns.environment, language))
      model::note_risk(risks, model::RiskKind::SharedState, number);
    if (has_state_group && line_matches(line, patterns.state, language))
      model::note_risk(risks, model::RiskKind::SharedState, number);
    if (line_matches(line, patterns.clock, language))
      model::note_risk(risks, model::RiskKind::ClockAndRandom, number);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
    ++row;
  }
}

}  // namespace zelvane::effects
