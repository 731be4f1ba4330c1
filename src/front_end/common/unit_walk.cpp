/*
 * Gathers the type declarations visible from one source file by following its imports depth first.
 * Each import specifier becomes a repository path, either relative to the importing module or
 * through the workspace package table, and the first candidate file that exists is taken. Loaded
 * modules are kept in a `TsModuleCache`, which the recursive walks share, while a visited set per
 * walk stops cycles. One walk appends declarations directly, another collects the modules so that
 * their declarations can be appended later, and a third runs on a ready table without reading
 * files.
 */
#include "front_end/common/unit_walk.h"

#include "base/error.h"
#include "base/names.h"
#include "front_end/common/probe.h"
#include "front_end/common/source_paths.h"
#include "front_end/common/type_text.h"
#include "front_end/front_row.h"
#include "paths/guarded_read.h"

namespace zelvane::ts {
namespace {

// The row of the front end that reads the walk's modules.
const front_end::FrontRow& module_reader() {
  // Grammar, import scan, declaration scan and package listing all come from this one row, so they
  // agree on the language.
  return front_end::front_row(kTypeTextLanguage);
}

// The module path a specifier names, before the file candidates; none when it is not followed.
std::optional<std::string> module_path_of(const std::filesystem::path& root,
                                          std::string_view folder, std::string_view specifier,
                                          const std::function<const PackageDirs&()>& packages) {
  // A relative specifier is joined to the importing module's folder before normalising: `./b` in
  // `src/a` becomes `src/a/./b`. It returns before `packages()` is called, so a unit with only
  // relative imports never lists the workspace.
  if (specifier.starts_with('.')) {
    std::string joined = folder.empty() ? std::string(specifier)
                                        : std::string(folder) + "/" + std::string(specifier);
    return front_end::normalise_joined_path(joined);
  }
  const PackageDirs& dirs = packages();
  if (dirs.empty()) return std::nullopt;
  std::string_view name = npm_package_of_specifier(specifier);
  auto it = dirs.find(std::string(name));
  if (it == dirs.end()) return std::nullopt;
  const std::string& dir = it->second;
  // The package's `src` folder is preferred when it exists. With the folder `libs/ui` and a `src`
  // inside it, `ui/button` leads to `libs/ui/src/button`, and plain `ui` to `libs/ui/src/index`.
  // An empty `dir` means the package sits at the root itself.
  std::string base = folder_exists(root / (dir.empty() ? "src" : dir + "/src"))
                         ? (dir.empty() ? "src" : dir + "/src")
                         : dir;
  while (base.starts_with('/'))
    base.erase(0, 1);
  std::string_view rest = specifier.substr(name.size());
  while (rest.starts_with('/'))
    rest.remove_prefix(1);
  std::string tail = rest.empty() ? "index" : std::string(rest);
  return base.empty() ? tail : base + "/" + tail;
}

// The cache's workspace packages, listed on first use.
const PackageDirs& cached_packages(TsModuleCache& cache, const std::filesystem::path& root) {
  if (!cache.packages) {
    try {
      cache.packages = workspace_package_dirs(module_reader().list_sources(root).packages);
    } catch (const Error&) {
      // A failed listing is stored as an empty table, so it is not tried again for this cache and
      // bare imports are simply not followed.
      cache.packages.emplace();
    }
  }
  return *cache.packages;
}

}  // namespace

PackageDirs workspace_package_dirs(std::vector<model::SourcePackage> packages) {
  // The argument is a bucket count, not a number of entries: the table starts empty with room for
  // the packages.
  PackageDirs dirs(packages.size());
  for (model::SourcePackage& package : packages)
    dirs[std::move(package.name)] = std::move(package.dir);
  return dirs;
}

std::shared_ptr<const TsModule> load_ts_module(TsModuleCache& cache,
                                               const std::filesystem::path& root,
                                               const std::string& path,
                                               std::optional<std::string_view> text) {
  // A module already cached wins even when `text` is given, so the text matters only on the first
  // load of a path.
  if (auto it = cache.modules.find(path); it != cache.modules.end()) return it->second;
  std::string owned;
  if (!text) {
    // Consulted only when the caller gave no text of its own. The module is also entered in
    // `modules`, so later loads find it with the first lookup.
    if (auto it = cache.whole.find(path); it != cache.whole.end()) {
      std::shared_ptr<const TsModule> module = it->second;
      cache.modules.emplace(path, module);
      return module;
    }
    paths::RepoTextRead read = paths::read_repo_text_file(root, path);
    // Nothing is cached for an unreadable file, so a later load of the same path tries the read
    // again.
    if (read.kind != paths::RepoTextRead::Kind::Text) return nullptr;
    // `text` is only a view, so the string it points into has to live in `owned` until the parse
    // below has copied it.
    owned = std::move(read.text);
    text = owned;
  }
  const front_end::FrontRow& reader = module_reader();
  syntax::SyntaxTree tree = syntax::parse_source(reader.grammar(path), std::string(*text));
  // A row without an import scan gives a module with no imports, and the walk ends there.
  const std::optional<front_end::ModuleImportsFn>& imports = reader.module_imports.get();
  return load_ts_module(cache, root, path, tree,
                        imports ? (*imports)(tree) : std::vector<model::ImportRef>());
}

std::shared_ptr<const TsModule> load_ts_module(TsModuleCache& cache,
                                               const std::filesystem::path& root,
                                               const std::string& path,
                                               const syntax::SyntaxTree& tree,
                                               const std::vector<model::ImportRef>& imports) {
  if (auto it = cache.modules.find(path); it != cache.modules.end()) return it->second;
  // The package table is passed as a callback, so the workspace is listed only once a bare import
  // needs it. The module is entered in the cache after the read returns, so an exception leaves no
  // entry behind.
  std::shared_ptr<const TsModule> module = read_ts_module(
      root, path, tree, imports,
      [&]() -> const PackageDirs& { return cached_packages(cache, root); }, *cache.folders);
  cache.modules.emplace(path, module);
  return module;
}

std::shared_ptr<const TsModule> read_ts_module(const std::filesystem::path& root,
                                               const std::string& path,
                                               const syntax::SyntaxTree& tree,
                                               const std::vector<model::ImportRef>& imports,
                                               const std::function<const PackageDirs&()>& packages,
                                               FolderNames& folders) {
  auto module = std::make_shared<TsModule>();
  if (const std::optional<front_end::TypeDeclarationsFn>& declarations =
          module_reader().type_declarations.get())
    module->declarations = (*declarations)(tree);
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  for (const model::ImportRef& import : imports) {
    std::optional<std::string> target = module_path_of(root, folder, import.specifier, packages);
    if (!target) continue;
    std::string_view stem = *target;
    // An import may name the `.js` file while the source beside it is TypeScript, so the ending is
    // dropped before the TypeScript candidates are tried.
    while (stem.ends_with(".js"))
      stem.remove_suffix(3);
    // The candidates in turn, each written into one buffer.
    std::string candidate;
    // The order decides which file wins. For `src/a.js` the tries are `src/a.ts`, `src/a.mts`,
    // `src/a.d.ts`, `src/a/index.ts` and last `src/a.js` as written. An import with no existing
    // candidate is left out of the module.
    for (std::string_view ending : {".ts", ".mts", ".d.ts", "/index.ts", ""}) {
      if (ending.empty()) {
        candidate = *target;
      } else {
        candidate.assign(stem);
        candidate.append(ending);
      }
      if (folders.file_exists(root, candidate)) {
        module->imports.push_back(std::move(candidate));
        break;
      }
    }
  }
  return module;
}

void collect_ts_unit(const std::filesystem::path& root, const std::string& path,
                     std::optional<std::string_view> text, int depth, TsModuleCache& cache,
                     std::unordered_set<std::string>& visited, std::vector<model::TypeDecl>& out) {
  if (depth > 4) return;
  // The path is marked before its imports are followed, so modules that import each other end the
  // recursion.
  if (!visited.insert(path).second) return;
  std::shared_ptr<const TsModule> module = load_ts_module(cache, root, path, text);
  if (!module) return;
  out.insert(out.end(), module->declarations.begin(), module->declarations.end());
  // The given text belongs to the entry file alone; imported modules are loaded from `whole` or
  // from disk.
  for (const std::string& import : module->imports)
    collect_ts_unit(root, import, std::nullopt, depth + 1, cache, visited, out);
}

namespace {

// `collect_ts_unit` with the visited paths viewed where they are held: `path` by the caller, the
// paths it leads to by the modules in the cache, which keeps every module it loads.
void walk_from(const std::filesystem::path& root, const std::string& path, int depth,
               TsModuleCache& cache, std::unordered_set<std::string_view>& visited,
               std::vector<std::shared_ptr<const TsModule>>* out) {
  if (depth > 4) return;
  if (!visited.insert(path).second) return;
  std::shared_ptr<const TsModule> module = load_ts_module(cache, root, path, std::nullopt);
  if (!module) return;
  if (out != nullptr) out->push_back(module);
  for (const std::string& import : module->imports)
    walk_from(root, import, depth + 1, cache, visited, out);
}

// `walk_from` through `whole` alone; false when it reaches a module `whole` lacks, which only
// the walk through the cache can read.
bool walk_whole_from(const ModuleTable& whole, const std::string& path, int depth,
                     std::unordered_set<std::string_view>& visited,
                     std::vector<std::shared_ptr<const TsModule>>* out) {
  // Stopping at the depth limit or at a visited module counts as success, since the walk through
  // the cache would load nothing there either.
  if (depth > 4) return true;
  if (!visited.insert(path).second) return true;
  auto found = whole.find(path);
  // A null entry counts as lacking, like a path that is not in the table.
  if (found == whole.end() || !found->second) return false;
  if (out != nullptr) out->push_back(found->second);
  for (const std::string& import : found->second->imports) {
    if (!walk_whole_from(whole, import, depth + 1, visited, out)) return false;
  }
  return true;
}

}  // namespace

bool walk_whole_ts_unit(const ModuleTable& whole, const std::string& path,
                        std::vector<std::shared_ptr<const TsModule>>* out) {
  std::unordered_set<std::string_view> visited;
  const std::size_t before = out != nullptr ? out->size() : 0;
  if (walk_whole_from(whole, path, 0, visited, out)) return true;
  // Cuts off what this walk appended before it met the lacking module, and keeps what the caller
  // already had in `out`.
  if (out != nullptr) out->resize(before);
  return false;
}

void walk_ts_unit(const std::filesystem::path& root, const std::string& path, TsModuleCache& cache,
                  std::vector<model::TypeDecl>* out) {
  std::vector<std::shared_ptr<const TsModule>> modules;
  // Without `out` the module list is not collected either, but the walk still loads each module it
  // reaches into the cache.
  walk_ts_unit_modules(root, path, cache, out != nullptr ? &modules : nullptr);
  if (out != nullptr) append_unit_declarations(modules, *out);
}

void walk_ts_unit_modules(const std::filesystem::path& root, const std::string& path,
                          TsModuleCache& cache, std::vector<std::shared_ptr<const TsModule>>* out) {
  std::unordered_set<std::string_view> visited;
  walk_from(root, path, 0, cache, visited, out);
}

void append_unit_declarations(std::span<const std::shared_ptr<const TsModule>> modules,
                              std::vector<model::TypeDecl>& out) {
  // Counts first so that `out` grows at most once, starting from the entries it already holds.
  std::size_t count = out.size();
  for (const std::shared_ptr<const TsModule>& module : modules)
    count += module->declarations.size();
  out.reserve(count);
  for (const std::shared_ptr<const TsModule>& module : modules)
    out.insert(out.end(), module->declarations.begin(), module->declarations.end());
}

std::vector<model::TypeDecl> collect_unit_types(const std::filesystem::path& root,
                                                std::string_view path,
                                                std::optional<std::string_view> text) {
  TsModuleCache cache;
  std::unordered_set<std::string> visited;
  std::vector<model::TypeDecl> out;
  collect_ts_unit(root, std::string(path), text, 0, cache, visited, out);
  return out;
}

}  // namespace zelvane::ts
