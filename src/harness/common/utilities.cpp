/*
 * Supplies the harness with independent helpers: some prepare a child's environment or shrink its
 * output, others turn names into file paths, keep an answer on disk, or split and match source
 * text. They share no mutable state; the regexes are function-local statics, built on first use.
 * Split lines are views into the caller's text, which must outlive them.
 */
#include "harness/common/utilities.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "base/error.h"
#include "base/scratch.h"
#include "base/text.h"
#include "base/utf8.h"
#include "codegen/common/naming.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"

namespace zelvane::harness {

void force_original_mode(process::Command& command, const model::Manifest& manifest) {
  command.set_env(codegen::unit_switch_variable(manifest.crate_name), "original");
}

std::vector<std::filesystem::path> python_module_candidates(const std::filesystem::path& base,
                                                            std::string_view name) {
  std::filesystem::path module = base;
  bool any = false;
  for (const std::string_view segment : split_on(name, '.')) {
    if (segment.empty()) continue;
    module /= segment;
    any = true;
  }
  // Without this, a name such as "..." would give "<base>.py", a file beside the base folder.
  if (!any) return {};
  std::filesystem::path file = module;
  // Appends to the last path component; `/=` would add a new component instead.
  file += ".py";
  return {std::move(file), module / "__init__.py"};
}

std::string stdout_last_word(process::CapturedOutput&& output) {
  const std::string text = utf8_lossy(output.stdout);
  // Swapping with an empty temporary gives the buffer's memory back. `text` already owns the
  // decoded copy.
  std::string().swap(output.stdout);
  std::string().swap(output.stderr);
  const std::string_view trimmed = trim(text);
  const size_t space = trimmed.rfind(' ');
  return std::string(space == std::string_view::npos ? trimmed : trimmed.substr(space + 1));
}

std::string found_version_suffix(std::string_view found) {
  return fmt::format(" (found {})", found);
}

ListedScratchDir::ListedScratchDir(std::string_view label)
    : listed_([&] { return make_app_temp_dir(label); }) {}

ListedScratchDir::~ListedScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(listed_.path(), ignored);
}

std::optional<std::string> kept_answer(const std::filesystem::path& stored,
                                       const std::optional<std::string>& stamp,
                                       const std::function<std::optional<std::string>()>& ask) {
  if (stamp) {
    const std::optional<std::string> text =
        paths::read_regular_file(stored, paths::FinalLink::Refuse);
    // The newline is part of the match, so stamp "s1" does not accept a file that starts with
    // "s12".
    if (text && text->starts_with(*stamp + "\n")) return text->substr(stamp->size() + 1);
  }
  // Called outside the try block, so an exception from `ask` reaches the caller.
  std::optional<std::string> answer = ask();
  if (stamp && answer) {
    try {
      paths::write_scratch_file(stored, *stamp + "\n" + *answer);
    } catch (const Error&) {
      // Not kept: the next call asks again.
    }
  }
  return answer;
}

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a "\r" directly before a "\n" is dropped; an unterminated last line keeps its own.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string path_line_label(const std::filesystem::path& path, uint64_t line) {
  return fmt::format("{}:{}", display_path(path), line);
}

const Regex& ruby_require_relative_pattern() {
  static const Regex pattern(R"re((?m)^[ \t]*require_relative[ \t(]+['"]([^'"]+)['"])re");
  return pattern;
}

const Regex& cargo_path_dependency_pattern() {
  static const Regex pattern(R"re(\bpath\s*=\s*"([^"]+)")re");
  return pattern;
}

const Regex& python_import_pattern() {
  // Group 3 cannot cross a line end or a ")", so it holds the names on the first line only.
  static const Regex pattern(
      R"((?m)^[ \t]*(?:from[ \t]+(\.*)([\w.]*)[ \t]+import[ \t]+\(?([\w, \t]+)|import[ \t]+([\w., \t]+)))");
  return pattern;
}

}  // namespace zelvane::harness
