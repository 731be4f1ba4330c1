/*
 * Searches a function's source text for signs that a recorded call cannot stand for its behaviour,
 * and words the first sign as a note. Bodies are blanked before the search, so names in comments
 * and strings do not count, and token checks reject hits inside longer names. The effect note
 * tries mutation, environment, outside state, clock and output in that order and returns at the
 * first hit. These are text scans without parsing, and they keep no state between calls.
 */
#include "effects/effect_notes.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/text.h"
#include "effects/blank.h"
#include "effects/mutations.h"
#include "effects/patterns.h"

namespace zelvane::effects {
namespace {

bool is_standard_output(Language language, std::string_view pattern) {
  for (std::string_view p : effect_patterns(language).standard_output) {
    if (p == pattern) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> effect_blocker_note(Language language,
                                               const std::vector<std::string>& param_names,
                                               std::string_view body, bool effects_recorded,
                                               bool check_mutation) {
  const EffectPatterns& patterns = effect_patterns(language);
  // C is left out of the mutation check whatever the flags say, so a C body can only get a note
  // from the pattern tables.
  const bool mutation_checked = language != Language::C && !effects_recorded && check_mutation;
  // Without the mutation check, only the patterns below can give a note.
  if (language != Language::PowerShell && !mutation_checked &&
      !may_match_blanked(
          body, {patterns.environment, patterns.state,
                 param_names.empty() ? patterns.clock : std::span<const std::string_view>(),
                 patterns.output})) {
    return std::nullopt;
  }
  std::string blanked = blank_strings_and_comments(language, body);
  // PowerShell ignores letter case, so `$ENV:PATH` has to match `$env:`. This is also why
  // PowerShell skips the early exit above, which looks at the body before it is lowered.
  if (language == Language::PowerShell) blanked = ascii_lower(blanked);

  if (mutation_checked) {
    if (auto mutation = param_mutation_note(language, param_names, blanked)) {
      return fmt::format(
          "{}: the recording only compares return values, not the arguments after the call",
          *mutation);
    }
  }
  if (auto found = find_effect_pattern(patterns.environment, language, blanked)) {
    return fmt::format(
        "reads the environment (`{}`): the recording would hold this machine's value", *found);
  }
  // Only the languages whose table lists state patterns are checked for it.
  if (auto found = find_effect_pattern(patterns.state, language, blanked)) {
    return fmt::format("uses state outside its arguments (`{}`): a port would own a second copy",
                       *found);
  }
  // With parameters present a clock read gives no note, which is why the early exit above passes
  // an empty span in place of the clock patterns.
  if (param_names.empty()) {
    if (auto found = find_effect_pattern(patterns.clock, language, blanked)) {
      return fmt::format(
          "takes nothing and reads the clock or randomness (`{}`): one recorded case is one moment",
          *found);
    }
  }
  for (std::string_view pattern : patterns.output) {
    std::string searched =
        language == Language::PowerShell ? ascii_lower(pattern) : std::string(pattern);
    bool found = false;
    bool file_argument = false;
    // The loop does not stop at the first hit: a plain `print(a)` may come before a `print(a,
    // file=f)`, and one such call is enough to set `file_argument`.
    for (std::size_t at = blanked.find(searched); at != std::string::npos;
         at = blanked.find(searched, at + 1)) {
      if (!at_token_start(blanked, at, searched)) continue;
      found = true;
      if (language == Language::Python && pattern == "print(" &&
          python_print_has_file_argument(blanked, at)) {
        file_argument = true;
      }
    }
    if (!found) continue;
    // Captured standard output is no obstacle, so the search moves on to the next pattern. A
    // Python print with `file=` may write elsewhere and still gets the note.
    if (effects_recorded && is_standard_output(language, pattern) && !file_argument) continue;
    return fmt::format("prints (`{}`): the recording only compares return values, not output",
                       pattern_display(searched));
  }
  return std::nullopt;
}

bool has_valued_return(Language language, std::string_view body) {
  std::string blanked = blank_strings_and_comments(language, body);
  std::string_view text = blanked;
  for (std::size_t at = text.find("return"); at != std::string_view::npos;
       at = text.find("return", at + 1)) {
    if (at > 0 && is_word_char(char_before(text, at))) continue;
    // 6 is the length of "return". A word character right after it means a longer name, such as
    // `returns`.
    std::size_t after = at + 6;
    if (after >= text.size()) continue;
    if (is_word_char(char_at(text, after))) continue;
    // Line feeds are not skipped, because a bare `return` ends at its line. Blanking turns a
    // trailing comment into spaces but keeps quotes, so `return // c` has no value while `return
    // "a"` does.
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t'))
      ++after;
    if (after >= text.size()) continue;
    char c = text[after];
    if (c == '\n' || c == '\r' || c == ';' || c == '}') continue;
    return true;
  }
  return false;
}

std::optional<std::string> callback_param_note(Language language,
                                               const std::vector<std::string>& param_names,
                                               std::string_view body) {
  std::string blanked = blank_strings_and_comments(language, body);
  std::string_view text = blanked;
  for (const std::string& name : param_names) {
    if (name.empty()) continue;
    for (std::string_view opener :
         {".map(", ".forEach(", ".filter(", ".reduce(", ".some(", ".every(", ".find(",
          ".findIndex(", ".flatMap(", ".sort(", ".then(", ".catch(", ".replace(", ".replaceAll("}) {
      for (std::size_t at = text.find(opener); at != std::string_view::npos;
           at = text.find(opener, at + 1)) {
        std::string_view rest = text.substr(at + opener.size());
        // Line feeds are skipped here too, so an argument on the line after the opener is still
        // found. Only the first argument is compared: `xs.map(g, f)` says nothing about `f`.
        std::size_t skip = rest.find_first_not_of(" \t\r\n\f\v");
        if (skip == std::string_view::npos) continue;
        rest = rest.substr(skip);
        if (rest.starts_with(name) && !is_word_char(char_at(rest, name.size()))) {
          return fmt::format(
              "hands its parameter `{}` to a method that calls it: a function value cannot cross "
              "the bridge",
              name);
        }
      }
    }
    for (std::size_t at = text.find(name); at != std::string_view::npos;
         at = text.find(name, at + 1)) {
      if (!at_token_start(text, at, name)) continue;
      std::size_t after = at + name.size();
      if (is_word_char(char_at(text, after))) continue;
      while (after < text.size() && (text[after] == ' ' || text[after] == '\t'))
        ++after;
      if (after >= text.size() || text[after] != '(') continue;
      std::size_t line_start = text.rfind('\n', at);
      // `rfind` gives the line feed before the match; without one the match is on the first line,
      // which starts at 0.
      line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
      std::string_view before = text.substr(line_start, at - line_start);
      while (!before.empty() &&
             (before.back() == ' ' || before.back() == '\t' || before.back() == '\r')) {
        before.remove_suffix(1);
      }
      // `function f(` declares a function of the same name, so the search for this parameter ends
      // here and later uses of the name are not reported as calls.
      if (before.ends_with("function") || before.ends_with("function*")) break;
      return fmt::format("calls its parameter `{}`: a function value cannot cross the bridge",
                         name);
    }
  }
  return std::nullopt;
}

bool is_void_type(std::string_view type) {
  type = trim_ascii(type);
  // The 9 is the 8 characters of `Promise<` plus the closing `>`. `Promise< undefined >` has 20
  // characters, so 11 remain, and trimming them leaves `undefined`.
  if (type.starts_with("Promise<") && type.size() > 8 && type.ends_with(">")) {
    type = trim_ascii(type.substr(8, type.size() - 9));
  }
  return type == "undefined" || type == "never" || type == "void" || type == "null";
}

}  // namespace zelvane::effects
