// The unit walk: the interfaces and type aliases a TS/JS unit can see, gathered from its entry
// file and the repository files it imports (relative paths and workspace packages), five levels
// deep, with a module cache that parses each file once.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lang/ts/syntax.h"
#include "model/exported_fn.h"
#include "model/sources.h"

namespace zelvane::ts {

/// One module as the walk needs it: its type declarations and the repository files it imports.
struct TsModule {
  std::vector<model::TypeDecl> declarations;
  std::vector<std::string> imports;
};

/// The modules read so far, by path relative to the root, and the workspace packages (name to
/// folder), filled on the first bare import.
struct TsModuleCache {
  std::unordered_map<std::string, std::shared_ptr<const TsModule>> modules;
  std::optional<std::unordered_map<std::string, std::string>> packages;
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

/// Package name to package folder; a later package of the same name wins.
std::unordered_map<std::string, std::string> workspace_package_dirs(
    std::vector<model::SourcePackage> packages);

}  // namespace zelvane::ts
