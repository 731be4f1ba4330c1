// `zelvane disable`: removes exactly the block `enable` wrote into each of the original's files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "model/exported_fn.h"
#include "model/language.h"
#include "model/manifest.h"
#include "switching/dispatch.h"
#include "switching/switched.h"

namespace zelvane::switching {

/// Whether a Python block's name list holds `name` in double quotes.
bool python_block_switches(const std::optional<std::string_view>& python_names,
                           std::string_view name);

/// Whether a TS/JS block assigns "{name} = {loader}.{name}" with no identifier character on
/// either side.
bool ts_block_switches(std::string_view block, std::string_view loader, std::string_view name);

/// The exports of `file` that `block` (a block of the unit in that file) rebinds, in manifest
/// order.
std::vector<std::string> functions_switched_by_block(const model::Manifest& manifest,
                                                     const std::string& file,
                                                     std::string_view block);

/// Refuses, with the lines that differ, when a source file of the unit of `crate_dir` holds a
/// block of the unit whose lines are not those `enable` writes: removing or replacing it would
/// lose what was added. Unreadable files and files without a block are passed over.
void refuse_edited_unit_blocks(const std::filesystem::path& crate_dir);

/// Switches the unit of `crate_dir` off: removes its block from every source file that holds one
/// and reports the files and the functions those blocks had switched on. Unreadable files are
/// passed over. Throws "resolving {} (run `zelvane bridge` first)", the manifest's errors and
/// those of writing the files. A block whose lines are not those `enable` wrote is refused with
/// the lines that differ, unless `force`; a damaged or repeated block is always refused.
Switched disable_unit(const std::filesystem::path& crate_dir, bool force);

/// The `disable` command's arm: switches off, logs the switch, prints the report; returns 0.
int disable_command(const cli::Disable& command);

}  // namespace zelvane::switching
