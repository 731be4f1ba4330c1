/*
 * Groups the test files by their outermost `test` or `testing` folder, then reports each group
 * that can be imported, has files the scan did not queue and does not look like a real test suite.
 * The groups sit in an ordered map, so the gaps come out sorted by folder.
 */
#include "languages/python/obligations/test_folder_gaps.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

namespace zelvane::obligations::python {

void importable_test_folder_gaps(const GapInputs& in, std::vector<ScanGap>& gaps) {
  const model::ProjectSources& listing = in.listing;
  const ScanSources& sources = in.sources;
  const PathSet& queued = in.queued;
  std::set<std::string> all_sources;
  for (const model::SourceFile& file : listing.files)
    all_sources.insert(file.path);
  std::map<std::string, std::vector<std::string>> test_groups;
  for (const model::SourceFile& file : listing.files) {
    if (file.kind != model::FileKind::Test) continue;
    std::size_t start = 0;
    // Only segments followed by a slash are looked at, so a file's own name never matches.
    // `a/test/b/testing/c.py` is filed under `a/test`, because the search stops at the first
    // match.
    for (std::size_t slash = file.path.find('/'); slash != std::string::npos;
         start = slash + 1, slash = file.path.find('/', start)) {
      std::string_view segment = std::string_view(file.path).substr(start, slash - start);
      if (segment == "test" || segment == "testing") {
        test_groups[file.path.substr(0, slash)].push_back(file.path);
        break;
      }
    }
  }
  for (const auto& [folder, files] : test_groups) {
    std::string init = folder + "/__init__.py";
    std::string parent = parent_text(folder);
    // The folder has to be a package itself, and its parent must either lie in a package's source
    // folder or be a package too.
    if (!all_sources.contains(init)) continue;
    bool in_source_dir = std::ranges::any_of(listing.packages, [&](const model::SourcePackage& p) {
      return !p.src_dir.empty() && under_folder(parent, p.src_dir);
    });
    if (!in_source_dir && !all_sources.contains(fmt::format("{}/__init__.py", parent))) continue;
    // One pytest-style file name anywhere below the folder, such as `test_x.py`, `x_test.py` or
    // `conftest.py`, marks it as a suite and suppresses the gap.
    bool suite = std::ranges::any_of(sources.files, [&](const std::string& f) {
      if (!f.starts_with(folder + "/")) return false;
      std::string_view name = std::string_view(f).substr(f.rfind('/') + 1);
      return (name.starts_with("test_") && name.ends_with(".py")) || name.ends_with("_test.py") ||
             name == "conftest.py";
    });
    std::size_t unread =
        std::ranges::count_if(files, [&](const std::string& f) { return !queued.contains(f); });
    if (unread > 0 && !suite)
      gaps.push_back({{Family::Export, Family::Env, Family::ErrorPath},
                      init + ":1",
                      fmt::format("{} is importable but classified as tests; {} files are not "
                                  "read",
                                  folder, unread)});
  }
}

}  // namespace zelvane::obligations::python
