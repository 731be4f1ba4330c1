/*
 * Finds where functions of the original throw, raise or return an error, working on lines of text.
 * For each site the file is read and split, the function's extent is found from indentation, a
 * matching `end` or braces, and the lines in that range are tested against the language's error
 * pattern. Both site-based entry points share this path and differ in what they keep: the first
 * error line or all of them. Indices are 0-based and ranges half-open until a line is reported.
 * Scan state passes from line to line, so lines must be fed in order.
 */
#include "recording/error_returning.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "paths/guarded_read.h"
#include "recording/recorded_from.h"

namespace zelvane::recording {
namespace {

// The word boundaries keep `throws` and `rethrow` from matching.
const Regex& throw_pattern() {
  static const Regex pattern(R"(\bthrow\b)");
  return pattern;
}

const Regex& raise_pattern() {
  static const Regex pattern(R"(\braise\b)");
  return pattern;
}

// Meant for a signature already cut before its `{`. It accepts `) error`, `) (int, error)` and `)
// (n int, err error)`, but not `) int`; in a result list `error` has to come last.
const Regex& go_signature_pattern() {
  static const Regex pattern(R"(\)\s*(?:\([^)]*\berror\s*\)|error)\s*$)");
  return pattern;
}

// The last branch wants the whole word `err` after `return` on the same line: `return nil, err`
// matches, `return a, nil` does not.
const Regex& go_error_pattern() {
  static const Regex pattern(R"(errors\.New|fmt\.Errorf|return [^\n]*\berr\b)");
  return pattern;
}

// The lines of a text: split at line feeds, a carriage return before one removed, no empty
// line after a final line feed.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(begin, end - begin);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    begin = end + 1;
  }
  return lines;
}

// Counted in bytes, not columns, so a tab weighs the same as one space.
size_t indentation(std::string_view line) {
  return line.size() - trim_start(line).size();
}

bool hash_comments(Language language) {
  return facts_of(language).hash_comments;
}

// A whole-line comment of a brace language, skipped before its braces are counted.
bool is_comment_line(Language language, std::string_view line) {
  const std::string_view t = trim_start(line);
  // Such a line must go through line_code instead of being skipped: the comment may stay open over
  // later lines, which the state has to record, or close with code after it.
  if (t.starts_with("/*")) return false;
  if (t.starts_with("//") || t.starts_with("*")) return true;
  return facts_of(language).hash_comments && t.starts_with("#");
}

// Works in two phases. The header is followed until its brackets and any open string are closed;
// then the first non-blank line indented no deeper than the definition ends the body. For a header
// over three lines the depth goes 1, 1, 0, so its continuation lines are not measured as body.
std::pair<size_t, size_t> python_extent(std::span<const std::string> lines, size_t start) {
  PythonStringState state;
  long depth = python_bracket_delta(state, lines[start]);
  size_t i = start + 1;
  while (depth > 0 || state.quote != 0) {
    // The header is still open at the end of the text, so all the rest is taken.
    if (i >= lines.size()) return {start, lines.size()};
    depth += python_bracket_delta(state, lines[i]);
    ++i;
  }
  const size_t own = indentation(lines[start]);
  for (; i < lines.size(); ++i) {
    if (trim(lines[i]).empty()) continue;
    if (indentation(lines[i]) <= own) return {start, i};
  }
  return {start, lines.size()};
}

std::pair<size_t, size_t> ruby_extent(std::span<const std::string> lines, size_t start) {
  const size_t own = indentation(lines[start]);
  for (size_t i = start + 1; i < lines.size(); ++i) {
    // The `end` must stand alone at the definition's own indentation; one that closes an inner
    // `if` lies deeper and is passed over.
    if (trim(lines[i]) == "end" && indentation(lines[i]) == own) return {start, i + 1};
  }
  return {start, lines.size()};
}

// Counts braces outside strings and comments from the definition on. When no body is found or the
// braces do not balance, the definition line alone is returned.
std::pair<size_t, size_t> brace_extent(Language language, std::span<const std::string> lines,
                                       size_t start) {
  CodeScanState state;
  long depth = 0;
  bool seen = false;
  size_t i = start;
  while (true) {
    // Skipping leaves the state untouched, so it is allowed only outside an open string or block
    // comment, which the line might close. It is needed for lines such as `# }`, because line_code
    // does not recognise hash comments.
    while (i < lines.size() && state.string_quote == 0 && !state.in_block_comment &&
           is_comment_line(language, lines[i])) {
      ++i;
    }
    if (i >= lines.size()) return {start, start + 1};
    for (const char c : line_code(state, lines[i], true)) {
      if (c == '{') {
        ++depth;
        seen = true;
      } else if (c == '}') {
        --depth;
      }
    }
    // Tested after the whole line, so `function f({ a }) {` goes 1, 0, 1 and stays open, while
    // `function f() {}` ends on its own line.
    if (seen && depth <= 0) return {start, i + 1};
    if (!seen && i > start + 10) return {start, start + 1};
    ++i;
  }
}

