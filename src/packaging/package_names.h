// The rules a package's version and name must pass before a registry would take them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/manifest.h"

namespace zelvane::packaging {

/// MAJOR.MINOR.PATCH without leading zeros, with an optional pre-release after "-" and no
/// build metadata.
bool check_package_version(std::string_view version);

/// Throws Error "`{}` is not a valid npm package name (lowercase, URL-safe); pass --name".
void check_npm_package_name(std::string_view name);

/// Throws Error "invalid Python package name `{}`: use ASCII letters, digits, `-`, `_`, or `.`".
void check_python_package_name(std::string_view name);

/// The version the original package already carries: for Python units pyproject.toml,
/// setup.cfg's [metadata], then `__version__` in the package's `__init__.py`; for the others
/// the nearest package.json from the unit's folder up to the root. Never fails.
std::optional<std::string> original_package_version(const model::Manifest& manifest);

/// The crate's own `package.version`, else "0.1.0"; appends the note that says which was used.
std::string crate_version_fallback(const std::filesystem::path& crate_dir,
                                   std::vector<std::string>& notes);

}  // namespace zelvane::packaging
