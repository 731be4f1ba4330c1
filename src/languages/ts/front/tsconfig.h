// Module resolution building blocks: the candidate files of a module path, the path aliases of
// the nearest tsconfig.json (`compilerOptions.paths` and `baseUrl`, through its `extends`
// chain), and the matching of an import specifier against those aliases.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::ts {

/// One key of `compilerOptions.paths` with its targets.
struct TsPathAlias {
  std::string pattern;
  std::vector<std::string> targets;
  friend bool operator==(const TsPathAlias&, const TsPathAlias&) = default;
};

/// The `paths` of one config with the folder of the config that declares them.
struct TsPaths {
  std::string dir;
  std::vector<TsPathAlias> aliases;
};

/// What one tsconfig file contributes after its `extends` chain.
struct TsConfigPaths {
  std::optional<std::string> base_url;
  std::optional<TsPaths> paths;
  /// `compilerOptions.module` in lower case.
  std::optional<std::string> module;
};

/// `path` split at '/', empty and "." segments dropped, ".." removing the previous segment,
/// joined with '/'; none when a ".." has nothing to remove.
std::optional<std::string> normalize_relative_path(std::string_view path);

/// The aliases in force for files of the folder `dir` (relative to `root`), read from the
/// nearest tsconfig.json at or above it, with every target resolved to a repository path (the
/// empty text when it leaves the repository). Empty when there is no such config or it has no
/// `paths`. Never fails.
std::vector<TsPathAlias> tsconfig_paths_for(const std::filesystem::path& root,
                                            std::string_view dir);

/// The `compilerOptions.module` (in lower case) in force for files of the folder `dir`
/// (relative to `root`), from the nearest tsconfig.json at or above it through its `extends`
/// chain; none when no config sets it. Never fails.
std::optional<std::string> tsconfig_module_for(const std::filesystem::path& root,
                                               std::string_view dir);

/// Reads the config at `config_path` (relative to `root`) and the configs its relative
/// `extends` entries name, at most nine levels and 64 configs per top-level read; none for a
/// config that cannot be read, is not JSON5, lies outside the root or closes a cycle.
std::optional<TsConfigPaths> read_tsconfig_chain(const std::filesystem::path& root,
                                                 const std::string& config_path, int depth,
                                                 std::set<std::string>& all_read,
                                                 std::set<std::string>& in_progress);

/// `path` resolved against the folder `dir` ('/' and '\' both separate); none when a ".."
/// climbs above it.
std::optional<std::string> resolve_in_config_dir(std::string_view dir, std::string_view path);

/// `own` laid over `inherited`, field by field.
TsConfigPaths merge_tsconfig(TsConfigPaths inherited, TsConfigPaths own);

/// The targets of the best matching alias (an exact pattern first, then the longest prefix,
/// the earlier alias on a tie) with the wildcard filled in; empty when none matches.
std::vector<std::string> match_tsconfig_alias(const std::vector<TsPathAlias>& aliases,
                                              std::string_view specifier);

}  // namespace zelvane::ts
