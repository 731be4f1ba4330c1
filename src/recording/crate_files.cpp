/*
 * Finds the Rust files of a crate and sorts out which of them are the port's own code, leaving out
 * generated support files and, separately, test targets. Listing walks the disk, while the filters
 * judge paths by their components alone, so paths and crate folder must be spelled alike, for
 * instance both absolute. Further helpers read the sources, label a place in them and tidy a path
 * without touching the disk.
 */
#include "recording/crate_files.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/path_text.h"
#include "paths/file_io.h"

namespace zelvane::recording {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 8> kTopLevelSupportFiles = {
    "js.rs", "lib.rs", "wire.rs", "pynum.rs", "utf16.rs", "pinned.rs", "pyconv.rs", "rbconv.rs"};

// `path` inside `base`, or nothing when it does not lie under it (compared component-wise).
std::optional<fs::path> inside(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (const fs::path& b : base) {
    if (b.empty()) continue;  // a trailing separator
    if (p == path.end() || *p != b) return std::nullopt;
    ++p;
  }
  // Stays empty when both paths are equal, which differs from the empty optional for a path
  // outside; callers check for both.
  fs::path rest;
  for (; p != path.end(); ++p)
    rest /= *p;
  return rest;
}

}  // namespace

std::vector<fs::path> list_crate_rust_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::vector<fs::path> stack = {folder};
  while (!stack.empty()) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code error;
    fs::directory_iterator it(dir, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      std::error_code type_error;
      // Does not follow links, so a linked folder is not entered and a link cycle cannot trap the
      // walk.
      const fs::file_status status = it->symlink_status(type_error);
      // Skips just this entry. A folder that cannot be opened or read further likewise ends only
      // its own loop, so the list may be incomplete without any sign of it.
      if (type_error) continue;
      const fs::path& path = it->path();
      if (fs::is_directory(status)) {
        const std::string name = path.filename().string();
        if (name != ".git" && name != "node_modules" && name != "target") stack.push_back(path);
      } else if (path.extension() == ".rs") {
        files.push_back(path);
      }
    }
  }
  // Directory order is unspecified, so sorting makes the result repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

bool is_generated_support_file(const fs::path& crate_dir, const fs::path& path) {
  const std::optional<fs::path> relative = inside(path, crate_dir / "src");
  if (!relative || relative->empty()) return false;
  const std::string text = path_utf8(*relative);
  if (text == "port/pinned.rs") return true;
  // Apart from port/pinned.rs only files directly in src qualify: src/lib.rs is generated,
  // src/port/lib.rs is not.
  return text.find('/') == std::string::npos &&
         std::find(kTopLevelSupportFiles.begin(), kTopLevelSupportFiles.end(), text) !=
             kTopLevelSupportFiles.end();
}

std::vector<fs::path> drop_generated_support_files(std::vector<fs::path> paths,
                                                   const fs::path& crate_dir) {
  std::erase_if(paths,
                [&](const fs::path& path) { return is_generated_support_file(crate_dir, path); });
  return paths;
}

std::vector<fs::path> drop_test_target_files(std::vector<fs::path> paths,
                                             const fs::path& crate_dir) {
  std::erase_if(paths, [&](const fs::path& path) {
    // A path outside the crate is judged as it stands, so a relative "tests/a.rs" is dropped as
    // well.
    const fs::path relative = inside(path, crate_dir).value_or(path);
    // A lone file name has no folder to judge. With two or more components only the first counts,
    // so src/tests/a.rs stays.
    if (std::distance(relative.begin(), relative.end()) < 2) return false;
    const fs::path first = *relative.begin();
    return first == "tests" || first == "benches" || first == "examples";
  });
  return paths;
}

std::vector<fs::path> port_source_files(const fs::path& crate_dir) {
  return drop_generated_support_files(list_crate_rust_files(crate_dir / "src"), crate_dir);
}

std::vector<std::string> read_port_sources(const std::vector<fs::path>& paths) {
  std::vector<std::string> texts;
  for (const fs::path& path : paths) {
    // Unreadable files are left out, so the result can be shorter than `paths` and its indexes
    // need not match.
    if (std::optional<std::string> text = paths::read_utf8_file(path)) {
      texts.push_back(std::move(*text));
    }
  }
  return texts;
}

std::string port_location_label(const fs::path& path, const fs::path& base, std::uint64_t line) {
  const std::optional<fs::path> relative = inside(path, base);
  // When `path` equals `base` the relative part is empty, so the whole path is shown instead of a
  // bare ":12".
  std::string text = path_utf8(relative && !relative->empty() ? *relative : path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text + ":" + std::to_string(line);
}

// Works on the text alone: "/a/./b/../c" becomes "/a/c", even if b is a link to elsewhere. "a/.."
// gives an empty path.
fs::path normalize_path_lexically(const fs::path& path) {
  fs::path head;
  std::vector<fs::path> parts;
  for (const fs::path& part : path) {
    if (part.has_root_name() || part.has_root_directory()) {
      head /= part;
    } else if (part == "..") {
      // Nothing lies above a root; a leading ".." stays.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!head.has_root_directory()) {
        // Keeps "../x" as it is, while "/../x" becomes "/x".
        parts.push_back(part);
      }
    } else if (part != "." && !part.empty()) {
      parts.push_back(part);
    }
  }
  for (const fs::path& part : parts)
    head /= part;
  return head;
}

}  // namespace zelvane::recording
