/*
 * Lists a project's files, cuts and cleans their paths and texts, and ties each file to a package.
 * The path and line helpers work on text alone, without asking the file system. Where they return
 * views, these point into the caller's string, which must outlive them. Paths are compared as
 * plain strings, so a lookup finds a file only under the exact spelling it was listed with.
 */
#include "front_end/common/source_paths.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/utf8.h"
#include "paths/guarded_read.h"

namespace zelvane::front_end {

std::vector<paths::WalkEntry> project_files(paths::WalkBuilder builder,
                                            std::vector<model::UnreadableEntry>& unreadable) {
  builder.require_git = false;
  paths::Walker walker(std::move(builder));
  std::vector<paths::WalkEntry> files;
  while (std::optional<paths::WalkItem> item = walker.next()) {
    if (item->error) {
      // Depth 0 is the root itself: its failure is dropped here, so the caller sees an empty list
      // and no entry in `unreadable`.
      if (item->entry.depth > 0)
        unreadable.push_back({std::move(item->entry.relative), item->error->render()});
      continue;
    }
    if (item->entry.type == paths::EntryType::File) files.push_back(std::move(item->entry));
  }
  return files;
}

std::string_view folder_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view file_name_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Keeps a stack of parts: "a/./b/../c" pushes a and b, pops b and pushes c, giving "a/c". A
// leading "/" is lost with its empty part, and "a/.." gives an empty string, which is not the same
// as none.
std::optional<std::string> normalise_joined_path(std::string_view path) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  // `start` may equal the size, for an empty path or after a final "/"; that last empty part is
  // skipped and the next `start` ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
    } else if (!part.empty() && part != ".") {
      kept.push_back(part);
    }
    start = end + 1;
  }
  std::string joined;
  for (std::string_view part : kept) {
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined;
}

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Stopping at the size keeps a final "\n" from adding a line: "a\n" gives one line, "a\n\n"
  // gives "a" and an empty one.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::optional<std::string> read_project_text(const std::filesystem::path& root,
                                             const std::filesystem::path& relative) {
  paths::RepoTextRead read = paths::read_repo_text_file(root, relative);
  if (read.kind != paths::RepoTextRead::Kind::Text) return std::nullopt;
  return std::move(read.text);
}

std::string project_package_name(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(root, ec).lexically_normal();
  std::string last = utf8_lossy(absolute.filename().native());
  // A root written with a final "/" has an empty filename, so "/x/app/" takes "app" from its
  // parent path. "/" has no name in either place and becomes "root".
  if (last.empty()) last = utf8_lossy(absolute.parent_path().filename().native());
  return last.empty() ? "root" : last;
}

// Each package is tried fully before the next, so a folder match in an earlier package wins over
// an exact file in a later one.
std::optional<std::size_t> find_class_path_unit(const model::FileTable& files,
                                                std::string_view class_path,
                                                const std::vector<model::SourcePackage>& packages,
                                                std::string_view extension) {
  // An empty source root must add no "/", or the result would not match a key such as
  // "com/acme/Text.java".
  auto under_root = [](std::string_view root, std::string_view path) {
    return root.empty() ? std::string(path) : fmt::format("{}/{}", root, path);
  };
  for (const model::SourcePackage& package : packages) {
    std::string file = under_root(package.src_dir, fmt::format("{}{}", class_path, extension));
    if (auto found = files.find(file); found != files.end()) return found->second;
    std::string folder = under_root(package.src_dir, class_path);
    const std::string* first = nullptr;
    std::size_t index = 0;
    // The class path is now taken as a folder, and files directly in it match whatever their
    // extension. Comparing keys makes the smallest win regardless of the table's own order.
    for (const auto& [key, value] : files) {
      if (folder_of(key) == folder && (!first || key < *first)) {
        first = &key;
        index = value;
      }
    }
    if (first) return index;
  }
  return std::nullopt;
}

void finish_project_sources(model::ProjectSources& sources,
                            std::vector<std::pair<std::string, model::FileKind>> files) {
  using model::SourcePackage;
  // Packages are sorted before any file is assigned, because the number stored with a file is
  // worked out against this list in its final order.
  std::stable_sort(sources.packages.begin(), sources.packages.end(),
                   [](const SourcePackage& a, const SourcePackage& b) { return a.dir < b.dir; });
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [path, kind] : files) {
    std::size_t package = model::assign_package_by_folder(path, sources.packages);
    sources.files.push_back(model::SourceFile{std::move(path), package, kind});
  }
}

}  // namespace zelvane::front_end
