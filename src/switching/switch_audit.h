// A switch's line in the audit log.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "switching/switched.h"

namespace zelvane::switching {

/// Logs a switch: `command` ("enable", "disable", "go"), on or off as `switched` says, its
/// functions and changed files, `selection` ("only", "partial"), `forced` and `notes`.
void audit_switch_entry(const std::filesystem::path& crate_dir, const std::string& command,
                        const Switched& switched, std::optional<std::string> selection, bool forced,
                        std::vector<std::string> notes);

}  // namespace zelvane::switching
