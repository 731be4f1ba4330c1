// The texts that the npm package of a CLI front door carries besides its manifests: the Node
// launcher every command points at, the locator of the platform's binary and of the pinned
// original, the postinstall script that puts the binary in place of the launcher, and the READMEs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "case_files/front_door_state.h"

namespace zelvane::packaging {

/// The original npm package a front door falls back to, at the exact version the package pins.
struct OriginalPin {
  std::string package;
  std::string version;
  /// The script inside the package that the front door runs with node, "/"-separated.
  std::string file;
};

/// `text` as a double-quoted JavaScript string literal.
std::string js_string_literal(std::string_view text);

/// `bin/<binary>`: runs this platform's binary, else the pinned original with node.
std::string cli_launcher_text();

/// `lib/native.cjs`: where this platform's binary and the pinned original are.
std::string cli_native_loader_text(std::string_view name, std::string_view binary,
                                   const OriginalPin& pin);

/// `lib/install.cjs`: the postinstall script.
std::string cli_install_script_text(std::string_view binary);

/// The main package's README.md.
std::string cli_readme_text(std::string_view name, const OriginalPin& pin,
                            const std::vector<std::string>& commands,
                            const std::vector<app_record::WiredUnit>& units);

/// A per-platform package's README.md.
std::string cli_platform_readme_text(std::string_view platform_name, std::string_view target,
                                     std::string_view name);

}  // namespace zelvane::packaging
