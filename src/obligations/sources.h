// The repository-wide facts the obligations scan needs beside its reading: every file of the
// repository with its links kept apart, the size of the largest file, the Python source roots,
// whether a package.json declares a command, and which folders count as build output, outside
// packages or samples.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/language.h"
#include "model/sources.h"

namespace zelvane::obligations {

/// Every entry of the obligations walk, as root-relative texts, each list in byte order.
struct ScanSources {
  std::vector<std::string> files;         // plain files, whatever their extension
  std::vector<std::string> linked_dirs;   // links to folders (never descended into)
  std::vector<std::string> linked_files;  // links to files
};

/// The obligations walk of the canonical `root` for `language`. Never fails: entries that
/// cannot be read are passed over.
ScanSources list_scan_sources(const std::filesystem::path& root, Language language);

/// The folders that hold top-level Python packages ("" for the root), in byte order.
std::set<std::string> python_source_roots(const std::filesystem::path& root, Language language,
                                          const std::vector<std::string>& files);

/// Whether some listed package's package.json has a `bin` member that is not null.
bool package_json_declares_bin(const std::filesystem::path& root,
                               const model::ProjectSources& listing);

/// Whether the folder `folder` (root-relative, `/`-separated) is a build, dependency or sample
/// folder that `language`'s scan leaves out; only its last segment is tested.
bool is_skipped_build_folder(Language language, const std::filesystem::path& root,
                             std::string_view folder);

/// The outermost ancestor folder of the file `path` that `is_skipped_build_folder` rejects.
std::optional<std::string> skipped_ancestor_dir(const std::filesystem::path& root,
                                                Language language, std::string_view path);

/// Whether `path` is a JavaScript or TypeScript configuration file the scan reads beside the
/// sources: its file name holds ".config." and ends in one of the extensions "js", "ts", "mjs",
/// "cjs", "mts", "cts", "jsx", "tsx" (letter case counting), it is no ".d.ts" file, it is not in
/// `leave_out` (what the scan reads already) and no ancestor folder of it is skipped.
bool is_js_config_file(std::string_view path, const std::unordered_set<std::string>& leave_out,
                       const std::filesystem::path& root, Language language);

/// Whether `path` is a Cython file (extension "pyx" exactly) outside the skipped folders.
bool is_pyx_file(std::string_view path, const std::filesystem::path& root, Language language);

/// Whether some member of `members` lies in the folder of `path` or below it; for a path in the
/// repository root, whether `members` holds anything.
bool parent_folder_holds_any(std::string_view path, const std::unordered_set<std::string>& members);

}  // namespace zelvane::obligations
