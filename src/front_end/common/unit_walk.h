// The unit walk: the interfaces and type aliases a unit can see, gathered from its entry file and
// the repository files it imports (relative paths and workspace packages), five levels deep, with
// a module cache that parses each file once. The modules are read by the front end of the
// language the type texts are written in (`ts::kTypeTextLanguage`), whatever the unit's language.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "front_end/common/probe.h"
#include "model/exported_fn.h"
#include "model/sources.h"
#include "syntax/syntax.h"

namespace zelvane::ts {

/// One module as the walk needs it: its type declarations and the repository files it imports.
struct TsModule {
  std::vector<model::TypeDecl> declarations;
  std::vector<std::string> imports;
};

/// Modules by path relative to the root.
using ModuleTable = std::unordered_map<std::string, std::shared_ptr<const TsModule>>;

/// Workspace package name to package folder.
using PackageDirs = std::unordered_map<std::string, std::string>;

/// The modules read so far, by path relative to the root, and the workspace packages, filled on
/// the first bare import unless given beforehand. `whole` holds modules already read from the
/// whole text of their files, which serve as those files' readings when first needed.
struct TsModuleCache {
  ModuleTable modules;
  std::optional<PackageDirs> packages;
  ModuleTable whole;
  /// The folders the imports were looked up in.
  std::shared_ptr<FolderNames> folders = std::make_shared<FolderNames>();
};

/// The type declarations of the modules reachable from `path` (relative to `root`), in
/// depth-first pre-order, through a fresh cache. Unreadable files add nothing; throws Error when
/// a module cannot be parsed.
std::vector<model::TypeDecl> collect_unit_types(const std::filesystem::path& root,
                                                std::string_view path,
                                                std::optional<std::string_view> text);

/// Appends the declarations of `path` and, up to depth 4, of the modules it imports, skipping
/// modules already in `visited`.
void collect_ts_unit(const std::filesystem::path& root, const std::string& path,
                     std::optional<std::string_view> text, int depth, TsModuleCache& cache,
                     std::unordered_set<std::string>& visited, std::vector<model::TypeDecl>& out);

/// `collect_ts_unit` from `path` at depth 0 with nothing visited yet, appending to `out` only
/// when it is given: without it the walk still reads, caches and checks every module on its way,
/// in the same order.
void walk_ts_unit(const std::filesystem::path& root, const std::string& path, TsModuleCache& cache,
                  std::vector<model::TypeDecl>* out);

/// `walk_ts_unit` appending, when `out` is given, the modules whose declarations it would append,
/// in the same order, instead of the declarations.
void walk_ts_unit_modules(const std::filesystem::path& root, const std::string& path,
                          TsModuleCache& cache, std::vector<std::shared_ptr<const TsModule>>* out);

/// `walk_ts_unit_modules` through a cache whose `whole` modules are `whole`, when every module
/// on the walk's way is one of them: then the walk reads and changes nothing, and the cache's
/// other modules do not matter (a module read whole is the one every walk takes for its file).
/// False, with nothing appended, when the walk meets a module `whole` lacks.
bool walk_whole_ts_unit(const ModuleTable& whole, const std::string& path,
                        std::vector<std::shared_ptr<const TsModule>>* out);

/// Appends the declarations of `modules` in turn; reads nothing else, so it may run on any thread.
void append_unit_declarations(std::span<const std::shared_ptr<const TsModule>> modules,
                              std::vector<model::TypeDecl>& out);

/// The cached module of `path`, reading, parsing and scanning it on first use; none when it
/// cannot be read. Throws Error when it cannot be parsed.
std::shared_ptr<const TsModule> load_ts_module(TsModuleCache& cache,
                                               const std::filesystem::path& root,
                                               const std::string& path,
                                               std::optional<std::string_view> text);

/// `load_ts_module` for a module already parsed, whose imports its risk scan found.
std::shared_ptr<const TsModule> load_ts_module(TsModuleCache& cache,
                                               const std::filesystem::path& root,
                                               const std::string& path,
                                               const syntax::SyntaxTree& tree,
                                               const std::vector<model::ImportRef>& imports);

/// The module of `path` as read from `tree` with the imports its risk scan found, resolved
/// against the workspace packages `packages` gives (asked on the first bare import only) and
/// looked up through `folders`. Adds it to no cache, so it may run on any thread.
std::shared_ptr<const TsModule> read_ts_module(const std::filesystem::path& root,
                                               const std::string& path,
                                               const syntax::SyntaxTree& tree,
                                               const std::vector<model::ImportRef>& imports,
                                               const std::function<const PackageDirs&()>& packages,
                                               FolderNames& folders);

/// Package name to package folder; a later package of the same name wins.
PackageDirs workspace_package_dirs(std::vector<model::SourcePackage> packages);

}  // namespace zelvane::ts
