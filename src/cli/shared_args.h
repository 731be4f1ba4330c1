// Arguments and help texts that several commands of the definition share, kept in one place.
#pragma once

#include <string_view>

#include "cli/command.h"

namespace zelvane::cli {

inline constexpr std::string_view kJsonHelp = "Print the machine-readable report as JSON";
inline constexpr std::string_view kRepoHelp = "Repository root";
inline constexpr std::string_view kAllowLargeToleranceHelp =
    "Allow a --float-tolerance above 1e-6, which forgives differences that are not rounding";

/// `--json`, with the usual help or one of its own.
inline Arg json_flag(std::string_view help = kJsonHelp) {
  return {.id = "json", .kind = ValueKind::Flag, .help = help};
}

/// The optional positional `[REPO]`, "." by default.
inline Arg repo_positional(std::string_view help = kRepoHelp) {
  return {.id = "repo",
          .kind = ValueKind::Path,
          .positional = true,
          .default_value = ".",
          .help = help};
}

}  // namespace zelvane::cli