std::vector<size_t> go_error_lines(Language language, std::span<const std::string> lines,
                                   std::span<const std::string> code, size_t start, size_t end) {
  // A signature may span lines. They are joined up to the first `{` so that the pattern, anchored
  // at the end, sees the result list in one piece.
  std::string signature;
  for (size_t i = start; i < end; ++i) {
    if (i > start) signature += ' ';
    signature += lines[i];
    if (lines[i].find('{') != std::string::npos) break;
  }
  if (const size_t brace = signature.find('{'); brace != std::string::npos) {
    signature.resize(brace);
  }
  // Without an error result the function counts as not failing, even if its body mentions
  // `errors.New`.
  if (!go_signature_pattern().is_match(trim_end(signature))) return {};
  std::vector<size_t> found;
  for (size_t i = start; i < end; ++i) {
    if (is_error_line(language, code[i], go_error_pattern())) found.push_back(i);
  }
  // The signature promises an error but no line shows one, so the definition line stands in and
  // the function still counts as failing.
  if (found.empty()) found.push_back(start);
  return found;
}

// Reads one site's file and finds the error lines of its function; nothing when the file
// cannot be read or the line lies beyond it. A unit switched on by `enable` is read without its
// block, whose lines the recorded site line does not count.
struct SiteLines {
  std::vector<std::string> lines;
  std::vector<size_t> errors;
};

std::optional<SiteLines> read_site(Language language, const std::filesystem::path& base,
                                   const FnSite& site) {
  std::optional<std::string> text =
      paths::read_regular_file(base / site.file, paths::FinalLink::Follow);
  // Text that is not valid UTF-8 is treated like a file that cannot be read.
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  SiteLines out;
  out.lines = split_lines(strip_switched_on_blocks(std::move(*text)));
  const size_t start = site.line == 0 ? 0 : site.line - 1;
  if (start >= out.lines.size()) return std::nullopt;
  const auto [first, end] = function_extent(language, out.lines, start);
  out.errors = error_lines(language, out.lines, first, end);
  return out;
}

// Saturates at the 32-bit maximum, where adding 1 would no longer fit.
std::uint32_t line_number(size_t index) {
  return index >= std::numeric_limits<std::uint32_t>::max()
             ? std::numeric_limits<std::uint32_t>::max()
             : static_cast<std::uint32_t>(index + 1);
}

}  // namespace

std::vector<FailingFn> failing_functions(Language language, const std::filesystem::path& base,
                                         std::span<const FnSite> sites) {
  std::vector<FailingFn> failing;
  for (const FnSite& site : sites) {
    const std::optional<SiteLines> read = read_site(language, base, site);
    if (!read || read->errors.empty()) continue;
    failing.push_back({site.name, fmt::format("{}:{}", site.file, read->errors.front() + 1)});
  }
  return failing;
}

std::vector<ErrorPath> find_error_paths(Language language, const std::filesystem::path& base,
                                        std::span<const FnSite> sites) {
  std::vector<ErrorPath> paths;
  for (const FnSite& site : sites) {
    const std::optional<SiteLines> read = read_site(language, base, site);
    if (!read) continue;
    for (const size_t i : read->errors) {
      paths.push_back({site.name, site.file, line_number(i), std::string(trim(read->lines[i]))});
    }
  }
  return paths;
}

std::pair<size_t, size_t> function_extent(Language language, std::span<const std::string> lines,
                                          size_t start) {
  switch (facts_of(language).body_extent) {
    case BodyExtent::Indented:
      return python_extent(lines, start);
    case BodyExtent::EndKeyword:
      return ruby_extent(lines, start);
    case BodyExtent::Braces:
      return brace_extent(language, lines, start);
  }
  return {start, start + 1};
}

