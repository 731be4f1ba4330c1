/*
 * Finds the tsconfig.json that governs a folder, reads it together with the configs it extends,
 * and answers with its path aliases or its module setting. The nearest config at or above the
 * folder starts a recursive read, in which parents are merged first and the config's own settings
 * are laid over them. Two sets travel through that recursion, one to bound the work and one to
 * stop cycles. Alias targets come out relative to the root with their `*` still in place; matching
 * an import specifier against them fills it in.
 */
#include "languages/ts/front/tsconfig.h"

#include <algorithm>

#include "base/error.h"
#include "base/text.h"
#include "front_end/common/probe.h"
#include "languages/ts/front/json5.h"
#include "paths/canonical.h"
#include "paths/guarded_read.h"

namespace zelvane::ts {
namespace {

// For "a/b/tsconfig.json" this gives "a/b"; a config at the root gives an empty string, which
// stands for the root folder throughout.
std::string folder_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// Both sides are made canonical before they are compared. An `Error` on the way counts as outside,
// so the config is then not read.
bool inside_root(const std::filesystem::path& root, const std::string& config_path) {
  try {
    std::filesystem::path canonical_root = paths::canonical_path(root);
    std::filesystem::path canonical_config = paths::canonical_path(root / config_path);
    return paths::path_starts_with(canonical_config, canonical_root);
  } catch (const Error&) {
    return false;
  }
}

// Accepts a single string or an array and skips entries that are not strings. The order is kept
// because later entries override earlier ones. The views point into `config`, which must outlive
// them.
std::vector<std::string_view> extends_entries(const json::Value& config) {
  std::vector<std::string_view> entries;
  const json::Value* extends = config.is_object() ? config.find("extends") : nullptr;
  if (extends == nullptr) return entries;
  if (extends->is_string()) {
    entries.push_back(extends->as_string());
  } else if (extends->is_array()) {
    for (const json::Value& entry : extends->as_array()) {
      if (entry.is_string()) entries.push_back(entry.as_string());
    }
  }
  return entries;
}

// A setting that is absent or has the wrong type stays unset, which is how `merge_tsconfig` knows
// to keep the inherited one. The aliases remember `folder`, since without a `baseUrl` their
// targets resolve against the config that declared them.
TsConfigPaths own_settings(const json::Value& config, const std::string& folder) {
  TsConfigPaths own;
  const json::Value* options = config.is_object() ? config.find("compilerOptions") : nullptr;
  if (options == nullptr || !options->is_object()) return own;
  if (const json::Value* paths = options->find("paths"); paths && paths->is_object()) {
    TsPaths record{.dir = folder};
    for (const auto& [pattern, value] : paths->as_object()) {
      TsPathAlias alias{.pattern = pattern};
      // A pattern whose value is no array is kept without targets. It can still win a match, which
      // then yields an empty list.
      if (value.is_array()) {
        for (const json::Value& target : value.as_array()) {
          if (target.is_string()) alias.targets.push_back(target.as_string());
        }
      }
      record.aliases.push_back(std::move(alias));
    }
    own.paths = std::move(record);
  }
  // A `baseUrl` that climbs above the root resolves to none, so an inherited one stays in force.
  if (const json::Value* base = options->find("baseUrl"); base && base->is_string())
    own.base_url = resolve_in_config_dir(folder, base->as_string());
  if (const json::Value* module = options->find("module"); module && module->is_string())
    own.module = to_lower(module->as_string());
  return own;
}

// The nearest tsconfig.json at or above the folder `dir`, relative to `root`; none without one.
std::optional<std::string> nearest_tsconfig(const std::filesystem::path& root,
                                            std::string_view dir) {
  std::string folder(dir);
  while (!folder.empty() && folder.back() == '/')
    folder.pop_back();
  // For "a/b" this tries a/b/tsconfig.json, a/tsconfig.json and tsconfig.json. The folder gets
  // shorter each round, and the empty one is tried before giving up.
  for (;;) {
    std::string config = folder.empty() ? "tsconfig.json" : folder + "/tsconfig.json";
    if (file_exists(root / config)) return config;
    if (folder.empty()) return std::nullopt;
    std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos || slash == 0 ? std::string() : folder.substr(0, slash);
  }
}

}  // namespace

// Drops empty and "." segments and lets ".." remove the segment before it: "a/./b/../c" gives
// "a/c", while "a/../../b" climbs above the start and gives none. Only '/' separates here; a
// backslash stays part of its segment.
std::optional<std::string> normalize_relative_path(std::string_view path) {
  // Room for the segments and the joined path up front: the result is never longer than `path`.
  const std::size_t length = path.size();
  std::vector<std::string_view> kept;
  kept.reserve(static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) + 1);
  for (;;) {
    std::size_t slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    if (segment == "..") {
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
    } else if (!segment.empty() && segment != ".") {
      kept.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  std::string out;
  out.reserve(length);
  for (std::string_view segment : kept) {
    if (!out.empty()) out.push_back('/');
    out.append(segment);
  }
  return out;
}

std::optional<std::string> resolve_in_config_dir(std::string_view dir, std::string_view path) {
  std::vector<std::string_view> segments;
  // `take` returns false to stop early, and `split` passes that on as failure.
  auto split = [](std::string_view text, auto&& take) {
    for (;;) {
      std::size_t cut = text.find_first_of("/\\");
      if (!take(text.substr(0, cut))) return false;
      if (cut == std::string_view::npos) return true;
      text.remove_prefix(cut + 1);
    }
  };
  split(dir, [&](std::string_view segment) {
    if (!segment.empty()) segments.push_back(segment);
    return true;
  });
  bool ok = split(path, [&](std::string_view segment) {
    if (segment.empty() || segment == ".") return true;
    if (segment == "..") {
      if (segments.empty()) return false;
      segments.pop_back();
      return true;
    }
    segments.push_back(segment);
    return true;
  });
  if (!ok) return std::nullopt;
  std::string out;
  for (std::string_view segment : segments) {
    if (!out.empty()) out.push_back('/');
    out.append(segment);
  }
  return out;
}

// Each setting is replaced whole: a config with its own `paths` drops the inherited aliases
// entirely, even patterns it does not repeat.
TsConfigPaths merge_tsconfig(TsConfigPaths inherited, TsConfigPaths own) {
  if (own.base_url) inherited.base_url = std::move(own.base_url);
  if (own.paths) inherited.paths = std::move(own.paths);
  if (own.module) inherited.module = std::move(own.module);
  return inherited;
}

std::optional<TsConfigPaths> read_tsconfig_chain(const std::filesystem::path& root,
                                                 const std::string& config_path, int depth,
                                                 std::set<std::string>& all_read,
                                                 std::set<std::string>& in_progress) {
  // The starting config has depth 0, so a chain is at most nine configs long. `all_read` is never
  // reduced, which also bounds a wide tree of `extends` lists.
  if (depth > 8 || all_read.size() >= 64) return std::nullopt;
  // Failure to insert means the config is already being read further up, so it extends itself. A
  // config reached through two separate branches is no cycle and is read again.
  if (!in_progress.insert(config_path).second) return std::nullopt;
  // Takes the path out of `in_progress` on every return below. It keeps references, so
  // `config_path` must live as long as the call.
  struct Leave {
    std::set<std::string>& set;
    const std::string& path;
    ~Leave() { set.erase(path); }
  } leave{in_progress, config_path};
  all_read.insert(config_path);
  if (!inside_root(root, config_path)) return std::nullopt;
  paths::RepoTextRead read = paths::read_repo_text_file(root, config_path);
  if (read.kind != paths::RepoTextRead::Kind::Text) return std::nullopt;
  json::Value config;
  try {
    config = tsconfig_json5_read(read.text);
  } catch (const Error&) {
    return std::nullopt;
  }
  std::string folder = folder_of(config_path);
  TsConfigPaths inherited;
  for (std::string_view entry : extends_entries(config)) {
    // Only relative entries are followed; a package name such as "@scope/base" or an absolute path
    // contributes nothing.
    if (entry.empty() || !entry.starts_with('.')) continue;
    std::optional<std::string> path = resolve_in_config_dir(folder, entry);
    if (!path) continue;
    // "./base" becomes "base.json" under the folder, while a name already ending in ".json" is
    // kept.
    if (!path->ends_with(".json")) *path += ".json";
    // A parent that cannot be read is skipped without failing this config. Later parents are
    // merged over earlier ones.
    if (std::optional<TsConfigPaths> parent =
            read_tsconfig_chain(root, *path, depth + 1, all_read, in_progress)) {
      inherited = merge_tsconfig(std::move(inherited), std::move(*parent));
    }
  }
  return merge_tsconfig(std::move(inherited), own_settings(config, folder));
}

std::vector<TsPathAlias> tsconfig_paths_for(const std::filesystem::path& root,
                                            std::string_view dir) {
  const std::optional<std::string> config = nearest_tsconfig(root, dir);
  if (!config) return {};
  std::set<std::string> all_read;
  std::set<std::string> in_progress;
  std::optional<TsConfigPaths> read = read_tsconfig_chain(root, *config, 0, all_read, in_progress);
  if (!read || !read->paths) return {};
  // The two may come from different configs: an inherited `baseUrl` also applies to `paths`
  // declared further down the chain.
  std::string base = read->base_url ? *read->base_url : read->paths->dir;
  std::vector<TsPathAlias> aliases = std::move(read->paths->aliases);
  for (TsPathAlias& alias : aliases) {
    // A target that climbs above the root becomes an empty string and keeps its place in the list.
    for (std::string& target : alias.targets)
      target = resolve_in_config_dir(base, target).value_or("");
  }
  return aliases;
}

std::optional<std::string> tsconfig_module_for(const std::filesystem::path& root,
                                               std::string_view dir) {
  const std::optional<std::string> config = nearest_tsconfig(root, dir);
  if (!config) return std::nullopt;
  std::set<std::string> all_read;
  std::set<std::string> in_progress;
  std::optional<TsConfigPaths> read = read_tsconfig_chain(root, *config, 0, all_read, in_progress);
  return read ? read->module : std::nullopt;
}

std::vector<std::string> match_tsconfig_alias(const std::vector<TsPathAlias>& aliases,
                                              std::string_view specifier) {
  const TsPathAlias* best = nullptr;
  std::size_t best_rank = 0;
  std::string_view captured;
  for (const TsPathAlias& alias : aliases) {
    std::size_t star = alias.pattern.find('*');
    std::size_t rank = 0;
    std::string_view capture;
    if (star == std::string::npos) {
      if (alias.pattern != specifier) continue;
      rank = SIZE_MAX;
    } else {
      std::string_view prefix = std::string_view(alias.pattern).substr(0, star);
      std::string_view suffix = std::string_view(alias.pattern).substr(star + 1);
      // The length test keeps prefix and suffix from sharing characters: "a*a" must not match "a".
      // Without it the length of the capture below would wrap around.
      if (specifier.size() < prefix.size() + suffix.size() || !specifier.starts_with(prefix) ||
          !specifier.ends_with(suffix)) {
        continue;
      }
      rank = prefix.size();
      capture = specifier.substr(prefix.size(), specifier.size() - prefix.size() - suffix.size());
    }
    // The null test is needed for the pattern "*", whose rank 0 is not above the initial rank.
    if (best == nullptr || rank > best_rank) {
      best = &alias;
      best_rank = rank;
      captured = capture;
    }
  }
  std::vector<std::string> targets;
  if (best == nullptr) return targets;
  for (const std::string& target : best->targets) {
    std::size_t star = target.find('*');
    targets.push_back(star == std::string::npos ? target
                                                : target.substr(0, star) + std::string(captured) +
                                                      target.substr(star + 1));
  }
  return targets;
}

}  // namespace zelvane::ts
