// The lift's "assets" check: files the Rust code opens by a fixed path at run time, and data
// folders of the original that no include_str!/include_bytes! embeds.
#pragma once

#include <filesystem>
#include <vector>

#include "lift/lift.h"

namespace zelvane::front_door {

/// The "assets" items for the repository at `root` (canonical) and the source folders
/// `sources`, scanned in order: warnings for each finding, else one passing item. Never fails.
std::vector<Item> check_lift_assets(const std::filesystem::path& root,
                                    const std::vector<std::filesystem::path>& sources);

}  // namespace zelvane::front_door
