/*
 * Collects the original unit's files and counts the escape-hatch comments of the port for the
 * gate's source checks. Both functions treat missing or unreadable input as empty instead of
 * reporting an error.
 */
#include "gate/source_sets.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "base/path_text.h"
#include "gate/source_scan.h"
#include "harness/driver_row.h"
#include "model/language.h"
#include "paths/file_io.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::gate {

namespace fs = std::filesystem;

std::vector<fs::path> original_unit_files(const model::Manifest& manifest) {
  const fs::path unit_path = model::unit_path(manifest);
  std::vector<fs::path> files;
  std::error_code error;
  // A unit that is a single file is taken whatever its extension; the language filter applies to
  // the folder walk below. A path that is neither file nor folder leaves the list empty.
  if (fs::is_regular_file(unit_path, error)) {
    files.push_back(unit_path);
  } else if (fs::is_directory(unit_path, error)) {
    paths::WalkBuilder walk = paths::repo_walk_default(unit_path);
    // Left out by name, so these folders are skipped even where no ignore file lists them.
    walk.skip = paths::skip_folders_named({".git", "target", "node_modules"});
    for (fs::path& file : paths::walk_files(std::move(walk))) {
      if (has_extension_of(manifest.language, path_utf8(file.filename())))
        files.push_back(std::move(file));
    }
  }
  // The language's own row makes the final list and may add files, such as the local imports of a
  // TypeScript unit.
  return harness::driver_row(manifest.language).checked_sources(manifest, std::move(files));
}

MarkerTotals count_marker_comments(const fs::path& crate_dir) {
  MarkerTotals totals;
  for (const fs::path& file : drop_test_target_files(list_crate_rust_files(crate_dir), crate_dir)) {
    const std::optional<std::string> text = paths::read_utf8_file(file);
    if (!text) continue;
    const ScannedSource scan = scan_port_markers(*text, true);
    totals.recorded_literal += scan.recorded_literal_lines.size();
    totals.infallible += scan.infallible_lines.size();
  }
  return totals;
}

}  // namespace zelvane::gate
