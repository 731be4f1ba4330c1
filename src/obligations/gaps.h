// The places the obligations scan knows it does not cover: UI files, package entry points that
// no read source backs, files of other languages, sources hidden in skipped folders, links,
// Cython files and importable test folders.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/language.h"
#include "model/sources.h"
#include "obligations/scan_gap.h"
#include "obligations/sources.h"

namespace zelvane::obligations {

using PathSet = std::unordered_set<std::string>;

/// Every gap of the scan of the canonical `root`, section by section; never fails.
/// `listed_sources` are the listing's module sources, `queued` every path the scan queued.
std::vector<ScanGap> list_gaps(const std::filesystem::path& root, Language language,
                               const model::ProjectSources& listing, const PathSet& listed_sources,
                               const PathSet& queued);

/// The same with the obligations walk of `root` done already (`list_scan_sources`).
std::vector<ScanGap> list_gaps(const std::filesystem::path& root, Language language,
                               const model::ProjectSources& listing, const PathSet& listed_sources,
                               const PathSet& queued, const ScanSources& sources);

/// Every family, for a gap that leaves them all open.
std::vector<Family> all_families();

/// `path:1`: the site of a gap that is a whole file.
std::string site_of(std::string_view path);

/// The text after the last "." of the file name of `path`; "" when it has none.
std::string_view extension_of(std::string_view path);

/// The folder `path` lies in; "" for a path at the root.
std::string parent_text(std::string_view path);

/// Whether `path` is `folder` or lies inside it; every path lies inside "".
bool under_folder(std::string_view path, std::string_view folder);

/// The first three paths joined with ", ", and ", and {} more" when there are more.
std::string examples_summary(std::span<const std::string> paths);

}  // namespace zelvane::obligations
