// `zelvane shadow`: writes a drop-in module in the original's language that runs the original
// and the Rust port side by side, reports every difference, and honours ZELVANE_MODE and the
// unit's kill switch.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "model/manifest.h"
#include "switching/shadow_steps.h"

namespace zelvane::switching {

/// The lines that tell how to wire a Go shadow package into the user's module: the exact
/// `go mod edit` command and the import to use.
std::string go_module_step_text(const GoModuleStep& step, const std::filesystem::path& crate);

/// Writes the shadow module of the unit in `crate_dir` to `out` or its default place; never over
/// an existing file. Throws "resolving {} (run `zelvane bridge` first)", "{} exists; remove it
/// first or pass --out", the refusals of languages without a shadow module, and write errors.
ShadowOutcome write_shadow_module(const std::filesystem::path& crate_dir,
                                  const std::optional<std::filesystem::path>& out);

/// The `shadow` command's arm: prints "Wrote {} ({})" and the hint line for the kind of module
/// written, and returns 0.
int shadow_command(const cli::Shadow& command);

}  // namespace zelvane::switching
