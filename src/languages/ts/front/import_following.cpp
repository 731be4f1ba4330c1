/*
 * Works out where an import written in a TS/JS or Python file leads. The answer is `Resolved` with
 * a file the scans read, `NotFollowed` with a note for the user, or `Skipped` when there is
 * nothing to say. `resolve_import` picks the resolver by the context's language; each first looks
 * for a scannable file and only then, unless `quiet`, looks for a reason to report. The
 * `ImportContext` from `import_context_of` carries the root, Python roots and package names, and
 * gathers caches of folders, module files and tsconfig paths as imports are resolved. Those caches
 * are not refreshed, so a context answers for one root and language and for the files as first
 * seen.
 */
#include "languages/ts/front/import_following.h"

#include <fmt/format.h>

#include "base/names.h"
#include "base/regex.h"
#include "front_end/common/probe.h"
#include "languages/ts/front/scan.h"
#include "paths/walk_sites.h"

namespace zelvane::ts {
namespace {

// The order is the order of preference: with both `util.ts` and `util.js` present, `./util` leads
// to `util.ts`. The scans do not read `tsx` and `jsx` files, but these must be candidates for an
// import of one to get its note.
constexpr std::string_view kCandidateExtensions[] = {"ts", "tsx", "mts", "cts",
                                                     "js", "jsx", "mjs", "cjs"};
// Wider than the candidate extensions. An entry such as `vue` can match only when the import
// spells the extension out, as in `./App.vue`, since it is not among those added to a path.
constexpr std::string_view kUnscannedTsExtensions[] = {
    "ts", "js", "mts", "cts", "mjs", "cjs", "tsx", "jsx", "vue", "node", "wasm", "astro", "svelte"};
// Compared with whole folder names at any depth, so `docs` matches `a/docs/b.py` but not
// `a/docs2/b.py`.
constexpr std::string_view kPythonSkippedFolders[] = {
    "env",           "venv", ".venv", "build",    "node_modules", "__pycache__", "dist",
    "site-packages", ".tox", ".nox",  "fixtures", "examples",     "target",      "docs"};

// Takes the specifier and then the file, unlike the templates below, which take the specifier
// alone and go through `note`.
constexpr std::string_view kLoadsUnscanned =
    "import \"{}\" is not followed: it loads {}, which the scan does not read";
constexpr std::string_view kNoTsFile =
    "import \"{}\" is not followed: no file of the repository backs it (a generated file?)";
constexpr std::string_view kNoPythonFile =
    "import \"{}\" is not followed: no file of the repository backs it (a compiled or generated "
    "module?)";
constexpr std::string_view kNeither =
    "import \"{}\" is not followed: it is neither a relative path, a resolved alias nor a declared "
    "package";

template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::string folder_of(std::string_view path) {
  // A path without a slash lies at the root, whose folder is written as the empty string. Callers
  // that join onto the result have to allow for that.
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string_view file_name_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view extension_of(std::string_view name) {
  // Takes what follows the last dot, so `a.d.ts` gives `ts`. Declaration files therefore need the
  // separate `.d.` test wherever extensions are checked.
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// Whether a folder of `path` (its last segment is not tested) is one the scans skip.
bool has_ignored_component(const std::filesystem::path& root, Language language,
                           std::string_view path) {
  return paths::path_has_ignored_component(path, [&](std::string_view folder) {
    std::string_view name = file_name_of(folder);
    // Python folders are judged by name alone, whereas for the other languages the check is also
    // given the parent folder on disk.
    if (language == Language::Python) return listed(kPythonSkippedFolders, name);
    std::string parent = folder_of(folder);
    return paths::is_build_or_sample_dir(root, root / parent, name);
  });
}

NotFollowed note(std::string_view text, std::string_view specifier) {
  return NotFollowed{fmt::format(fmt::runtime(text), specifier)};
}

// Whether a file named `name` is one the scans of `language` read, by its name alone.
bool scanned_name(Language language, std::string_view name) {
  std::string_view extension = extension_of(name);
  if (language == Language::Python) return extension == "py";
  // A file such as `Button.tsx` fails here although it is a candidate for `./Button`. The import
  // then does not resolve, and `find_unscanned_candidate` can name the file in a note.
  if (language == Language::Ts)
    return (extension == "ts" || extension == "js" || extension == "mts" || extension == "cts" ||
            extension == "mjs" || extension == "cjs") &&
           name.find(".d.") == std::string_view::npos;
  return false;
}

// Sets `out` to the index file `<folder>/index.<extension>`; the root's own is `index.<extension>`,
// not a path from the top of the file system.
void assign_index_file(std::string& out, std::string_view folder, std::string_view extension) {
  out.assign(folder);
  if (!folder.empty()) out += '/';
  out.append("index.").append(extension);
}

// The module path a relative specifier written in `importer` names; none when it climbs above
// the root.
std::optional<std::string> relative_module_path(std::string_view importer,
                                                std::string_view specifier) {
  // For the importer `src/a/b.ts` and the specifier `../c` the joined text is `src/a/../c`, which
  // normalises to `src/c`.
  std::string joined = folder_of(importer);
  joined += '/';
  joined += specifier;
  return normalize_relative_path(joined);
}

// Whether a folder of `path` (its last segment is not tested) is one the scans skip, as
// has_ignored_component says; each folder is asked once per context, since the answer depends
// on the folders alone and imports of one folder lead to the same few folders again and again.
bool in_skipped_folder(ImportContext& context, std::string_view path) {
  std::size_t slash = path.rfind('/');
  // A file at the root has no folder that could be skipped.
  if (slash == std::string_view::npos) return false;
  std::string_view folder = path.substr(0, slash);
  auto found = context.skipped_folders.find(folder);
  // The cache key is the folder, while the whole path is passed to the check. That is sound
  // because the check ignores the last segment, so every file of a folder gets the same answer.
  if (found == context.skipped_folders.end())
    found = context.skipped_folders
                .emplace(std::string(folder),
                         has_ignored_component(context.root, context.language, path))
                .first;
  return found->second;
}

// Whether `candidate` is a file the scans read, as is_scannable_source_file says: the tests
// that need no system call come first.
bool scannable(ImportContext& context, std::string_view candidate) {
  return scanned_name(context.language, file_name_of(candidate)) &&
         !in_skipped_folder(context, candidate) && file_exists_under(context.root, candidate);
}

// The first candidate the scans read, as the resolution.
std::optional<Resolved> first_scannable(ImportContext& context,
                                        const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    if (scannable(context, candidate)) return Resolved{candidate};
  }
  return std::nullopt;
}

// The length of the JS/TS extension that ends `path` (".ts", ".tsx", ".mjs", ...), 0 for none.
std::size_t js_extension_length(std::string_view path) {
  for (std::string_view extension : kCandidateExtensions) {
    // The dot before the extension has to be tested because `ts` also ends `mts`. For `a.mts` the
    // character before `ts` is `m`, so the loop goes on to `mts`, finds the dot and returns 4. The
    // size test keeps the index in range.
    if (path.size() > extension.size() && path.ends_with(extension) &&
        path[path.size() - extension.size() - 1] == '.') {
      return extension.size() + 1;
    }
  }
  return 0;
}

// The first of js_module_file_candidates(path) the scans read, each candidate built in turn in
// one buffer rather than all of them up front.
std::optional<std::string> first_scannable_module_file(ImportContext& context,
                                                       std::string_view path) {
  // Has to try paths in the same order as `js_module_file_candidates`. For `src/util.js` that is
  // the path itself, then `src/util.js.ts`, `src/util.js/index.ts` and so on, and then
  // `src/util.ts` from the stripped base.
  std::string candidate(path);
  if (scannable(context, candidate)) return candidate;
  std::string_view stripped = path.substr(0, path.size() - js_extension_length(path));
  for (std::string_view base : {path, stripped}) {
    for (std::string_view extension : kCandidateExtensions) {
      candidate.assign(base).append(".").append(extension);
      if (scannable(context, candidate)) return candidate;
      assign_index_file(candidate, base, extension);
      if (scannable(context, candidate)) return candidate;
    }
    // Without an extension to strip, the second round would try the same files again.
    if (stripped.size() == path.size()) break;
  }
  return std::nullopt;
}

// Tries the kinds of specifier in turn: relative path, runtime module, tsconfig alias, declared
// package. The first kind that fits settles the answer, so a relative import that finds no file is
// not tried as an alias or a package.
ImportResolution resolve_ts(ImportContext& context, std::string_view importer,
                            std::string_view specifier, bool quiet) {
  if (specifier.starts_with("./") || specifier.starts_with("../")) {
    std::optional<std::string> path = relative_module_path(importer, specifier);
    if (path) {
      if (std::optional<std::string> file = scannable_module_file(context, *path))
        return Resolved{std::move(*file)};
    }
    // Everything below serves to choose a note, so a quiet call stops before touching the disk
    // again.
    if (quiet) return Skipped{};
    // The candidates of js_relative_import_candidates, none when the path climbs above the root.
    std::vector<std::string> candidates =
        path ? js_module_file_candidates(*path) : std::vector<std::string>{};
    // Comes before the plain existence checks: a source file that exists but is not scanned
    // deserves a note, which the loop below would swallow as `Skipped`.
    if (std::optional<std::string> file = find_unscanned_candidate(context, candidates))
      return import_not_followed_note(specifier, *file);
    for (const std::string& candidate : candidates) {
      // What exists here is not a source file that went unread, for instance `./data.json`, so
      // there is nothing to report.
      if (file_exists(context.root / candidate)) return Skipped{};
      // Covers a module that has only its types in the repository: for `./types` the candidate
      // `types.ts` is missing but `types.d.ts` exists. Cutting three characters removes `.ts`.
      if (candidate.ends_with(".ts") && !candidate.ends_with(".d.ts") &&
          file_exists(context.root / (candidate.substr(0, candidate.size() - 3) + ".d.ts"))) {
        return Skipped{};
      }
    }
    return note(kNoTsFile, specifier);
  }
  if (runtime_of_import(specifier)) return Skipped{};
  std::string folder = folder_of(importer);
  // The paths are looked up by the importer's folder, so files of the same folder share one entry
  // and the tsconfig search runs once for them.
  auto cached = context.tsconfig_cache.find(folder);
  if (cached == context.tsconfig_cache.end())
    cached = context.tsconfig_cache.emplace(folder, tsconfig_paths_for(context.root, folder)).first;
  std::vector<std::string> targets = match_tsconfig_alias(cached->second, specifier);
  // A specifier that matches an alias pattern is settled in this block. Its targets are tried in
  // order, and when none leads to a scanned file the import is noted without being looked up among
  // the packages.
  if (!targets.empty()) {
    for (const std::string& target : targets) {
      std::optional<std::string> normalised = normalize_relative_path(target);
      // A target that cannot be normalised to a path under the root is passed over, and the next
      // one gets its turn.
      if (!normalised) continue;
      if (std::optional<std::string> file = scannable_module_file(context, *normalised))
        return Resolved{std::move(*file)};
    }
    if (quiet) return Skipped{};
    return note(kNeither, specifier);
  }
  if (quiet || context.declared_packages.contains(npm_package_of_specifier(specifier)))
    return Skipped{};
  // An undeclared name is worth a note if it looks like an alias, or if some package lists
  // dependencies it could have been among. When no package lists any, its absence proves nothing
  // and the import is skipped.
  if (starts_with_alias_sigil(specifier) || specifier.starts_with("@/") ||
      context.dependencies_declared) {
    return note(kNeither, specifier);
  }
  return Skipped{};
}

ImportResolution resolve_python(ImportContext& context, std::string_view importer,
                                std::string_view specifier, bool quiet) {
  std::vector<std::string> candidates =
      python_module_file_candidates(importer, specifier, context.python_roots);
  if (std::optional<Resolved> found = first_scannable(context, candidates)) return *found;
  if (quiet) return Skipped{};
  if (std::optional<std::string> file = find_unscanned_candidate(context, candidates))
    return import_not_followed_note(specifier, *file);
  // An absolute import that finds no file is taken to come from outside the repository and passes
  // silently. One with a leading dot has to lie inside it, so the search for a reason continues.
  if (!specifier.starts_with('.')) return Skipped{};
  for (const std::string& candidate : candidates) {
    // Handles a package folder without an `__init__.py`: the folder may exist even though neither
    // candidate file does.
    if (!candidate.ends_with("__init__.py")) continue;
    // The 11 characters are those of `__init__.py`, so `pkg/sub/__init__.py` becomes `pkg/sub/`,
    // and the loop then drops the slash.
    std::string package = candidate.substr(0, candidate.size() - 11);
    while (package.ends_with('/'))
      package.pop_back();
    if (!folder_exists(context.root / package)) continue;
    // The check does not test the last segment, so a dummy `/x` is added to have the package
    // folder itself tested.
    if (has_ignored_component(context.root, context.language, package + "/x"))
      return import_not_followed_note(specifier, package);
    return Skipped{};
  }
  return note(kNoPythonFile, specifier);
}

}  // namespace

ImportContext import_context_of(const std::filesystem::path& root, Language language,
                                const std::vector<std::string>& python_roots,
                                const std::vector<model::SourcePackage>& packages) {
  ImportContext context;
  context.root = root;
  context.language = language;
  context.python_roots = python_roots;
  for (const model::SourcePackage& package : packages) {
    // A package's own name counts as declared, so packages of the repository may import one
    // another without a note. `workspace_packages` keeps those names apart from the dependencies
    // for `import_reaches_repository`.
    context.declared_packages.insert(package.name);
    context.workspace_packages.insert(package.name);
    context.declared_packages.insert(package.dependencies.begin(), package.dependencies.end());
    context.declared_packages.insert(package.dev_dependencies.begin(),
                                     package.dev_dependencies.end());
    // One package with one dependency of either sort is enough. From then on `resolve_ts` reports
    // undeclared names instead of skipping them.
    if (!package.dependencies.empty() || !package.dev_dependencies.empty())
      context.dependencies_declared = true;
  }
  return context;
}

std::vector<std::string> js_module_file_candidates(std::string_view path) {
  // Matches the eight extensions of `kCandidateExtensions`, at the end of the path only; `x` may
  // follow `ts` or `js` but not the `m` and `c` forms.
  static const Regex kExtension(R"(\.(?:[cm]?[jt]s|[jt]sx)$)");
  std::optional<RegexMatch> extension = kExtension.find(path);
  std::string stripped(extension ? path.substr(0, extension->start) : path);
  std::vector<std::string> candidates{std::string(path)};
  // One for the path as written, plus two bases times eight extensions times two forms, the file
  // and the folder's index file: 1 + 32 = 33.
  candidates.reserve(33);
  // When the path has no such extension both bases are equal and the second round repeats the
  // first. A search for the first match is not changed by the repeats.
  for (std::string_view base : {path, std::string_view(stripped)}) {
    for (std::string_view extension : kCandidateExtensions) {
      candidates.push_back(std::string(base).append(".").append(extension));
      assign_index_file(candidates.emplace_back(), base, extension);
    }
  }
  return candidates;
}

std::vector<std::string> js_relative_import_candidates(std::string_view importer,
                                                       std::string_view specifier) {
  std::optional<std::string> path = relative_module_path(importer, specifier);
  if (!path) return {};
  return js_module_file_candidates(*path);
}

bool is_scannable_source_file(const std::filesystem::path& root, Language language,
                              std::string_view path) {
  // Runs without a context, so the folder check is made anew on each call; `scannable` gives the
  // same answer through the cache.
  if (has_ignored_component(root, language, path)) return false;
  return scanned_name(language, file_name_of(path)) && file_exists(root / path);
}

std::optional<std::string> scannable_module_file(ImportContext& context, std::string_view path) {
  // Keyed by the normalised module path, so different specifiers that name the same module share
  // an entry. A search that found nothing is stored too and is not repeated.
  auto found = context.module_files.find(path);
  if (found == context.module_files.end())
    found =
        context.module_files.emplace(std::string(path), first_scannable_module_file(context, path))
            .first;
  return found->second;
}

NotFollowed import_not_followed_note(std::string_view specifier, std::string_view file) {
  return NotFollowed{fmt::format(fmt::runtime(kLoadsUnscanned), specifier, file)};
}

std::optional<std::string> find_unscanned_candidate(const ImportContext& context,
                                                    const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    std::string_view name = file_name_of(candidate);
    std::string_view extension = extension_of(name);
    bool counts = false;
    if (context.language == Language::Python) {
      // A `.py` file that exists passes the name test, so for Python this finds only files that
      // lie in a skipped folder.
      counts = extension == "py";
    } else if (context.language == Language::Ts) {
      counts =
          listed(kUnscannedTsExtensions, extension) && name.find(".d.") == std::string_view::npos;
    }
    // The disk is asked last, and a candidate the scans do read is passed over, so the file
    // returned exists but is left unread by them.
    if (!counts || is_scannable_source_file(context.root, context.language, candidate)) continue;
    if (file_exists(context.root / candidate)) return candidate;
  }
  return std::nullopt;
}

bool starts_with_alias_sigil(std::string_view specifier) {
  // `@/` is not covered here, and `resolve_ts` tests for it separately.
  return specifier.starts_with('~') || specifier.starts_with('#');
}

std::vector<std::string> python_module_file_candidates(std::string_view importer,
                                                       std::string_view name,
                                                       const std::vector<std::string>& roots) {
  // Joins two parts without a stray slash when either is empty, which happens for a root written
  // as the empty string and for an import made of dots alone.
  auto under = [](std::string_view base, std::string_view rest) {
    if (base.empty()) return std::string(rest);
    if (rest.empty()) return std::string(base);
    return fmt::format("{}/{}", base, rest);
  };
  std::vector<std::string> candidates;
  // Adds the module file and then the package file: `pkg.mod` under `src` gives `src/pkg/mod.py`
  // and `src/pkg/mod/__init__.py`. An empty module leaves just the `__init__.py` of the base.
  auto add = [&](std::string_view base, std::string_view module) {
    std::string path(module);
    std::replace(path.begin(), path.end(), '.', '/');
    if (!path.empty()) candidates.push_back(under(base, path) + ".py");
    candidates.push_back(under(under(base, path), "__init__.py"));
  };
  if (name.starts_with('.')) {
    std::size_t dots = name.find_first_not_of('.');
    if (dots == std::string_view::npos) dots = name.size();
    std::string folder = folder_of(importer);
    // One dot means the importer's own folder, and each further dot goes up one level. For `..d`
    // in `a/b/c.py` there are two dots, so `a/b` becomes `a` and the candidates are `a/d.py` and
    // `a/d/__init__.py`.
    for (std::size_t up = 1; up < dots; ++up) {
      // Going up from the root would leave the repository, so the import has no candidates at all.
      if (folder.empty()) return {};
      folder = folder_of(folder);
    }
    add(folder, name.substr(dots));
  } else {
    // The order of the roots decides which file wins when a module exists under several. With no
    // roots an absolute import has no candidates.
    for (const std::string& root : roots)
      add(root, name);
  }
  return candidates;
}

bool python_top_package_present(const ImportContext& context, std::string_view folder,
                                std::string_view top) {
  std::vector<std::string> bases = context.python_roots;
  // The importer's own folder is tried after the roots, so a package beside the importing file is
  // found even when that folder is not a root.
  bases.emplace_back(folder);
  for (const std::string& base : bases) {
    std::string candidate = base.empty() ? std::string(top) : fmt::format("{}/{}", base, top);
    // As in `resolve_python`, the added `/x` makes the check cover the candidate folder itself.
    if (!has_ignored_component(context.root, context.language, candidate + "/x") &&
        folder_exists(context.root / candidate)) {
      return true;
    }
  }
  return false;
}

ImportResolution resolve_import(ImportContext& context, std::string_view importer,
                                std::string_view specifier, bool quiet) {
  switch (context.language) {
    case Language::Ts:
      return resolve_ts(context, importer, specifier, quiet);
    case Language::Python:
      return resolve_python(context, importer, specifier, quiet);
    // For any other language no import is followed and no note is given.
    default:
      return Skipped{};
  }
}

bool import_reaches_repository(ImportContext& context, std::string_view importer,
                               std::string_view specifier, const std::vector<std::string>& names) {
  // When `names` is given it replaces the specifier, which is then not tried itself, except
  // against the workspace packages for TS.
  std::vector<std::string> tried =
      names.empty() ? std::vector<std::string>{std::string(specifier)} : names;
  if (context.language == Language::Ts) {
    if (context.workspace_packages.contains(specifier)) return true;
    for (const std::string& name : tried) {
      // Only `Resolved` counts as reaching the repository; a note and a skip are both taken as no.
      if (std::holds_alternative<Resolved>(resolve_import(context, importer, name, false)))
        return true;
    }
    return false;
  }
  if (context.language != Language::Python) return false;
  std::string folder = folder_of(importer);
  for (const std::string& name : tried) {
    if (std::holds_alternative<Resolved>(resolve_import(context, importer, name, false)))
      return true;
    // `pkg.mod.f` gives `pkg`, and a name without a dot is used whole. A relative name begins with
    // a dot, so its top is empty and the folder test is left out.
    std::string_view top = std::string_view(name).substr(0, name.find('.'));
    // A folder for the top package is enough, even if the module inside it did not resolve to a
    // scanned file.
    if (!top.empty() && python_top_package_present(context, folder, top)) return true;
  }
  return false;
}

}  // namespace zelvane::ts
