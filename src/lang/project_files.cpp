/*
 * Turns a project folder into what a listing needs: a display name, file text read through the
 * guard, the parts of a path and, in `add_listed_files`, the file entries with their packages.
 */
#include "lang/project_files.h"

#include <algorithm>

#include "base/utf8.h"
#include "paths/guarded_read.h"

namespace zelvane::lang {

std::string project_folder_name(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(root, ec).lexically_normal();
  std::string last = utf8_lossy(absolute.filename().native());
  // A root with a trailing slash, such as "/work/app/", still has an empty filename after
  // normalizing, so the name "app" is taken from the parent path instead.
  if (last.empty()) last = utf8_lossy(absolute.parent_path().filename().native());
  return last.empty() ? "root" : last;
}

std::optional<std::string> read_project_text(const std::filesystem::path& root,
                                             const std::filesystem::path& relative) {
  paths::RepoTextRead read = paths::read_repo_text_file(root, relative);
  if (read.kind != paths::RepoTextRead::Kind::Text) return std::nullopt;
  return std::move(read.text);
}

std::string_view folder_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

std::string_view file_name_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void add_listed_files(analyze::ProjectSources& sources,
                      std::vector<std::pair<std::string, analyze::FileKind>> files) {
  // Packages are sorted before the loop because each file's package number is worked out against
  // this list; sorting it later would leave the stored numbers behind.
  std::stable_sort(sources.packages.begin(), sources.packages.end(),
                   [](const auto& a, const auto& b) { return a.dir < b.dir; });
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [path, kind] : files) {
    // The package is looked up before the push, which moves `path` away.
    std::size_t package = analyze::assign_package_by_folder(path, sources.packages);
    sources.files.push_back({std::move(path), package, kind});
  }
}

}  // namespace zelvane::lang
