/*
 * Settles which files and folders of a repository the obligations scan works with. One walk lists
 * and sorts the entries; the path filters then judge single root-relative paths, and the Python
 * roots are worked out from a file list that the caller passes in. The filters and the root search
 * share is_skipped_build_folder, so the row of the language decides for them alike. Nothing is
 * kept between calls.
 */
#include "obligations/sources.h"

#include <algorithm>
#include <system_error>

#include "base/text.h"
#include "json/read.h"
#include "obligations/obligations_row.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::obligations {
namespace fs = std::filesystem;
namespace {

// The obligations walk; ignore files count also outside a git work tree.
paths::WalkBuilder obligations_walk(const fs::path& root, bool skip_target) {
  paths::WalkBuilder builder = paths::walk_repo_files_for_obligations(root, skip_target);
  builder.require_git = false;
  return builder;
}

}  // namespace

bool is_skipped_build_folder(Language language, const fs::path& root, std::string_view folder) {
  return obligations_row(language).skips_folder(language, root, folder);
}

std::optional<std::string> skipped_ancestor_dir(const fs::path& root, Language language,
                                                std::string_view path) {
  // Prefixes are tried from the shortest on, so the outermost folder wins: "a/build/x.pyx" tests
  // "a", then "a/build". The file name itself is not tested, and a path without a slash has no
  // ancestor to reject.
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    std::string_view prefix = path.substr(0, slash);
    if (is_skipped_build_folder(language, root, prefix)) return std::string(prefix);
  }
  return std::nullopt;
}

namespace {

std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The text after the last "." of the file name; nothing when the name has none.
std::optional<std::string_view> extension_of_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

bool is_js_config_file(std::string_view path, const std::unordered_set<std::string>& leave_out,
                       const fs::path& root, Language language) {
  static constexpr std::string_view kExtensions[] = {"js",  "ts",  "mjs", "cjs",
                                                     "mts", "cts", "jsx", "tsx"};
  const std::string_view name = file_name_of(path);
  // Both dots count: "vite.config.ts" passes, "tsconfig.ts" does not.
  if (name.find(".config.") == std::string_view::npos) return false;
  const std::optional<std::string_view> extension = extension_of_name(name);
  if (!extension || std::ranges::find(kExtensions, *extension) == std::end(kExtensions))
    return false;
  // The suffix needs its own test because the extension of "vite.config.d.ts" is just "ts", which
  // the list above accepts.
  if (path.ends_with(".d.ts") || leave_out.contains(std::string(path))) return false;
  return !skipped_ancestor_dir(root, language, path);
}

bool is_pyx_file(std::string_view path, const fs::path& root, Language language) {
  // An empty optional is unequal to any text, so a file named just "pyx", without a dot, is turned
  // down.
  return extension_of_name(file_name_of(path)) == "pyx" &&
         !skipped_ancestor_dir(root, language, path);
}

bool parent_folder_holds_any(std::string_view path,
                             const std::unordered_set<std::string>& members) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return !members.empty();
  // The slash stays in the prefix so that "pk/link" looks for "pk/" and does not match
  // "pkg/mod.py".
  const std::string_view prefix = path.substr(0, slash + 1);
  return std::ranges::any_of(members,
                             [&](const std::string& member) { return member.starts_with(prefix); });
}

ScanSources list_scan_sources(const fs::path& root, Language language) {
  ScanSources sources;
  paths::Walker walker(obligations_walk(root, obligations_row(language).walk_skips_target));
  while (std::optional<paths::WalkItem> item = walker.next()) {
    // The error is tested before the entry is used; depth 0 is the root itself, which is no entry
    // of its own lists.
    if (item->error || item->entry.depth == 0) continue;
    const paths::WalkEntry& entry = item->entry;
    switch (entry.type) {
      case paths::EntryType::Folder:
        break;
      case paths::EntryType::Link: {
        std::error_code ec;
        // fs::status follows the link, so the target decides the list. A link to a missing target,
        // or to something that is neither folder nor regular file, lands in no list.
        fs::file_status status = fs::status(entry.path, ec);
        if (ec) break;
        if (fs::is_directory(status))
          sources.linked_dirs.push_back(entry.relative);
        else if (fs::is_regular_file(status))
          sources.linked_files.push_back(entry.relative);
        break;
      }
      case paths::EntryType::File:
      case paths::EntryType::Other:
        sources.files.push_back(entry.relative);
        break;
    }
  }
  std::ranges::sort(sources.files);
  std::ranges::sort(sources.linked_dirs);
  std::ranges::sort(sources.linked_files);
  return sources;
}

std::set<std::string> python_source_roots(const fs::path& root, Language language,
                                          const std::vector<std::string>& files) {
  // The leading slash means that an "__init__.py" directly in the repository root makes no
  // package; "src/app/__init__.py" gives "src/app".
  constexpr std::string_view kInit = "/__init__.py";
  std::set<std::string> packages;
  for (const std::string& file : files)
    if (file.ends_with(kInit)) packages.insert(file.substr(0, file.size() - kInit.size()));
  std::set<std::string> roots;
  for (const std::string& folder : packages) {
    std::string init = folder + std::string(kInit);
    bool skipped = paths::path_has_ignored_component(init, [&](std::string_view prefix) {
      return is_skipped_build_folder(language, root, prefix);
    });
    if (skipped) continue;
    std::string parent = parent_text(folder);
    // Only the topmost package of a chain adds a root: with "src/app" and "src/app/util", the
    // second is passed over since its parent is a package, and the first adds "src". An empty
    // parent stands for the repository root and is added as "".
    if (!parent.empty() && packages.contains(parent)) continue;
    roots.insert(parent);
  }
  return roots;
}

bool package_json_declares_bin(const fs::path& root, const model::ProjectSources& listing) {
  for (const model::SourcePackage& package : listing.packages) {
    std::string manifest = package.dir.empty() ? "package.json" : package.dir + "/package.json";
    // This check comes before the read, so a manifest that it rejects is not opened.
    if (!paths::stays_inside_repo(root, manifest)) continue;
    std::optional<std::string> bytes = paths::try_read_file(root / manifest);
    if (!bytes) continue;
    try {
      json::Value value = json::parse(*bytes);
      if (!value.is_object()) continue;
      const json::Value* bin = value.as_object().find("bin");
      // Any value but null counts, even an empty object, and the first hit ends the search.
      if (bin && !bin->is_null()) return true;
    } catch (const std::exception&) {
      // A manifest that does not parse only drops its own package; the next ones are still looked
      // at.
      continue;
    }
  }
  return false;
}

}  // namespace zelvane::obligations
