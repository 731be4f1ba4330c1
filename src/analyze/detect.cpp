/*
 * Picks a language by testing marker files in a fixed order and stopping at the first hit; only a
 * root without markers has its whole tree counted by file extension. Gradle builds serve two
 * languages, so they get a count of their own. File system errors are swallowed along the way and
 * read as a missing marker or an uncounted file.
 */
#include "analyze/detect.h"

#include <array>

#include "base/parallel.h"
#include "base/utf8.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::analyze {
namespace {

bool exists(const std::filesystem::path& root, const char* name) {
  std::error_code ec;
  return std::filesystem::exists(root / name, ec);
}

// Looks at the root's own entries only, since these project files are known by extension and not
// by a fixed name.
bool root_holds_dotnet_project(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::directory_iterator it(root, ec);
  if (ec) return false;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    std::string name = utf8_lossy(it->path().filename().native());
    if (name.ends_with(".csproj") || name.ends_with(".sln") || name.ends_with(".slnx")) return true;
  }
  return false;
}

// A single Java file makes the project Java, however many Kotlin files there are, and so does
// finding neither.
Language jvm_census(const std::filesystem::path& root) {
  paths::WalkBuilder builder = paths::walk_repo_files_for_markers(root);
  builder.require_git = false;
  builder.threads = machine_threads();
  paths::Walker walker(std::move(builder));
  std::uint64_t java = 0;
  std::uint64_t kotlin = 0;
  while (std::optional<paths::WalkItem> item = walker.next()) {
    if (item->error || item->entry.type != paths::EntryType::File) continue;
    std::optional<std::string_view> extension = file_extension(item->entry.name());
    if (extension == "java") ++java;
    if (extension == "kt") ++kotlin;
  }
  return java == 0 && kotlin > 0 ? Language::Kotlin : Language::Java;
}

std::optional<Language> source_census(const std::filesystem::path& root) {
  paths::WalkBuilder builder = paths::repo_walk_default(root);
  builder.require_git = false;
  builder.threads = machine_threads();
  paths::Walker walker(std::move(builder));
  // Indexed by the enum's value, so the values in `kLanguages` must run from 0 without gaps.
  std::array<std::uint64_t, std::size(kLanguages)> counts{};
  while (std::optional<paths::WalkItem> item = walker.next()) {
    if (item->error || item->entry.type != paths::EntryType::File) continue;
    std::optional<std::string_view> extension = file_extension(item->entry.name());
    if (!extension) continue;
    if (std::optional<Language> language = language_of_extension(*extension)) {
      ++counts[static_cast<std::size_t>(*language)];
    }
  }
  std::optional<Language> best;
  for (Language language : kLanguages) {
    std::uint64_t count = counts[static_cast<std::size_t>(language)];
    // The strict comparison gives a tie to the language that comes first in `kLanguages`, and a
    // count of zero can never win, so a tree without sources yields none.
    if (count > 0 && (!best || count > counts[static_cast<std::size_t>(*best)])) best = language;
  }
  return best;
}

}  // namespace

// The order settles mixed repositories: a root with both go.mod and package.json is Go, and one
// with pyproject.toml and package.json is Python. Moving a line changes such results.
std::optional<Language> detect_project_language(const std::filesystem::path& root) {
  if (exists(root, "go.mod")) return Language::Go;
  if (exists(root, "pom.xml")) return Language::Java;
  if (exists(root, "build.gradle") || exists(root, "build.gradle.kts")) return jvm_census(root);
  if (root_holds_dotnet_project(root)) return Language::CSharp;
  if (exists(root, "Directory.Build.props")) return Language::CSharp;
  if (exists(root, "pyproject.toml") || exists(root, "setup.py") || exists(root, "setup.cfg"))
    return Language::Python;
  if (exists(root, "Gemfile")) return Language::Ruby;
  if (exists(root, "composer.json")) return Language::Php;
  if (exists(root, "package.json")) return Language::Ts;
  if (exists(root, "Package.swift")) return Language::Swift;
  return source_census(root);
}

}  // namespace zelvane::analyze