std::vector<size_t> error_lines(Language language, std::span<const std::string> lines, size_t start,
                                size_t end) {
  // Callers may pass an end beyond the text; the loops below index without another check.
  end = std::min(end, lines.size());
  const Regex* pattern = nullptr;
  switch (facts_of(language).error_marks) {
    case ErrorMarks::None:
      return {};
    case ErrorMarks::Raise: {
      std::vector<size_t> found;
      // Raw lines are tested here, so `raise` in a string or a trailing comment counts. Only lines
      // that begin as a comment are left out.
      for (size_t i = start; i < end; ++i) {
        if (is_error_line(language, lines[i], raise_pattern())) found.push_back(i);
      }
      return found;
    }
    case ErrorMarks::ErrorReturns:
      break;
    case ErrorMarks::Throw:
      pattern = &throw_pattern();
      break;
  }

  std::vector<std::string> code;
  code.reserve(end);
  CodeScanState state;
  // The scan starts at the top of the file, not at `start`, so a block comment or template string
  // opened above the function is known on entry. It also keeps `code[i]` in step with `lines[i]`.
  for (size_t i = 0; i < end; ++i)
    code.push_back(line_code(state, lines[i], false));
  // A null pattern marks the ErrorReturns case, which has to look at the signature first.
  if (pattern == nullptr) return go_error_lines(language, lines, code, start, end);
  std::vector<size_t> found;
  for (size_t i = start; i < end; ++i) {
    if (is_error_line(language, code[i], *pattern)) found.push_back(i);
  }
  return found;
}

std::string line_code(CodeScanState& state, std::string_view line, bool blank_strings) {
  std::string out;
  out.reserve(line.size());
  size_t i = 0;
  if (state.in_block_comment) {
    const size_t close = line.find("*/");
    if (close == std::string_view::npos) return out;
    // The space keeps the code on both sides of a comment from joining into one word.
    out += ' ';
    state.in_block_comment = false;
    i = close + 2;
  }
  // One space per character inside a blanked string: continuation bytes add none.
  const auto copy_inside = [&](char c) {
    if (!blank_strings) {
      out += c;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      out += ' ';
    }
  };
  while (i < line.size()) {
    const char c = line[i];
    if (state.string_quote != 0) {
      // The escaped character is copied without being compared, so an escaped quote does not close
      // the string. A backslash at the end moves the index past the line, which ends the loop.
      if (c == '\\') {
        copy_inside(c);
        if (i + 1 < line.size()) copy_inside(line[i + 1]);
        i += 2;
        // The escaped character may be several bytes long.
        while (i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) {
          copy_inside(line[i]);
          ++i;
        }
        continue;
      }
      if (c == state.string_quote) {
        state.string_quote = 0;
        out += c;
      } else {
        copy_inside(c);
      }
      ++i;
      continue;
    }
    if (c == '"' || c == '\'' || c == '`') {
      state.string_quote = c;
      out += c;
      ++i;
      continue;
    }
    if (line.substr(i).starts_with("//")) break;
    if (line.substr(i).starts_with("/*")) {
      const size_t close = line.find("*/", i + 2);
      if (close == std::string_view::npos) {
        state.in_block_comment = true;
        break;
      }
      out += ' ';
      i = close + 2;
      continue;
    }
    out += c;
    ++i;
  }
  // Only a backtick string runs on to the next line; an unclosed `'` or `"` is dropped here so it
  // cannot swallow the lines that follow.
  if (state.string_quote != 0 && state.string_quote != '`') state.string_quote = 0;
  return out;
}

int python_bracket_delta(PythonStringState& state, std::string_view line) {
  int delta = 0;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (state.quote != 0) {
      if (c == '\\') {
        i += 2;
      } else if (state.triple) {
        if (line.substr(i, 3) == std::string(3, state.quote)) {
          state.quote = 0;
          state.triple = false;
          i += 3;
        } else {
          ++i;
        }
      } else {
        if (c == state.quote) state.quote = 0;
        ++i;
      }
      continue;
    }
    if (c == '#') break;
    if (c == '(' || c == '[' || c == '{') {
      ++delta;
    } else if (c == ')' || c == ']' || c == '}') {
      --delta;
    } else if (c == '\'' || c == '"') {
      state.quote = c;
      // In `''` the first quote opens a plain string and the second closes it, unless a third
      // follows directly.
      state.triple = line.substr(i, 3) == std::string(3, c);
      i += state.triple ? 3 : 1;
      continue;
    }
    ++i;
  }
  // Three-quote strings alone carry over, so a stray quote affects one line at most.
  if (state.quote != 0 && !state.triple) state.quote = 0;
  return delta;
}

// Only the start of the line decides whether it is a comment; one that follows code is still
// searched unless the caller has removed it.
bool is_error_line(Language language, std::string_view line, const Regex& pattern) {
  const std::string_view t = trim_start(line);
  if (t.starts_with("//") || t.starts_with("/*") || t.starts_with("*")) return false;
  if (hash_comments(language) && t.starts_with("#")) return false;
  return pattern.is_match(line);
}

}  // namespace zelvane::recording
