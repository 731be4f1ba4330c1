// The GitHub Actions workflows written beside a package: they build the native part on one
// runner per platform and upload the results as artifacts; nothing is published.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "packaging/package_output.h"

namespace zelvane::packaging {

/// The package name without leading "@", every other character that is not an ASCII letter or
/// digit made "-": "@scope/my.pkg" gives "scope-my-pkg".
std::string workflow_stem(std::string_view name);

/// Where a workflow runs: the output folder relative to the nearest folder at or above it that
/// holds `.git` ("/"-separated, "." for the root itself), and that root; "." and no root when
/// there is none.
struct WorkingFolder {
  std::string relative;
  std::optional<std::filesystem::path> root;
};
WorkingFolder find_working_folder(const std::filesystem::path& out);

/// A workflow file and the note that says where it must go.
struct Workflow {
  PackageFile file;
  std::string note;
};

/// The wheels workflow of a PyO3 package: abi3 wheels per platform, an import check where the
/// runner can load the wheel, and an sdist.
Workflow wheels_workflow(std::string_view name, std::string_view version,
                         std::string_view import_name, const std::filesystem::path& out);

/// The npm workflow of a napi package: the binary built and load-checked per platform, then every
/// package packed. Throws "relating the crate to --out" when the crate folder cannot be named
/// from the output folder.
Workflow napi_npm_workflow(std::string_view name, std::string_view version,
                           std::string_view crate_name, const std::filesystem::path& crate_dir,
                           const std::filesystem::path& out);

/// The npm workflow of a CLI front door: the binary built per platform, then every package
/// packed. Throws "relating the front door to --out" when the front door cannot be named from
/// the output folder.
Workflow cli_npm_workflow(std::string_view name, std::string_view version, std::string_view binary,
                          const std::filesystem::path& front_door,
                          const std::filesystem::path& out);

/// `target` relative to `base`, "/"-separated: ".." per base component left after the common
/// start, then the rest of the target; "." when nothing remains; none when they share no start.
std::optional<std::string> relative_path_between(const std::filesystem::path& target,
                                                 const std::filesystem::path& base);

}  // namespace zelvane::packaging
