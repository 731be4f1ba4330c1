/*
 * Finds functions that a compiling decorator already turns into native code and adjusts the advice
 * on hot rows to match. compiled_functions lists the project's sources and collects the decorated
 * functions; apply_compiled_advice takes that list and either replaces a row's advice, when the
 * row is such a function, or appends a sentence, when its body calls some. The body is found by
 * text alone, from the def line and indentation, so calls in comments and strings count too.
 */
#include "profile/compiled.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "base/utf8.h"
#include "front_end/front_row.h"
#include "paths/guarded_read.h"
#include "profile/profile_row.h"
#include "risks/regex_checks.h"

namespace zelvane::profile {

namespace fs = std::filesystem;

namespace {

// How far below a row's line its `def` may lie.
constexpr size_t kDefWindow = 20;

std::optional<std::string> read_repo_text(const fs::path& root, const std::string& path) {
  paths::RepoTextRead read = paths::read_repo_text_file(root, path);
  if (read.kind != paths::RepoTextRead::Kind::Text) return std::nullopt;
  return std::move(read.text);
}

// The views point into text, which must outlive them. A final newline adds no empty last line, and
// CRLF endings lose their "\r".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

size_t indent_of(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t\f\v");
  return first == std::string_view::npos ? line.size() : first;
}

bool is_blank(std::string_view line) {
  return trim(line).empty();
}

/// Whether `line` is the `def` line of `name` (any `def` line taking parameters for an empty name).
bool is_def_of(std::string_view line, std::string_view name) {
  std::string_view rest = line.substr(indent_of(line));
  if (rest.starts_with("def ")) {
    rest.remove_prefix(4);
  } else if (rest.starts_with("async def ")) {
    rest.remove_prefix(10);
  } else {
    return false;
  }
  // Only a line such as def (x): matches an empty name; def run(x): does not.
  if (name.empty()) return trim_start(rest).starts_with('(');
  if (!rest.starts_with(name)) return false;
  // The "(" must come next, white space aside, so the name fa does not match def fast(xs):.
  return trim_start(rest.substr(name.size())).starts_with('(');
}

/// The body of the function `name` whose `def` lies in the window from `line`, lines joined with
/// "\n"; nothing when no such `def` is found.
std::optional<std::string> function_body(std::string_view text, uint32_t line,
                                         std::string_view name) {
  const std::vector<std::string_view> lines = split_lines(text);
  const size_t first = line == 0 ? 0 : line - 1;
  const size_t last = std::min(lines.size(), first + kDefWindow);
  for (size_t i = first; i < last; ++i) {
    if (!is_def_of(lines[i], name)) continue;
    const size_t def_indent = indent_of(lines[i]);
    std::vector<std::string_view> body;
    for (size_t j = i + 1; j < lines.size(); ++j) {
      // Blank lines do not end the body, whatever their indentation; a line with text does as soon
      // as it is indented no deeper than the def.
      if (!is_blank(lines[j]) && indent_of(lines[j]) <= def_indent) break;
      body.push_back(lines[j]);
    }
    return join(body, "\n");
  }
  return std::nullopt;
}

bool is_identifier_char(char32_t c) {
  return c == '_' || is_alphanumeric(c);
}

/// The character that ends right before byte `end` of `text`.
char32_t char_before(std::string_view text, size_t end) {
  // Needs end > 0. Steps back over continuation bytes, at most to four bytes before end, the
  // longest UTF-8 character: for é (C3 A9) it moves from A9 to C3.
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  const DecodedChar decoded = decode_utf8(text, start);
  return start + decoded.length == end ? decoded.code_point : U'\uFFFD';
}

/// Whether `body` calls `name`: the name right before "(", not preceded by an identifier
/// character.
bool calls(std::string_view body, std::string_view name) {
  // Without this an empty name would match right at a "(" and make almost any body count as a
  // caller.
  if (name.empty()) return false;
  for (size_t at = body.find(name); at != std::string_view::npos; at = body.find(name, at + 1)) {
    const size_t after = at + name.size();
    if (after >= body.size() || body[after] != '(') continue;
    // A dot is no identifier character, so obj.a( is a call of a, while the é in éa( makes that
    // another name.
    if (at == 0 || !is_identifier_char(char_before(body, at))) return true;
  }
  return false;
}

}  // namespace

std::vector<Compiled> compiled_functions(const fs::path& root, Language language) {
  std::vector<Compiled> compiled;
  if (!profile_row(language).compiles_functions) return compiled;
  model::ProjectSources sources;
  try {
    sources = front_end::front_row(language).list_sources(root);
  } catch (const std::exception&) {
    return compiled;
  }
  for (const model::SourceFile& source : sources.files) {
    if (source.kind == model::FileKind::Test) continue;
    const std::string text = read_repo_text(root, source.path).value_or(std::string());
    for (risks::PortabilitySignal& signal : risks::portability_signals(text)) {
      compiled.push_back(
          {std::move(signal.name), source.path, signal.line, std::move(signal.tool)});
    }
  }
  return compiled;
}

void apply_compiled_advice(const fs::path& root, const std::vector<Compiled>& compiled,
                           std::vector<Hot>& hot) {
  if (compiled.empty()) return;
  for (Hot& row : hot) {
    const auto itself = std::find_if(compiled.begin(), compiled.end(), [&](const Compiled& c) {
      // The row's line is not compared, so a row whose line differs from the recorded one still
      // matches.
      return c.file == row.file && c.name == row.name;
    });
    if (itself != compiled.end()) {
      row.advice = fmt::format(
          "Already compiled by {} (`{}:{}`): a Rust port is unlikely to run it much faster. Port "
          "it for a pure Rust app, not for speed.",
          itself->by, itself->file, itself->line);
      // Skips the call check: a compiled function that calls another compiled one gets only this
      // advice.
      continue;
    }
    const std::optional<std::string> text = read_repo_text(root, row.file);
    if (!text) continue;
    const std::optional<std::string> body = function_body(*text, row.line, row.name);
    if (!body) continue;
    const Compiled* first_called = nullptr;
    std::vector<std::string> names;
    for (const Compiled& function : compiled) {
      if (!calls(*body, function.name)) continue;
      // The first in the order of compiled, not of the body; its tool and location stand for all
      // the names in the sentence.
      if (first_called == nullptr) first_called = &function;
      // One name defined in two files is named once.
      std::string quoted = fmt::format("`{}`", function.name);
      if (std::find(names.begin(), names.end(), quoted) == names.end()) {
        names.push_back(std::move(quoted));
      }
    }
    if (first_called == nullptr) continue;
    // Appends to the advice, so running this twice over the same rows would add the sentence
    // twice.
    row.advice += fmt::format(
        " It calls {} compiled by {} (`{}:{}`): the profiler counts that compiled time here, so "
        "porting this may gain little; port the Python around those calls, or measure without "
        "them.",
        join(names, ", "), first_called->by, first_called->file, first_called->line);
  }
}

}  // namespace zelvane::profile
