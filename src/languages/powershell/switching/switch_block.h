// How `enable` switches a PowerShell unit on in place: the block it writes into the original's
// sources, where it goes, and the declarations it can rebind.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/manifest.h"
#include "switching/dispatch.h"

namespace zelvane::switching {

/// The pattern of a plain function declaration of the regex-escaped name `escaped`.
std::string powershell_declaration_pattern(std::string_view escaped);

/// Where a PowerShell block goes: just past the line on which the last top-level function ends;
/// nothing when the script has no such function.
std::optional<size_t> powershell_insertion_offset(std::string_view text);

/// The block body: `folder` is the resolved folder of the source file the block goes into.
std::vector<std::string> powershell_block_body(const model::Manifest& manifest,
                                               const std::filesystem::path& crate,
                                               const std::filesystem::path& folder);

}  // namespace zelvane::switching
