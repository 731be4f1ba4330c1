// The listing of a repository's sources that the analysis cuts into units, and what one import
// of a listed file points at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace zelvane::model {

/// One package of a project: a folder with a manifest, or the project folder itself.
struct SourcePackage {
  std::string name;
  /// The package folder relative to the root, "/"-separated, empty for the root.
  std::string dir;
  /// The package's source folder relative to the root ("src"), empty when it has none; module
  /// paths are taken relative to it.
  std::string src_dir;
  std::vector<std::string> dependencies;
  std::vector<std::string> dev_dependencies;
  /// Import-name prefixes the package owns (PHP's PSR-4 namespaces); empty where unknown.
  std::vector<std::string> namespaces;
};

enum class FileKind : std::uint8_t { Source = 0, Test = 1, Ui = 2 };

struct SourceFile {
  /// Relative to the root, "/"-separated.
  std::string path;
  std::size_t package = 0;
  FileKind kind = FileKind::Source;
};

/// A file or folder of a repository that could not be read, and why.
struct UnreadableEntry {
  /// Relative to the root, "/"-separated.
  std::string path;
  std::string reason;
};

struct ProjectSources {
  std::vector<SourcePackage> packages;
  std::vector<SourceFile> files;
  /// The folders below the root that could not be listed; whatever they hold is missing above.
  std::vector<UnreadableEntry> unreadable_folders;
};

/// Listed file path to its index in `ProjectSources::files`.
using FileTable = std::unordered_map<std::string, std::size_t>;

/// What an import names, as a language front end classifies it.
struct ImportInternal {
  std::size_t file = 0;
  friend bool operator==(const ImportInternal&, const ImportInternal&) = default;
};
struct ImportExternal {
  std::string name;
  friend bool operator==(const ImportExternal&, const ImportExternal&) = default;
};
/// Another package of the repository's workspace, by its name.
struct ImportWorkspace {
  std::string package;
  friend bool operator==(const ImportWorkspace&, const ImportWorkspace&) = default;
};
struct ImportStandard {
  friend bool operator==(const ImportStandard&, const ImportStandard&) = default;
};
struct ImportUnknown {
  friend bool operator==(const ImportUnknown&, const ImportUnknown&) = default;
};
using ImportKind =
    std::variant<ImportInternal, ImportExternal, ImportWorkspace, ImportStandard, ImportUnknown>;

/// The package that takes a file by folder: the deepest package folder that contains `path`
/// (the later package on equal depth), the package with the empty folder for any path, else 0.
std::size_t assign_package_by_folder(std::string_view path,
                                     const std::vector<SourcePackage>& packages);

}  // namespace zelvane::model
