// What a switch killed part way leaves behind, found and put right by the next command that
// looks: temporary files beside the unit's sources, and a switch written into the sources but
// missing from the audit log.
#pragma once

#include <filesystem>
#include <string_view>

namespace zelvane::switching {

/// Removes the temporary files that writes of the unit's source files by processes no longer
/// running left beside them, telling on standard error which. Nothing when the manifest cannot
/// be read.
void remove_switch_leftovers(const std::filesystem::path& crate_dir);

/// When the sources of the unit of `crate_dir` show it on (or off) while its last switch in the
/// audit log says otherwise, or there is none and it is on, logs the switch the sources show:
/// "enable" or "disable" with the files holding the block and its functions, and a note that
/// `noticed_by` ("enable", "disable", "log") recorded it. A unit whose block is damaged, or
/// whose manifest or log cannot be read, is left alone. Looks under the crate's recording lock,
/// which `enable` holds until it has logged its switch; `log` does not wait for it and leaves a
/// crate whose lock another holder has alone. Never throws.
void record_unlogged_switch(const std::filesystem::path& crate_dir, std::string_view noticed_by);

/// `record_unlogged_switch` for the unit crate `path`, or for every unit crate folder
/// `rust/<name>` of the repository `path`.
void record_unlogged_switches(const std::filesystem::path& path, std::string_view noticed_by);

}  // namespace zelvane::switching
