/*
 * Collects the places a scan leaves unread, as gaps that each name the families left open, a site
 * and a reason. `list_gaps` runs its sections in a fixed order and appends to one list, so gaps
 * come out grouped by kind; two sections are left to the language's row. The walk of the root
 * supplies the files and links, while the listing and the two path sets tell what was already
 * read. The skipped folder of each file is worked out once before the sections that need it. The
 * small path helpers work on text with `/` and do not touch the disk.
 */
#include "obligations/gaps.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "obligations/obligations_row.h"
#include "obligations/sources.h"

namespace zelvane::obligations {
namespace fs = std::filesystem;
namespace {

const std::vector<Family> kAllFamilies = all_families();

// A file without an extension belongs to no language, hence the early return.
bool has_language_extension(Language language, std::string_view ext) {
  if (ext.empty()) return false;
  std::span<const std::string_view> exts = extensions(language);
  return std::ranges::find(exts, ext) != exts.end();
}

}  // namespace

std::string_view extension_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  // Cut down to the file name first, so that a dot in a folder is not taken: `a.b/c` has no
  // extension, and `x/y.d.ts` gives `ts`. The result is a view into `path` and must not outlive
  // it.
  std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = segment.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : segment.substr(dot + 1);
}

std::string parent_text(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string site_of(std::string_view path) {
  return fmt::format("{}:1", path);
}

// The `/` after the folder is checked so that `src` holds `src/a.ts` but not `src2/a.ts`. The size
// is tested before that character is read.
bool under_folder(std::string_view path, std::string_view folder) {
  return folder.empty() || path == folder ||
         (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

std::vector<Family> all_families() {
  return {kFamilies.begin(), kFamilies.end()};
}

// Five paths give the first three and "and 2 more"; three or fewer are listed whole, and an empty
// list gives an empty text.
std::string examples_summary(std::span<const std::string> paths) {
  std::vector<std::string> first(paths.begin(),
                                 paths.begin() + std::min<std::size_t>(3, paths.size()));
  std::string joined = fmt::format("{}", fmt::join(first, ", "));
  if (paths.size() > 3) return fmt::format("{}, and {} more", joined, paths.size() - 3);
  return joined;
}

std::vector<ScanGap> list_gaps(const fs::path& root, Language language,
                               const model::ProjectSources& listing, const PathSet& listed_sources,
                               const PathSet& queued) {
  return list_gaps(root, language, listing, listed_sources, queued,
                   list_scan_sources(root, language));
}

std::vector<ScanGap> list_gaps(const fs::path& root, Language language,
                               const model::ProjectSources& listing, const PathSet& listed_sources,
                               const PathSet& queued, const ScanSources& sources) {
  std::vector<ScanGap> gaps;

  // 1. UI files.
  std::vector<std::string> ui;
  // One gap stands for the whole group, sited at its first file; the linked, UI and Cython
  // sections share this form, and an empty group adds nothing.
  for (const model::SourceFile& file : listing.files)
    if (file.kind == model::FileKind::Ui) ui.push_back(file.path);
  if (!ui.empty())
    gaps.push_back({kAllFamilies, site_of(ui.front()),
                    fmt::format("{} UI file(s) are not read and may export, read the environment "
                                "or throw ({})",
                                ui.size(), examples_summary(ui))});

  // 2. Package entry points.
  const ObligationsRow& row = obligations_row(language);
  const GapInputs in{.root = root,
                     .listing = listing,
                     .listed_sources = listed_sources,
                     .queued = queued,
                     .sources = sources};
  row.entry_point_gaps(in, gaps);

  // The skipped ancestor of a file depends on its folder alone, which most files share.
  std::vector<std::optional<std::string>> skipped;
  skipped.reserve(sources.files.size());
  // The keys are views into the strings of `sources.files`, which is const here and outlives the
  // map.
  std::unordered_map<std::string_view, std::optional<std::string>> skipped_in_folder;
  for (const std::string& file : sources.files) {
    std::string_view path = file;
    std::size_t slash = path.rfind('/');
    std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    auto [found, fresh] = skipped_in_folder.try_emplace(folder);
    // `fresh` decides, not the value: a folder without a skipped ancestor is remembered as nullopt
    // and is not looked up again for its next file.
    if (fresh) found->second = skipped_ancestor_dir(root, language, file);
    // Keeps `skipped` parallel to `sources.files`: the later sections read both with the same
    // index.
    skipped.push_back(found->second);
  }

  // 3. Files of other languages.
  std::map<std::string, std::vector<std::string>> others;
  for (std::size_t i = 0; i < sources.files.size(); ++i) {
    // Files under a skipped folder are left out here; those in the scanned language are taken up
    // by section 4.
    if (skipped[i]) continue;
    std::string_view ext = extension_of(sources.files[i]);
    for (Language other : kLanguages) {
      if (other == language || !has_language_extension(other, ext)) continue;
      others[std::string(display_name(other))].push_back(sources.files[i]);
      // Stops at the first language that has the extension, so a file is counted under one name
      // only.
      break;
    }
  }
  // The map is sorted by display name, which keeps the order of the gaps the same from run to run.
  for (const auto& [name, files] : others)
    gaps.push_back({kAllFamilies, site_of(files.front()),
                    fmt::format("{} {} file(s) are not read by the {} scan ({})", files.size(),
                                name, display_name(language), examples_summary(files))});

  // 4. Skipped folders inside source folders.
  std::map<std::string, std::vector<std::string>> hidden;
  for (std::size_t i = 0; i < sources.files.size(); ++i) {
    const std::string& file = sources.files[i];
    // Only files this scan could have read count as hidden, and `.d.ts` files are passed over.
    if (!skipped[i] || file.ends_with(".d.ts") ||
        !has_language_extension(language, extension_of(file)))
      continue;
    hidden[*skipped[i]].push_back(file);
  }
  for (const auto& [folder, files] : hidden) {
    std::size_t slash = folder.rfind('/');
    // A skipped folder directly under the root has no parent folder to compare with sources, so it
    // makes no gap.
    if (slash == std::string::npos) continue;
    std::string parent = folder.substr(0, slash);
    std::string name = folder.substr(slash + 1);
    // For `src/build` the parent is `src` and the name `build`. It counts as a source folder when
    // a listed source lies directly in `src`, or else when `src` is within a package's source
    // directory.
    bool source_folder = std::ranges::any_of(
        listed_sources, [&](const std::string& s) { return parent_text(s) == parent; });
    if (!source_folder)
      source_folder = std::ranges::any_of(listing.packages, [&](const model::SourcePackage& p) {
        // An empty `src_dir` must be ruled out first, because `under_folder` answers true for an
        // empty folder and would let any parent pass.
        return !p.src_dir.empty() && under_folder(parent, p.src_dir);
      });
    if (source_folder)
      gaps.push_back({kAllFamilies, site_of(files.front()),
                      fmt::format("`{}` is skipped by name but sits inside the source directory "
                                  "`{}` and holds {} file(s) ({})",
                                  name, parent, files.size(), examples_summary(files))});
  }

  // 5. Links to folders beside read sources.
  std::vector<std::string> linked_dirs;
  // A link matters only where its folder also holds listed sources; others are dropped without a
  // gap.
  for (const std::string& link : sources.linked_dirs)
    if (parent_folder_holds_any(link, listed_sources)) linked_dirs.push_back(link);
  if (!linked_dirs.empty())
    gaps.push_back({kAllFamilies, site_of(linked_dirs.front()),
                    fmt::format("{} symlinked director(y/ies) are not followed ({})",
                                linked_dirs.size(), examples_summary(linked_dirs))});

  // 6. Links to source files that were not read.
  std::vector<std::string> linked_files;
  for (const std::string& link : sources.linked_files) {
    // A link that was queued has been taken up by the scan, and one under a skipped folder is left
    // out like the files there.
    if (queued.contains(link) || skipped_ancestor_dir(root, language, link)) continue;
    std::string_view ext = extension_of(link);
    // The scanned language counts as well here, unlike in section 3: a link to one of its own
    // files is also a gap when it was not queued.
    if (std::ranges::any_of(kLanguages, [&](Language l) { return has_language_extension(l, ext); }))
      linked_files.push_back(link);
  }
  if (!linked_files.empty())
    gaps.push_back({kAllFamilies, site_of(linked_files.front()),
                    fmt::format("{} symlinked file(s) are not read ({})", linked_files.size(),
                                examples_summary(linked_files))});

  // 7. Cython files.
  std::vector<std::string> cython;
  for (std::size_t i = 0; i < sources.files.size(); ++i)
    if (!skipped[i] && is_pyx_file(sources.files[i], root, language))
      cython.push_back(sources.files[i]);
  if (!cython.empty())
    gaps.push_back({kAllFamilies, site_of(cython.front()),
                    fmt::format("{} .pyx file(s) are not read ({})", cython.size(),
                                examples_summary(cython))});

  // 8. Test folders that other code can import.
  row.importable_test_gaps(in, gaps);
  return gaps;
}

}  // namespace zelvane::obligations
