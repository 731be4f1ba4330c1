#include "recording/neighbour_helpers.h"

#include <system_error>

#include "base/path_text.h"

namespace zelvane::recording {
namespace {

namespace fs = std::filesystem;

// The entries of a folder in listing order; entries the listing reports with an error are
// passed over.
std::vector<fs::path> list_entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    entries.push_back(folder / it->path().filename());
  return entries;
}

}  // namespace

std::set<std::string> python_import_roots(
    const std::set<std::string>& package_folders,
    const std::function<bool(std::string_view relative)>& is_ignored) {
  std::set<std::string> roots;
  for (const std::string& folder : package_folders) {
    if (is_ignored(folder + "/__init__.py")) continue;
    const size_t slash = folder.rfind('/');
    std::string parent = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    if (package_folders.contains(parent)) continue;
    roots.insert(std::move(parent));
  }
  return roots;
}

std::set<std::string> wildcard_response_headers(
    std::span<const std::map<std::string, std::string>> response_headers) {
  std::set<std::string> names;
  for (const std::map<std::string, std::string>& headers : response_headers) {
    for (const auto& [name, value] : headers) {
      if (value.find("[..]") == std::string::npos) continue;
      std::string lower = name;
      for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      names.insert(std::move(lower));
    }
  }
  return names;
}

std::vector<fs::path> entries_holding_file(const fs::path& folder, std::string_view file_name) {
  std::vector<fs::path> found;
  for (const fs::path& entry : list_entries(folder)) {
    std::error_code ec;
    if (fs::is_regular_file(entry / file_name, ec)) found.push_back(entry);
  }
  return found;
}

bool read_source_properties(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "source.properties", ec) &&
         fs::is_directory(folder / "toolchains/llvm/prebuilt" / "windows-x86_64" / "bin", ec);
}

std::vector<fs::path> usable_ndk_entries(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const fs::path& entry : list_entries(folder)) {
    if (read_source_properties(entry)) found.push_back(entry);
  }
  return found;
}

bool has_java_extension(const fs::path& path) {
  const std::string name = path_utf8(path.filename());
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return false;
  return std::string_view(name).substr(dot + 1) == "java";
}

std::vector<fs::path> java_source_paths(paths::WalkBuilder walk) {
  std::vector<fs::path> found;
  paths::Walker walker(std::move(walk));
  while (std::optional<paths::WalkItem> item = walker.next()) {
    if (item->error) continue;
    if (has_java_extension(item->entry.path)) found.push_back(item->entry.path);
  }
  return found;
}

}  // namespace zelvane::recording
