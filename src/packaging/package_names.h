// The rules a package's version and name must pass before a registry would take them.
#pragma once

#include <string_view>

namespace zelvane::packaging {

/// MAJOR.MINOR.PATCH without leading zeros, with an optional pre-release after "-" and no
/// build metadata.
bool check_package_version(std::string_view version);

/// Throws Error "`{}` is not a valid npm package name (lowercase, URL-safe); pass --name".
void check_npm_package_name(std::string_view name);

/// Throws Error "invalid Python package name `{}`: use ASCII letters, digits, `-`, `_`, or `.`".
void check_python_package_name(std::string_view name);

}  // namespace zelvane::packaging
