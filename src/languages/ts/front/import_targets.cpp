/*
 * Sorts one TS/JS import into internal file, runtime module, workspace package, external package
 * or unknown, looking files up in the scan's file table and not on disk. A relative specifier is
 * joined to the importer's folder, normalised and tried under several spellings. Other specifiers
 * pass the runtime check, the tsconfig aliases and the package names, in that order, and the first
 * match decides. The aliases of a folder are kept in a state object that the caller holds between
 * calls.
 */
#include "languages/ts/front/import_targets.h"

#include <fmt/format.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/names.h"
#include "languages/ts/front/scan.h"
#include "languages/ts/front/tsconfig.h"

namespace zelvane::ts {
namespace {

// The order is the priority when several files share a base name: a.ts is chosen before a.js.
constexpr std::string_view kTsExtensions[] = {"ts",  "tsx", "mts", "cts",    "js",   "jsx",
                                              "mjs", "cjs", "vue", "svelte", "astro"};

// The tsconfig path aliases of each importing folder of one scan, read on first use.
struct AliasState : front_end::LanguageState {
  std::unordered_map<std::string, std::vector<TsPathAlias>> aliases;
};

}  // namespace

// Returns the table's value for the first spelling it lists, or none. The path must already be
// normalised, as it is compared as text.
std::optional<std::size_t> ts_import_candidates(std::string_view path,
                                                const model::FileTable& files) {
  // Every candidate is spelled in one buffer, which keeps its room from one to the next.
  std::string candidate;
  // The longest addition, "/index.svelte", has 13 characters, so 16 spare ones avoid a
  // reallocation.
  candidate.reserve(path.size() + 16);
  auto listed = [&]() -> std::optional<std::size_t> {
    auto it = files.find(candidate);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  candidate.assign(path);
  if (auto file = listed()) return file;
  // TypeScript sources may import a module by its output name: "src/util.js" is tried as
  // src/util.ts, then as src/util.tsx. The exact name has been tried already, so a listed .js file
  // wins.
  constexpr std::pair<std::string_view, std::string_view> kSwaps[] = {
      {".js", ".ts"}, {".js", ".tsx"}, {".jsx", ".tsx"}, {".mjs", ".mts"}, {".cjs", ".cts"}};
  for (auto [from, to] : kSwaps) {
    if (!path.ends_with(from)) continue;
    candidate.assign(path.substr(0, path.size() - from.size())).append(to);
    if (auto file = listed()) return file;
  }
  for (std::string_view extension : kTsExtensions) {
    candidate.assign(path).append(".").append(extension);
    if (auto file = listed()) return file;
  }
  for (std::string_view extension : kTsExtensions) {
    candidate.assign(path).append("/index.").append(extension);
    if (auto file = listed()) return file;
  }
  return std::nullopt;
}

model::ImportKind classify_ts_import(std::string_view importer, std::string_view specifier,
                                     const front_end::ImportScope& scope,
                                     std::unique_ptr<front_end::LanguageState>& state) {
  std::size_t slash = importer.rfind('/');
  std::string folder(slash == std::string_view::npos ? std::string_view()
                                                     : importer.substr(0, slash));
  // A leading dot alone is not enough: a name like ".config" is not relative.
  if (specifier == "." || specifier == ".." || specifier.starts_with("./") ||
      specifier.starts_with("../")) {
    // An importer at the top has an empty folder, and joining it with a slash would make the path
    // absolute.
    std::string joined =
        folder.empty() ? std::string(specifier) : fmt::format("{}/{}", folder, specifier);
    std::optional<std::string> normalised = normalize_relative_path(joined);
    if (!normalised) return model::ImportUnknown{};
    if (auto file = ts_import_candidates(*normalised, scope.files))
      return model::ImportInternal{*file};
    return model::ImportUnknown{};
  }
  if (runtime_of_import(specifier)) return model::ImportStandard{};
  // The cast below relies on a non-null state having been created here, so callers must not pass
  // another language's state.
  if (!state) state = std::make_unique<AliasState>();
  auto& aliases = static_cast<AliasState&>(*state).aliases;
  auto cached = aliases.find(folder);
  if (cached == aliases.end())
    cached = aliases.emplace(folder, tsconfig_paths_for(scope.root, folder)).first;
  for (const std::string& target : match_tsconfig_alias(cached->second, specifier)) {
    std::optional<std::string> normalised = normalize_relative_path(target);
    // A target that cannot be normalised does not end the search; later targets may still match.
    if (!normalised) continue;
    if (auto file = ts_import_candidates(*normalised, scope.files))
      return model::ImportInternal{*file};
  }
  // These forms are not taken for package names: "@/x" is unknown, while "@scope/x" goes on to the
  // package check.
  if (specifier.starts_with('#') || specifier.starts_with('~') || specifier.starts_with("@/") ||
      specifier.find(':') != std::string_view::npos) {
    return model::ImportUnknown{};
  }
  std::string name(npm_package_of_specifier(specifier));
  for (const model::SourcePackage& package : scope.sources.packages) {
    if (package.name == name) return model::ImportWorkspace{name};
  }
  return model::ImportExternal{name};
}

}  // namespace zelvane::ts
