// The packages and source files of a Java project: one package per folder holding a Maven or
// Gradle build file, with its source root and dependencies, and every .java file.
#include <fmt/format.h>

#include "front_end/common/build_files.h"
#include "front_end/common/source_paths.h"
#include "languages/java/front/front_end.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::front_end {
namespace {

using model::FileKind;
using model::SourcePackage;

// The error code overload turns a missing or unreadable path into false instead of an exception,
// which the listing's promise never to fail relies on.
bool is_folder(const std::filesystem::path& root, std::string_view relative) {
  std::error_code ec;
  return std::filesystem::is_directory(root / relative, ec);
}

// The name suffixes are case-sensitive, so `Contest.java` is not a test.
bool is_test_file(std::string_view path, std::string_view name) {
  return path.find("src/test/") != std::string_view::npos || name.ends_with("Test.java") ||
         name.ends_with("Tests.java") || name.ends_with("IT.java");
}

// The artifactId as it stands in the file, spaces included: the first one, which is the
// parent's when a <parent> block comes first.
std::optional<std::string> artifact_id(std::string_view text) {
  constexpr std::string_view kOpen = "<artifactId>";
  std::size_t open = text.find(kOpen);
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(open + kOpen.size());
  std::size_t close = rest.find("</artifactId>");
  std::size_t again = rest.find(kOpen);
  // An unclosed tag ends at the next opening one: `<artifactId>a<artifactId>b</artifactId>` gives
  // `a`. With neither found, both positions are npos and the rest of the text is taken.
  return std::string(rest.substr(0, std::min(close, again)));
}

SourcePackage build_file_package(const std::filesystem::path& root, std::string_view path) {
  // An unreadable build file counts as empty, so its folder still becomes a package, named after
  // the folder.
  std::string text = read_project_text(root, path).value_or("");
  std::string dir(folder_of(path));
  BuildFileDeps deps = read_maven_deps(text);
  // The root folder is handled apart because a leading slash would make the path absolute, and
  // joining it to `root` would then discard `root`.
  std::string main_root = dir.empty() ? "src/main/java" : fmt::format("{}/src/main/java", dir);
  std::optional<std::string> name = artifact_id(text);
  return SourcePackage{
      .name = name          ? std::move(*name)
              : dir.empty() ? project_package_name(root)
                            : dir,
      .dir = dir,
      .src_dir = is_folder(root, main_root) ? main_root : dir,
      .dependencies = std::move(deps.deps),
      .dev_dependencies = std::move(deps.test_deps),
  };
}

}  // namespace

model::ProjectSources java_list_sources(const std::filesystem::path& root) {
  model::ProjectSources sources;
  // Files are held back until the walk is over, since a build file may turn up after the sources
  // it covers.
  std::vector<std::pair<std::string, FileKind>> files;
  for (const paths::WalkEntry& entry :
       project_files(paths::walk_repo_files_for_java(root), sources.unreadable_folders)) {
    const std::string& path = entry.relative;
    std::string_view name = entry.name();
    if (syntax::one_of(name, {"pom.xml", "build.gradle", "build.gradle.kts"})) {
      sources.packages.push_back(build_file_package(root, path));
    } else if (name.ends_with(".java")) {
      files.emplace_back(path, is_test_file(path, name) ? FileKind::Test : FileKind::Source);
    }
  }
  // Guarantees at least one package, so every file has one to belong to.
  if (sources.packages.empty()) {
    sources.packages.push_back(SourcePackage{
        .name = project_package_name(root),
        .src_dir = is_folder(root, "src/main/java") ? "src/main/java"
                   : is_folder(root, "src")         ? "src"
                                                    : "",
    });
  }
  // Must come before the files are assigned, because a file refers to its package by index and
  // sorting or merging later would shift those indexes.
  sort_and_merge_packages(sources.packages);
  finish_project_sources(sources, std::move(files));
  return sources;
}

}  // namespace zelvane::front_end
