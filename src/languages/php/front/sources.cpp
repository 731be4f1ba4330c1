// The packages and source files of a PHP project: one package per composer.json with its
// PSR-4 source folder, namespaces and Composer dependencies, and every .php file.
#include <fmt/format.h>

#include <algorithm>

#include "base/error.h"
#include "front_end/common/source_paths.h"
#include "json/read.h"
#include "languages/php/front/front_end.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::front_end {
namespace {

using model::ProjectSources;
using model::SourcePackage;

// The slash test keeps "vendor/name" keys and drops platform requirements such as "php-64bit"; the
// prefix tests also drop an "ext-" or "lib-" key that happens to contain a slash.
bool is_composer_package_name(std::string_view key) {
  return key.find('/') != std::string_view::npos && key != "php" && !key.starts_with("ext-") &&
         !key.starts_with("lib-");
}

// PSR-4 keys normally end in a backslash, so "App\Models\" becomes "App\Models". Text made only of
// backslashes becomes empty, and psr4_namespaces relies on that to drop it.
std::string_view trim_backslashes(std::string_view text) {
  while (text.starts_with("\\"))
    text.remove_prefix(1);
  while (text.ends_with("\\"))
    text.remove_suffix(1);
  return text;
}

// Folder names must match whole and in this exact case: "src/tests/Foo.php" is a test, while
// "contest/Foo.php" is not.
bool is_test_file(std::string_view path, std::string_view name) {
  if (name.ends_with("Test.php") || name.ends_with("_test.php")) return true;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('/', start);
    // For the last component `end` is npos, which as a length makes substr take the rest of the
    // path.
    std::string_view component =
        path.substr(start, end == std::string_view::npos ? end : end - start);
    if (component == "test" || component == "tests" || component == "Tests" ||
        component == "spec") {
      return true;
    }
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

// The first PSR-4 source path of `autoload`, without trailing slashes.
std::optional<std::string_view> psr4_source_path(const json::Value& composer) {
  const json::Value* autoload = composer.find("autoload");
  const json::Value* psr4 = autoload ? autoload->find("psr-4") : nullptr;
  if (!psr4 || !psr4->is_object()) return std::nullopt;
  for (const auto& [key, value] : psr4->as_object()) {
    const json::Value* path = &value;
    // PSR-4 allows a list of folders for one prefix. Only the first is tried here, and an empty
    // list moves on to the next prefix.
    if (value.is_array()) {
      if (value.as_array().empty()) continue;
      path = &value.as_array().front();
    }
    if (!path->is_string()) continue;
    std::string_view text = path->as_string();
    // "src/" gives "src", while "/" gives an empty text. That is still returned, and the caller
    // then keeps the package's own folder.
    while (text.ends_with("/"))
      text.remove_suffix(1);
    return text;
  }
  return std::nullopt;
}

// The package at the root has an empty `dir`, which cannot serve as a name; a nested one is named
// by its whole relative folder, such as "packages/core".
std::string fallback_name(const std::filesystem::path& root, const std::string& dir) {
  return dir.empty() ? project_package_name(root) : dir;
}

// Bad input still yields a package: an unreadable file is handled as empty text, and a parse error
// returns early with the folder, a fallback name and no dependencies.
SourcePackage read_composer_package(const std::filesystem::path& root, const std::string& path) {
  SourcePackage package;
  // "packages/core/composer.json" gives "packages/core"; a bare "composer.json" has no slash and
  // gives an empty folder, which marks the root package.
  std::size_t slash = path.rfind('/');
  package.dir = slash == std::string::npos ? "" : path.substr(0, slash);
  package.src_dir = package.dir;
  std::string text = read_project_text(root, path).value_or("");
  std::string_view body = text;
  // Drop a UTF-8 byte order mark, which is not part of the JSON grammar.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  json::Value composer;
  try {
    composer = json::parse(body);
  } catch (const Error&) {
    package.name = fallback_name(root, package.dir);
    return package;
  }
  // Source "src" in "packages/core" becomes "packages/core/src". In the root package it stays
  // "src", since joining would add a leading slash.
  if (std::optional<std::string_view> source = psr4_source_path(composer);
      source && !source->empty()) {
    package.src_dir =
        package.dir.empty() ? std::string(*source) : fmt::format("{}/{}", package.dir, *source);
  }
  const json::Value* name = composer.find("name");
  package.name = name && name->is_string() ? name->as_string() : fallback_name(root, package.dir);
  if (const json::Value* require = composer.find("require"); require && require->is_object())
    package.dependencies = composer_dependencies(require->as_object());
  if (const json::Value* require = composer.find("require-dev"); require && require->is_object())
    package.dev_dependencies = composer_dependencies(require->as_object());
  package.namespaces = psr4_namespaces(composer);
  return package;
}

}  // namespace

std::vector<std::string> composer_dependencies(const json::Object& require) {
  std::vector<std::string> names;
  for (const auto& [key, value] : require) {
    if (is_composer_package_name(key)) names.push_back(key);
  }
  return names;
}

std::vector<std::string> psr4_namespaces(const json::Value& composer) {
  std::vector<std::string> namespaces;
  // Development namespaces count here too, although psr4_source_path reads "autoload" alone. A
  // namespace present in both sections is listed twice.
  for (std::string_view section : {"autoload", "autoload-dev"}) {
    const json::Value* autoload = composer.find(section);
    const json::Value* psr4 = autoload ? autoload->find("psr-4") : nullptr;
    if (!psr4 || !psr4->is_object()) continue;
    for (const auto& [key, value] : psr4->as_object()) {
      std::string_view trimmed = trim_backslashes(key);
      if (!trimmed.empty()) namespaces.emplace_back(trimmed);
    }
  }
  return namespaces;
}

ProjectSources php_list_sources(const std::filesystem::path& root) {
  ProjectSources sources;
  std::vector<std::pair<std::string, model::FileKind>> files;
  for (const paths::WalkEntry& entry :
       project_files(paths::walk_repo_files_for_php(root), sources.unreadable_folders)) {
    const std::string& path = entry.relative;
    std::string_view name = entry.name();
    if (name == "composer.json") {
      sources.packages.push_back(read_composer_package(root, path));
    } else if (name.ends_with(".php")) {
      files.emplace_back(
          path, is_test_file(path, name) ? model::FileKind::Test : model::FileKind::Source);
    }
  }
  // The result must hold a package for the root, even when composer.json files exist only in
  // subfolders or nowhere.
  if (std::none_of(sources.packages.begin(), sources.packages.end(),
                   [](const SourcePackage& p) { return p.dir.empty(); })) {
    SourcePackage package;
    package.name = fallback_name(root, "");
    std::error_code ec;
    // The error_code overload reports a failed check as false instead of throwing, and `src_dir`
    // then keeps its default.
    if (std::filesystem::is_directory(root / "src", ec)) package.src_dir = "src";
    sources.packages.push_back(std::move(package));
  }
  // This comes last because it needs the full package list, including the root package added
  // above.
  finish_project_sources(sources, std::move(files));
  return sources;
}

}  // namespace zelvane::front_end
