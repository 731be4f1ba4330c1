// The modules and .go files of a Go project, from its go.mod files and a walk of its folders.
#include <algorithm>

#include "base/text.h"
#include "front_end/common/source_paths.h"
#include "languages/go/front/front_end.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::front_end {
namespace {

using model::FileKind;
using model::SourcePackage;

// The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
bool is_ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The words are views into `line`, so they are valid only as long as the text behind it. Runs of
// blanks give no empty words, and a blank line gives none at all.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_ascii_space(line[i]))
      ++i;
    std::size_t start = i;
    while (i < line.size() && !is_ascii_space(line[i]))
      ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Visits the lines without their "\n" or "\r\n". A final line break adds no empty line: "a\n\nb\n"
// visits "a", "" and "b".
template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::string strip_double_quotes(std::string_view text) {
  while (text.starts_with('"'))
    text.remove_prefix(1);
  while (text.ends_with('"'))
    text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::optional<std::string> go_module_path(std::string_view text, std::string_view keyword) {
  std::optional<std::string> found;
  for_each_line(text, [&](std::string_view line) {
    // The visitor cannot stop the loop, so later lines are skipped here and the first match stays.
    if (found) return;
    std::vector<std::string_view> words = words_of(line);
    // For the keyword "module", the line `module example.com/m // note` gives "example.com/m".
    // Quotes around the value are kept, and go_list_sources strips them.
    if (words.size() >= 2 && words[0] == keyword && !words[1].starts_with("//"))
      found = std::string(words[1]);
  });
  return found;
}

std::vector<std::string> go_direct_requirements(std::string_view text) {
  std::vector<std::string> requirements;
  bool in_block = false;
  for_each_line(text, [&](std::string_view raw) {
    std::string_view line = trim(raw);
    std::optional<std::string_view> requirement;
    if (in_block) {
      if (line == ")") {
        in_block = false;
        return;
      }
      requirement = line;
    } else if (line.size() > 8 && line.starts_with("require ") && line[8] == '(') {
      in_block = true;
      return;
    } else if (line.starts_with("require ")) {
      requirement = line.substr(8);
    }
    // The marker is looked for in the whole line, so an indirect requirement is dropped in either
    // form.
    if (!requirement || line.find("// indirect") != std::string_view::npos) return;
    std::vector<std::string_view> words = words_of(*requirement);
    if (!words.empty() && !words[0].starts_with("//")) requirements.emplace_back(words[0]);
  });
  return requirements;
}

model::ProjectSources go_list_sources(const std::filesystem::path& root) {
  model::ProjectSources sources;
  std::vector<std::pair<std::string, FileKind>> files;
  for (const paths::WalkEntry& entry :
       project_files(paths::walk_repo_files_for_go(root), sources.unreadable_folders)) {
    const std::string& path = entry.relative;
    std::string_view name = entry.name();
    if (name == "go.mod") {
      // A go.mod that gives no text counts as empty: its package is then named after its folder
      // and has no dependencies.
      std::string text = read_project_text(root, path).value_or("");
      std::string dir(folder_of(path));
      std::optional<std::string> module = go_module_path(text, "module");
      sources.packages.push_back(SourcePackage{
          .name = module ? strip_double_quotes(*module) : dir,
          .dir = dir,
          .src_dir = dir,
          .dependencies = go_direct_requirements(text),
      });
    } else if (name.ends_with(".go")) {
      files.emplace_back(path, name.ends_with("_test.go") ? FileKind::Test : FileKind::Source);
    }
  }
  // A project without any go.mod still gets one package, so its files have something to belong to.
  if (sources.packages.empty())
    sources.packages.push_back(SourcePackage{.name = project_package_name(root)});
  finish_project_sources(sources, std::move(files));
  return sources;
}

}  // namespace zelvane::front_end
