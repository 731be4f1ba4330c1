/*
 * Answers questions about source text with substring searches and single passes over characters or
 * lines, without building a syntax tree. The pattern checks take care to tell an escaped character
 * from a plain one, since a doubled backslash is a literal backslash. For Python, one function
 * names the compiler behind a decorator, and the line scanner calls it for each decorator and ties
 * the answer to the function that follows. No state is kept between calls.
 */
#include "risks/regex_checks.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/text.h"
#include "effects/patterns.h"

namespace zelvane::risks {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](std::string_view p) { return contains(text, p); });
}

std::int64_t count_of(std::string_view text, char c) {
  return std::count(text.begin(), text.end(), c);
}

}  // namespace

bool regex_needs_fancy(std::string_view pattern, std::string_view flags) {
  if (contains(flags, "y")) return true;
  // These are found as plain substrings anywhere in the pattern, before the scan below that tracks
  // character classes.
  if (contains_any(pattern, {"(?=", "(?!", "(?<=", "(?<!", "\\k<"})) return true;
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '[') {
      in_class = true;
    } else if (c == ']') {
      in_class = false;
    } else if (c == '\\') {
      if (i + 1 < pattern.size()) {
        char next = pattern[i + 1];
        // Inside a class an escaped digit is no backreference, so [\1] does not count. \0 is left
        // out because group numbers start at 1.
        if (!in_class && next >= '1' && next <= '9') return true;
      }
      // Steps over the escaped character. Otherwise \\1 would be taken for a backreference, and
      // the \] in a[b\]c]\2 would close the class too early.
      ++i;
    }
  }
  return false;
}

bool regex_unsupported_escape(std::string_view pattern) {
  // The bound leaves out the last character, so a trailing backslash is never paired with
  // something past the end.
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] != '\\') continue;
    char next = pattern[i + 1];
    if (std::string_view("bBdDsSwW").find(next) != std::string_view::npos) return true;
    // Skips the escaped character, so \\d is read as a literal backslash and a plain d.
    ++i;
  }
  return false;
}

bool regex_ascii_case_fold(std::string_view pattern, std::string_view flags) {
  // With u or v, JavaScript itself folds these letters to the same special characters, so there is
  // no difference to report.
  if (!contains(flags, "i") || contains(flags, "u") || contains(flags, "v")) return false;
  std::size_t backslashes = 0;
  for (char c : pattern) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // An odd run of backslashes escapes the letter: \s has one and is a class, while \\s has two
    // and ends in a plain s.
    bool escaped = backslashes % 2 == 1;
    backslashes = 0;
    if (!escaped && (c == 'k' || c == 'K' || c == 's' || c == 'S')) return true;
  }
  return false;
}

bool scan_regex_calls(Language language, std::string_view source) {
  const LanguageFacts& facts = facts_of(language);
  // This string owns the bytes that the view below refers to, so it must live until the search
  // ends. It stays empty when case matters, which saves a copy.
  const std::string lowered = facts.regex_markers_any_case ? ascii_lower(source) : std::string();
  const std::string_view text = facts.regex_markers_any_case ? std::string_view(lowered) : source;
  return std::ranges::any_of(facts.regex_markers,
                             [&](std::string_view marker) { return contains(text, marker); });
}

std::optional<std::string_view> native_extension_note(std::string_view decorator) {
  std::string_view text = trim_ascii(decorator);
  while (!text.empty() && text.front() == '@')
    text.remove_prefix(1);
  // Drops the call arguments, so "numba.njit(cache=True)" becomes "numba.njit", which is then
  // split at its last dot.
  text = trim_ascii(text.substr(0, text.find('(')));
  if (text.starts_with("cython.")) return "Cython";
  std::size_t dot = text.rfind('.');
  std::string_view module =
      dot == std::string_view::npos ? std::string_view() : text.substr(0, dot);
  std::string_view name = dot == std::string_view::npos ? text : text.substr(dot + 1);
  if (module == "jax" || module.starts_with("jax.")) {
    if (name == "jit") return "JAX";
    // Returns here so that other names under jax, such as jax.numpy.vectorize, are not tested
    // against the numba list.
    return std::nullopt;
  }
  // An empty module stands for a bare name such as @jit, which counts as numba.
  bool numba_module = module.empty() || module == "numba" || module == "nb" || module == "cuda" ||
                      module == "numba.cuda";
  if (numba_module) {
    for (std::string_view known :
         {"jit", "njit", "cfunc", "stencil", "vectorize", "guvectorize", "generated_jit"}) {
      if (name == known) return "numba";
    }
  }
  return std::nullopt;
}

std::vector<PortabilitySignal> portability_signals(std::string_view source) {
  std::vector<PortabilitySignal> found;
  // Holds the tool from the decorators seen so far until a def uses it or other code clears it.
  std::optional<std::string_view> pending;
  std::int64_t depth = 0;
  std::uint32_t number = 0;
  std::size_t start = 0;
  while (start < source.size()) {
    std::size_t end = source.find('\n', start);
    std::string_view line = source.substr(start, end == std::string_view::npos ? end : end - start);
    start = end == std::string_view::npos ? source.size() : end + 1;
    if (number < 0xFFFFFFFFu) ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t indent = line.find_first_not_of(" \t\r\n\f\v");
    line = indent == std::string_view::npos ? std::string_view() : line.substr(indent);

    // Still inside the brackets of a decorator that spans lines: one opened by "@numba.jit(" has
    // depth 1 until the line with the closing bracket brings it to 0.
    if (depth > 0) {
      depth += count_of(line, '(') - count_of(line, ')');
      continue;
    }
    if (line.starts_with("@")) {
      std::optional<std::string_view> tool = native_extension_note(line.substr(1));
      // The first recognised decorator of a stack wins: @jax.jit above @numba.njit gives JAX.
      if (!pending) pending = tool;
      depth = std::max<std::int64_t>(0, count_of(line, '(') - count_of(line, ')'));
      continue;
    }
    std::string_view after;
    if (line.starts_with("def ")) {
      after = line.substr(4);
    } else if (line.starts_with("async def ")) {
      after = line.substr(10);
    } else {
      // Blank lines and comments may stand between a decorator and its function; any other line
      // breaks the link.
      if (!line.empty() && !line.starts_with("#")) pending.reset();
      continue;
    }
    if (pending) {
      std::size_t cut = after.find_first_of(":(");
      found.push_back(
          {std::string(trim_ascii(after.substr(0, cut))), number, std::string(*pending)});
    }
    pending.reset();
  }
  return found;
}

}  // namespace zelvane::risks
