// The npm packages of a Node CLI's front door: one main package that depends on the original at
// the exact version that was recorded and installs the front door's commands, and one package
// per platform carrying the front door binary; plus the checks that the pin matches the
// recording and that the binary built here is fresh and answers the recorded cases.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "case_files/front_door_state.h"
#include "cli/commands.h"
#include "packaging/cli_scripts.h"
#include "packaging/package_output.h"

namespace zelvane::packaging {

/// The words of `const RUN` in `<front door>/src/original.rs`. Throws "reading {}", "no `const
/// RUN` in {}" or "reading `const RUN` in {}" over the parser's error.
std::vector<std::string> read_front_door_run(const std::filesystem::path& front_door);

/// The npm package and the file inside it that `run` starts with node. Throws when `run` is not
/// `node node_modules/<package>/<file>`.
std::pair<std::string, std::string> original_of_run(const std::vector<std::string>& run);

/// `ZELVANE_REPO` when set, else `<front door>/../..`.
std::filesystem::path front_door_repo_root(const std::filesystem::path& front_door);

/// The pin, and the license of the installed original when it is the pinned version.
struct PinnedOriginal {
  OriginalPin pin;
  std::optional<std::string> license;
};

/// Pins the installed original, or the `<package>@<version>` given with --original.
PinnedOriginal pin_original(const std::filesystem::path& root, const std::string& package,
                            const std::string& file, const std::optional<std::string>& given);

/// Checks the pin against the version the app cases were recorded against; a recording that
/// stored none gives a note.
void check_recorded_original(const std::filesystem::path& root, const OriginalPin& pin,
                             std::vector<std::string>& notes);

/// The crate folders of the front door and its wired units whose sources are newer than
/// `binary`, in the order visited.
std::vector<std::string> stale_front_door_crates(const std::filesystem::path& front_door,
                                                 const std::vector<app_record::WiredUnit>& units,
                                                 const std::filesystem::path& binary);

/// Replays the recorded app cases against `binary` and writes the replay report; the note, or an
/// error when a case fails.
std::string verify_cli_binary(const std::filesystem::path& root,
                              const std::filesystem::path& binary);

/// Plans the packages of the front door in `front_door` (absolute) and, unless a dry run, writes
/// them.
Outcome lay_out_cli_npm_packages(const std::filesystem::path& front_door,
                                 const cli::Package& options);

}  // namespace zelvane::packaging
