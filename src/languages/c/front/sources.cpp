// The packages and source files of a C project: a package per folder holding a build file, and
// every ".c" and ".h" file, headers with a ".c" twin left out.
#include <algorithm>
#include <set>

#include "base/utf8.h"
#include "front_end/common/source_paths.h"
#include "languages/c/front/front_end.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::front_end {
namespace {

using model::ProjectSources;
using model::SourcePackage;

// For "lib" this gives "lib/src" when that folder exists and "lib" otherwise; for the root,
// written as an empty string, it gives "src" or the empty string. A failed query counts as no
// folder.
std::string source_root_of(const std::filesystem::path& root, const std::string& dir) {
  std::string src = dir.empty() ? "src" : dir + "/src";
  std::error_code ec;
  return std::filesystem::is_directory(root / src, ec) ? src : dir;
}

// The file name is tested first, then each whole folder name: "src/tests/util/a.c" matches at its
// second folder, while "latest/a.c" does not match.
bool is_test_file(std::string_view path, std::string_view name) {
  if (name.starts_with("test_") || name.ends_with("_test.c")) return true;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('/', start);
    // What follows the last slash is the file name, so a file that is merely called "tests" does
    // not match as a folder.
    if (end == std::string_view::npos) return false;
    std::string_view folder = path.substr(start, end - start);
    if (folder == "test" || folder == "tests") return true;
    start = end + 1;
  }
}

std::vector<SourcePackage> c_build_dir_packages(const std::vector<std::string>& dirs,
                                                const std::filesystem::path& root) {
  std::vector<SourcePackage> packages;
  for (const std::string& dir : dirs) {
    SourcePackage package;
    package.name = dir.empty() ? project_package_name(root) : dir;
    package.dir = dir;
    package.src_dir = source_root_of(root, dir);
    packages.push_back(std::move(package));
  }
  return packages;
}

// Folders are left out of the stems, so "src/log.c" gives "log" and later removes "include/log.h"
// as well as a header beside it.
std::set<std::string> c_source_stems(const std::vector<std::string>& paths) {
  std::set<std::string> stems;
  for (const std::string& path : paths) {
    std::string_view name = file_name_of(path);
    if (name.ends_with(".c")) stems.emplace(name.substr(0, name.size() - 2));
  }
  return stems;
}

void drop_paired_headers(std::vector<std::string>& paths, const std::set<std::string>& stems) {
  std::erase_if(paths, [&](const std::string& path) {
    std::string_view name = file_name_of(path);
    return name.ends_with(".h") && stems.contains(std::string(name.substr(0, name.size() - 2)));
  });
}

}  // namespace

// One walk gathers build folders and C files; packages are made from the first, and the second is
// thinned and sorted into tests and sources before finish_project_sources takes both.
ProjectSources c_list_sources(const std::filesystem::path& root) {
  ProjectSources sources;
  std::vector<std::string> build_dirs;
  std::vector<std::string> files;
  for (const paths::WalkEntry& entry :
       project_files(paths::walk_repo_files_for_c(root), sources.unreadable_folders)) {
    const std::string& path = entry.relative;
    std::string_view name = entry.name();
    if (name == "CMakeLists.txt" || name == "Makefile" || name == "meson.build") {
      std::string dir(folder_of(path));
      // A folder with both a Makefile and a CMakeLists.txt must give one package, so its name is
      // added once, in walk order.
      if (std::find(build_dirs.begin(), build_dirs.end(), dir) == build_dirs.end())
        build_dirs.push_back(std::move(dir));
      continue;
    }
    if (name.size() < 2) continue;
    if (name.ends_with(".c") || name.ends_with(".h")) files.push_back(path);
  }

  sources.packages = c_build_dir_packages(build_dirs, root);
  // The list ends up with a package for the root even when no build file stands there; it is then
  // added last, after the build folders.
  if (std::none_of(sources.packages.begin(), sources.packages.end(),
                   [](const SourcePackage& p) { return p.dir.empty(); })) {
    sources.packages.push_back(c_build_dir_packages({""}, root).front());
  }
  // The stems need the complete file list, so pairing waits until the walk is over; a header can
  // be met before its source.
  drop_paired_headers(files, c_source_stems(files));
  std::vector<std::pair<std::string, model::FileKind>> listed;
  for (std::string& path : files) {
    // The kind is worked out before the next statement moves the path away.
    const model::FileKind kind =
        is_test_file(path, file_name_of(path)) ? model::FileKind::Test : model::FileKind::Source;
    listed.emplace_back(std::move(path), kind);
  }
  finish_project_sources(sources, std::move(listed));
  return sources;
}

}  // namespace zelvane::front_end
