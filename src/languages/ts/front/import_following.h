// Import following for the obligations scan: which repository file one import of one file
// loads, or why it is not followed (an outside package or runtime module, quietly; a file the
// scans do not read, a missing file or an unresolved alias, with a note for the user).
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "languages/ts/front/tsconfig.h"
#include "model/followed_import.h"
#include "model/language.h"
#include "model/sources.h"

namespace zelvane::ts {

using Resolved = model::ImportResolved;
using Skipped = model::ImportSkipped;
using NotFollowed = model::ImportNotFollowed;
/// The outcome of following one import.
using ImportResolution = model::ImportResolution;

/// Hashes texts, so that maps keyed by `std::string` are searched with `std::string_view`. Not
/// noexcept, so that the standard maps keep each key's hash with it: a search then hashes only
/// the text it looks for, where with a hash that cannot throw it hashes the keys of the bucket
/// too.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

/// What one scan shares between its import resolutions. Not safe to share between threads:
/// resolving fills its caches.
struct ImportContext {
  std::filesystem::path root;
  /// Python source roots relative to `root` ("" for the root itself).
  std::vector<std::string> python_roots;
  /// The tsconfig aliases of each importing folder, filled on first use.
  std::unordered_map<std::string, std::vector<TsPathAlias>> tsconfig_cache;
  std::set<std::string, std::less<>> declared_packages;
  std::set<std::string, std::less<>> workspace_packages;
  Language language = Language::Ts;
  bool dependencies_declared = false;
  /// The scanned file each module path (normalised, root-relative) resolves to, none when no
  /// candidate of it is one; filled on first use.
  std::unordered_map<std::string, std::optional<std::string>, TextHash, std::equal_to<>>
      module_files;
  /// Whether each root-relative folder is or lies in a folder the scans skip; filled on first
  /// use.
  std::unordered_map<std::string, bool, TextHash, std::equal_to<>> skipped_folders;
};

/// The context of one scan of the `language` repository at `root` (TS/JS or Python), with its
/// Python source roots and the packages its manifests declare, their dependencies among them.
ImportContext import_context_of(const std::filesystem::path& root, Language language,
                                const std::vector<std::string>& python_roots,
                                const std::vector<model::SourcePackage>& packages);

/// The 33 candidate files of a module path: the path, then `<base>.<ext>` and
/// `<base>/index.<ext>` for the path and for it without its JS/TS extension (`index.<ext>`
/// for an empty base, the root).
std::vector<std::string> js_module_file_candidates(std::string_view path);

/// The candidates of a relative specifier written in `importer`; empty when it climbs above
/// the root.
std::vector<std::string> js_relative_import_candidates(std::string_view importer,
                                                       std::string_view specifier);

/// Whether `path` is an existing file the scans of `language` read.
bool is_scannable_source_file(const std::filesystem::path& root, Language language,
                              std::string_view path);

/// The first of `js_module_file_candidates(path)` that `is_scannable_source_file` accepts,
/// built one at a time and remembered in `context`; none when no candidate is accepted.
std::optional<std::string> scannable_module_file(ImportContext& context, std::string_view path);

/// The note for an import that loads a file the scan does not read.
NotFollowed import_not_followed_note(std::string_view specifier, std::string_view file);

/// Where the import `specifier` of `importer` leads. With `quiet` no note is produced.
ImportResolution resolve_import(ImportContext& context, std::string_view importer,
                                std::string_view specifier, bool quiet);

/// Whether the import leads to a file or folder of the repository, trying `names` in order
/// (the specifier alone when empty).
bool import_reaches_repository(ImportContext& context, std::string_view importer,
                               std::string_view specifier, const std::vector<std::string>& names);

/// The first candidate that exists as a source file the scans do not read.
std::optional<std::string> find_unscanned_candidate(const ImportContext& context,
                                                    const std::vector<std::string>& candidates);

/// Whether a specifier starts with '~' or '#'.
bool starts_with_alias_sigil(std::string_view specifier);

/// Whether the top-level Python package `top` exists as a folder under a source root or the
/// importer's folder.
bool python_top_package_present(const ImportContext& context, std::string_view folder,
                                std::string_view top);

/// The module files and package files a dotted Python name can mean.
std::vector<std::string> python_module_file_candidates(std::string_view importer,
                                                       std::string_view name,
                                                       const std::vector<std::string>& roots);

}  // namespace zelvane::ts
