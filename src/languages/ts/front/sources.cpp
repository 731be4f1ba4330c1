/*
 * Lists a repository in one walk that sorts what it meets into package manifests and source files,
 * and then reads the manifests in parallel. A file's kind follows from its path alone. The package
 * list is given a root entry if it lacks one and is sorted by folder before the owner index is
 * built over it, because each file stores its package as a position in that sorted list.
 */
#include "languages/ts/front/sources.h"

#include <algorithm>
#include <optional>

#include "base/error.h"
#include "base/parallel.h"
#include "base/parallel_sort.h"
#include "base/utf8.h"
#include "front_end/common/probe.h"
#include "languages/ts/front/deps.h"
#include "paths/canonical.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::ts {
namespace {

using model::FileKind;

constexpr std::string_view kSourceExtensions[] = {"ts",  "js",  "mts", "cts",   "mjs",   "cjs",
                                                  "tsx", "jsx", "vue", "astro", "svelte"};

// Whole segments are compared, so `src/testing/a.ts` holds no test segment while `src/tests/a.ts`
// does.
bool has_test_segment(std::string_view path) {
  for (;;) {
    std::size_t slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    if (segment == "e2e" || segment == "test" || segment == "tests" || segment == "__tests__")
      return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

// The kind of a listed file; none for a file the listing passes over.
std::optional<FileKind> file_kind(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  // Hidden files, type declarations and tool configurations such as `vite.config.ts` are left out
  // although their extensions are listed.
  if (dot == std::string_view::npos || name.starts_with('.') || name.ends_with(".d.ts") ||
      name.ends_with(".d.mts") || name.ends_with(".d.cts") ||
      name.find(".config.") != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view extension = name.substr(dot + 1);
  if (std::find(std::begin(kSourceExtensions), std::end(kSourceExtensions), extension) ==
      std::end(kSourceExtensions)) {
    return std::nullopt;
  }
  // The test check comes before the UI check, so `index.test.tsx` is a test and not a UI file.
  if (name.find(".test.") != std::string_view::npos ||
      name.find(".spec.") != std::string_view::npos || has_test_segment(path)) {
    return FileKind::Test;
  }
  if (extension == "tsx" || extension == "jsx" || extension == "vue" || extension == "astro" ||
      extension == "svelte") {
    return FileKind::Ui;
  }
  return FileKind::Source;
}

std::string root_package_name(const std::filesystem::path& root) {
  try {
    // The filesystem root has an empty last path part, hence the fallback name.
    std::string name = utf8_lossy(paths::canonical_path(root).filename().native());
    return name.empty() ? "root" : name;
  } catch (const Error&) {
    return "root";
  }
}

}  // namespace

PackageOwners::PackageOwners(const std::vector<model::SourcePackage>& packages) {
  by_dir_.reserve(packages.size());
  // The keys are views of the packages' own folder strings, so the vector must not change while
  // the index is in use. `try_emplace` keeps the first index when a folder repeats.
  for (std::size_t i = 0; i < packages.size(); ++i)
    by_dir_.try_emplace(packages[i].dir, i);
}

std::size_t PackageOwners::owner(std::string_view path) const {
  // The folders holding the path, deepest first, down to the root's "".
  std::string_view folder = path;
  for (;;) {
    // For `pkg/lib/deep/y.ts` the lookups are `pkg/lib/deep`, `pkg/lib`, `pkg` and then the empty
    // folder, stopping at the first hit.
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash);
    if (auto found = by_dir_.find(folder); found != by_dir_.end()) return found->second;
    if (folder.empty()) return 0;
  }
}

model::ProjectSources list_ts_sources(const std::filesystem::path& root) {
  paths::WalkBuilder builder = paths::walk_repo_files_for_typescript(root);
  builder.require_git = false;
  builder.threads = machine_threads();
  paths::Walker walker(std::move(builder));
  model::ProjectSources sources;
  std::vector<std::string> manifests;
  std::vector<model::SourceFile> files;
  while (std::optional<paths::WalkItem> item = walker.next()) {
    if (item->error) {
      // Depth 0 is the root itself: without it there is nothing to list, so the error ends the
      // listing. A deeper failure costs only its own folder.
      if (item->entry.depth == 0) throw std::move(*item->error);
      sources.unreadable_folders.push_back(
          {std::move(item->entry.relative), item->error->render()});
      continue;
    }
    if (item->entry.type != paths::EntryType::File) continue;
    const std::string& rel = item->entry.relative;
    if (rel == "package.json" || rel.ends_with("/package.json")) {
      manifests.push_back(rel);
    } else if (std::optional<FileKind> kind = file_kind(rel)) {
      files.push_back(model::SourceFile{.path = rel, .kind = *kind});
    }
  }
  // The manifests are read side by side and taken in the listing's order.
  std::vector<std::optional<model::SourcePackage>> read(manifests.size());
  // Each call writes only its own slot of `read`, so the calls need no lock and the order of
  // finishing does not matter.
  for_each_index(
      manifests.size(), {.threads = machine_threads(), .byte_budget = 0},
      [](std::size_t) { return 0; },
      [&](std::size_t i) {
        try {
          read[i] = read_package_deps(root, manifests[i]);
        } catch (const Error&) {
          // An unreadable package.json leaves its files to the enclosing package.
        }
      });
  for (std::optional<model::SourcePackage>& package : read)
    if (package) sources.packages.push_back(std::move(*package));
  // This also covers a root manifest that could not be read. The empty folder sorts before all
  // others, which puts the root package at index 0, the index `owner` falls back to.
  if (std::none_of(sources.packages.begin(), sources.packages.end(),
                   [](const model::SourcePackage& p) { return p.dir.empty(); })) {
    sources.packages.push_back(model::SourcePackage{
        .name = root_package_name(root), .src_dir = folder_exists(root / "src") ? "src" : ""});
  }
  std::stable_sort(
      sources.packages.begin(), sources.packages.end(),
      [](const model::SourcePackage& a, const model::SourcePackage& b) { return a.dir < b.dir; });
  stable_sort_side_by_side(
      files, [](const model::SourceFile& a, const model::SourceFile& b) { return a.path < b.path; },
      machine_threads());
  // The files come by path, so a file mostly follows one of its own folder, whose package it
  // shares.
  const PackageOwners owners(sources.packages);
  std::optional<std::string_view> folder;
  std::size_t owner = 0;
  for (model::SourceFile& file : files) {
    // The slash stays in the folder, and a file at the root gets an empty one, since `npos + 1` is
    // 0. `folder` starts without a value, so the first file is looked up even when its folder is
    // empty.
    const std::string_view own = std::string_view(file.path).substr(0, file.path.rfind('/') + 1);
    if (own != folder) {
      folder = own;
      owner = owners.owner(file.path);
    }
    file.package = owner;
  }
  sources.files = std::move(files);
  return sources;
}

}  // namespace zelvane::ts
