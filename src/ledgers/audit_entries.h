// What each command that judges or switches a unit writes into the audit log.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gate/report.h"
#include "ledgers/audit_log.h"
#include "switching/switched.h"

namespace zelvane::switching {

/// The repository root and a blank entry carrying the crate's unit, crate name and folder
/// (relative to the root); nothing when the crate folder or its manifest cannot be read.
std::optional<std::pair<std::filesystem::path, Entry>> prepare_crate_entry(
    const std::filesystem::path& crate_dir);

/// `path` as an entry holds it: relative to `root` with "/" separators when it lies under it,
/// else the "../" form.
std::string repo_relative_display(const std::filesystem::path& root,
                                  const std::filesystem::path& path);

/// The passed and total counts of the last line of `<crate>/.zelvane/diff-history.jsonl`;
/// nothing when the file, its last line or those counts are missing.
std::optional<Count> last_diff_counts(const std::filesystem::path& crate_dir);

/// Logs one completed gate run of the crate.
void audit_gate_entry(const std::filesystem::path& crate_dir, const gate::GateReport& report);

/// Logs a switch: `command` ("enable", "disable", "go"), on or off as `switched` says, its
/// functions and changed files, `selection` ("only", "partial"), `forced` and `notes`.
void audit_switch_entry(const std::filesystem::path& crate_dir, const std::string& command,
                        const Switched& switched, std::optional<std::string> selection, bool forced,
                        std::vector<std::string> notes);

}  // namespace zelvane::switching
