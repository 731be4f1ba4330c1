// The PyO3 package: a source tree that maturin builds into a wheel whose import name is the
// original module's, so callers keep their `import`.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/manifest.h"
#include "packaging/package_output.h"

namespace zelvane::packaging {

/// The dotted import name of the unit: the parts after the deepest run of package folders when
/// the module exists, else its path parts without a leading "src" or "lib".
std::string python_import_name(const model::Manifest& manifest);

/// The relative paths of every entry below `folder` that is not a folder (a link counts as a
/// file), sorted by path. Throws "reading {folder}" over a listing failure.
std::vector<std::filesystem::path> list_files_under(const std::filesystem::path& folder);

/// A relative path's components joined with "/".
std::string slash_path(const std::filesystem::path& relative);

/// Appends the PyO3 package's files to `plan`.
void lay_out_pyo3_package(const std::filesystem::path& crate_dir, const model::Manifest& manifest,
                          std::string_view name, std::string_view version,
                          std::string_view import_name, const std::filesystem::path& out,
                          std::vector<PackageFile>& plan);

}  // namespace zelvane::packaging
