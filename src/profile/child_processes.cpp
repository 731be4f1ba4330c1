/*
 * Turns measured child-process time into report rows that point at the launching call in the
 * source. child_process_rows walks the function table, scans each needed file once through
 * scan_child_calls, and lets pick_child_call choose the call for a function. A file that cannot be
 * scanned yields an empty list, so its functions still get rows at their own lines.
 * shell_program_word and plain_program_name stand apart from that path: they reduce command text
 * to a program name or give nothing.
 */
#include "profile/child_processes.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/text.h"
#include "base/utf8.h"
#include "paths/guarded_read.h"
#include "profile/profile_row.h"
#include "profile/verdicts.h"
#include "syntax/grammar.h"

namespace zelvane::profile {
namespace {

using syntax::node_kind;
using syntax::node_line;
using syntax::node_text;

// A control character: below 32, or from 127 to 159.
bool is_control(char32_t c) {
  return c < 32 || (c >= 127 && c <= 159);
}

bool has_control_char(std::string_view text) {
  for (Utf8Char c : Utf8Chars(text)) {
    if (is_control(c.code_point)) return true;
  }
  return false;
}

// Whether a word is an environment assignment such as NAME=value.
bool is_assignment(std::string_view word) {
  // Only the text before the first "=" is tested, so A=b=c is an assignment, while =x and a-b=1
  // are not.
  std::size_t equals = word.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  for (char c : word.substr(0, equals)) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The first white-space separated word of `text` (which starts with no white space) and its
// byte length.
std::string_view first_word(std::string_view text) {
  for (Utf8Char c : Utf8Chars(text)) {
    if (is_whitespace(c.code_point)) return text.substr(0, c.offset);
  }
  return text;
}

// Whether a path names a file below the root by plain names only.
bool is_plain_relative(std::string_view path) {
  if (path.empty()) return false;
  // A drive prefix is refused on every platform, since C:/x.py would otherwise pass as two plain
  // names.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    return false;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find_first_of("/\\", start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
    // An empty part means a leading, doubled or trailing separator, so /a, a//b and a/ fail here;
    // a part of ".." could climb out of the root.
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace

std::optional<std::string> shell_program_word(std::string_view text, bool interpolated) {
  std::string_view rest = trim_start(text);
  for (;;) {
    std::string_view word = first_word(rest);
    if (word.empty()) return std::nullopt;
    if (is_assignment(word)) {
      // Words are split at white space alone: FOO='a b' make breaks into FOO='a, b' and make, and
      // b' would be taken for the program.
      if (word.find_first_of("\"'") != std::string_view::npos) return std::nullopt;
      rest = trim_start(rest.substr(word.size()));
      continue;
    }
    if (word.find_first_of("`{|$") != std::string_view::npos || has_control_char(word))
      return std::nullopt;
    // A word that reaches the end of the text could be continued by the interpolated part: git may
    // become git-x, but "git " is already closed by its space.
    if (interpolated && word.size() == rest.size()) return std::nullopt;
    return std::string(word);
  }
}

std::optional<std::string> plain_program_name(std::string_view text) {
  if (trim(text).empty() || text.find_first_of("`|") != std::string_view::npos ||
      has_control_char(text)) {
    return std::nullopt;
  }
  return std::string(text);
}

std::vector<ChildCall> scan_child_calls(const std::filesystem::path& root, Language language,
                                        std::string_view path) {
  const std::optional<ChildCallsFn>& scan = profile_row(language).child_calls.get();
  if (!scan) return {};
  if (!is_plain_relative(path)) return {};
  paths::RepoTextRead read = paths::read_repo_text_file(root, std::filesystem::path(path));
  if (read.kind != paths::RepoTextRead::Kind::Text) return {};
  return (*scan)(read.text, path);
}

std::optional<std::pair<uint32_t, std::optional<std::string>>> pick_child_call(
    const std::vector<ChildCall>& calls, std::string_view name, uint32_t line) {
  bool top = is_top_level(name, line);
  std::vector<const ChildCall*> chosen;
  for (const ChildCall& call : calls) {
    bool direct = (!call.scopes.empty() && call.scopes.back() == line) || call.def_line == line ||
                  (top && call.scopes.empty());
    if (direct) chosen.push_back(&call);
  }
  if (chosen.empty()) {
    for (const ChildCall& call : calls) {
      if (std::find(call.scopes.begin(), call.scopes.end(), line) != call.scopes.end())
        chosen.push_back(&call);
    }
  }
  if (chosen.empty()) return std::nullopt;
  const ChildCall& first = *chosen.front();
  // Unknown commands do not count as equal, so two calls without a command give nothing, while a
  // single one still gives its line.
  bool same_command = first.command.has_value() &&
                      std::all_of(chosen.begin(), chosen.end(), [&](const ChildCall* call) {
                        return call->command == first.command;
                      });
  if (same_command || chosen.size() == 1) return std::pair(first.line, first.command);
  return std::nullopt;
}

std::vector<ChildProcess> child_process_rows(const FunctionTable& table, double total_ms,
                                             const std::filesystem::path& root, Language language) {
  std::vector<ChildProcess> rows;
  // Written as a negation so that a NaN total is refused too, before it is used as a divisor.
  if (!(total_ms > 0)) return rows;
  std::map<std::string, std::vector<ChildCall>, std::less<>> scans;
  for (const auto& [key, stats] : table) {
    if (!(stats.child_ms / total_ms >= 0.01)) continue;
    auto scan = scans.find(key.path);
    // Empty scans are stored as well, so a file without calls is not read again for its next
    // function.
    if (scan == scans.end())
      scan = scans.emplace(key.path, scan_child_calls(root, language, key.path)).first;
    auto picked = pick_child_call(scan->second, key.name, key.line);
    ChildProcess row;
    if (picked) row.command = picked->second;
    row.file = key.path;
    row.line = picked ? picked->first : key.line;
    row.function = key.name;
    row.ms = stats.child_ms;
    // The child time of one function cannot exceed the run; a share never goes above 100.
    row.share = std::min(100.0, stats.child_ms * 100 / total_ms);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace zelvane::profile
