// Which exported functions of the original raise or return an error, and on which lines: the
// function's extent found by the rules of its language, then the lines of it that throw, raise
// or return an error. Works on lines of text; it does not parse the original.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/language.h"

namespace zelvane {
class Regex;
}

namespace zelvane::recording {

/// One exported function: its name, its source file relative to a base folder and the 1-based
/// line of its definition (0 reads as the first line).
struct FnSite {
  std::string name;
  std::string file;
  std::uint32_t line = 0;
};

/// A function that fails in the original, with "{file}:{line}" of its first error line.
struct FailingFn {
  std::string name;
  std::string location;
};

/// One error line of a function.
struct ErrorPath {
  std::string fn;
  std::string file;
  std::uint32_t line = 0;
  /// The source line trimmed at both ends.
  std::string text;
};

/// The state of a scan of code lines, carried from one line to the next.
struct CodeScanState {
  /// The open string's quote ('"', '\'' or '`'), or 0 outside strings.
  char string_quote = 0;
  bool in_block_comment = false;
};

/// The open Python string, carried from one line to the next.
struct PythonStringState {
  /// The quote character of the open string, or 0 outside strings.
  char quote = 0;
  /// The string was opened with three quotes.
  bool triple = false;
};

/// The sites of `sites` that fail, in site order; each names its first error line. Sites whose
/// file cannot be read, or whose line lies beyond the file, are left out. Never fails.
std::vector<FailingFn> failing_functions(Language language, const std::filesystem::path& base,
                                         std::span<const FnSite> sites);

/// Every error line of every site, in site order and ascending line order. Never fails.
std::vector<ErrorPath> find_error_paths(Language language, const std::filesystem::path& base,
                                        std::span<const FnSite> sites);

/// The half-open range of line indices of the function defined at line index `start`.
std::pair<std::size_t, std::size_t> function_extent(Language language,
                                                    std::span<const std::string> lines,
                                                    std::size_t start);

/// The ascending indices in [start, end) that raise or return an error.
std::vector<std::size_t> error_lines(Language language, std::span<const std::string> lines,
                                     std::size_t start, std::size_t end);

/// The code part of one line: comments replaced, strings kept, or blanked to spaces between
/// their quotes when `blank_strings`.
std::string line_code(CodeScanState& state, std::string_view line, bool blank_strings);

/// The change of bracket depth over one Python line, outside strings and comments.
int python_bracket_delta(PythonStringState& state, std::string_view line);

/// True when `line` is code (not a comment line) and `pattern` matches it.
bool is_error_line(Language language, std::string_view line, const Regex& pattern);

}  // namespace zelvane::recording
