// The packages and source files of a Kotlin project: one package per folder holding a Gradle
// or Maven build file, with its source root and dependencies, and every .kt file.
#include <fmt/format.h>

#include "front_end/common/build_files.h"
#include "front_end/common/source_paths.h"
#include "languages/kotlin/front/front_end.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::front_end {
namespace {

using model::ProjectSources;
using model::SourcePackage;

// An empty `dir` means the project root. Joining it with a slash would give "/src/main/kotlin", an
// absolute path that would replace the root when `is_folder` appends it.
std::string under(std::string_view dir, std::string_view folder) {
  return dir.empty() ? std::string(folder) : fmt::format("{}/{}", dir, folder);
}

// The `error_code` overload keeps a missing or unreadable path from throwing; it counts as no
// folder.
bool is_folder(const std::filesystem::path& root, const std::string& relative) {
  std::error_code ec;
  return std::filesystem::is_directory(root / relative, ec);
}

// A package below the root is named by its relative folder, such as "libs/core"; the root has no
// such path and takes the project's name.
std::string package_name(const std::filesystem::path& root, const std::string& dir) {
  return dir.empty() ? project_package_name(root) : dir;
}

bool is_test_file(std::string_view path, std::string_view name) {
  return path.find("src/test/") != std::string_view::npos ||
         path.find("src/androidTest/") != std::string_view::npos || name.ends_with("Test.kt");
}

}  // namespace

// A single walk gathers both the packages and the files; the files wait in their own list until
// the packages are final.
ProjectSources kotlin_list_sources(const std::filesystem::path& root) {
  ProjectSources sources;
  std::vector<std::pair<std::string, model::FileKind>> files;
  for (const paths::WalkEntry& entry :
       project_files(paths::walk_repo_files_for_kotlin(root), sources.unreadable_folders)) {
    const std::string& path = entry.relative;
    std::string_view name = entry.name();
    if (name == "build.gradle.kts" || name == "build.gradle" || name == "pom.xml") {
      SourcePackage package;
      std::size_t slash = path.rfind('/');
      package.dir = slash == std::string::npos ? "" : path.substr(0, slash);
      package.name = package_name(root, package.dir);
      // Gradle files and pom.xml go through the same reader, and a file that cannot be read counts
      // as empty text.
      BuildFileDeps deps = read_maven_deps(read_project_text(root, path).value_or(""));
      package.dependencies = std::move(deps.deps);
      package.dev_dependencies = std::move(deps.test_deps);
      // For the folder "app" this tries "app/src/main/kotlin", then "app/src/main/java", then
      // "app" itself, so Kotlin wins where both exist.
      std::string kotlin = under(package.dir, "src/main/kotlin");
      std::string java = under(package.dir, "src/main/java");
      package.src_dir = is_folder(root, kotlin) ? kotlin
                        : is_folder(root, java) ? java
                                                : package.dir;
      sources.packages.push_back(std::move(package));
    } else if (name.size() >= 3 && name.ends_with(".kt")) {
      files.emplace_back(
          path, is_test_file(path, name) ? model::FileKind::Test : model::FileKind::Source);
    }
  }
  // A project without a build file still gets one package at the root, with no dependencies.
  if (sources.packages.empty()) {
    SourcePackage package;
    package.name = package_name(root, "");
    package.src_dir = is_folder(root, "src/main/kotlin") ? "src/main/kotlin"
                      : is_folder(root, "src")           ? "src"
                                                         : "";
    sources.packages.push_back(std::move(package));
  }
  // Each build file adds its own entry, so a folder with two of them is listed twice until this
  // call; it runs before the files are handed over.
  sort_and_merge_packages(sources.packages);
  finish_project_sources(sources, std::move(files));
  return sources;
}

}  // namespace zelvane::front_end
