// How `enable` switches a Python unit on in place: the block it writes into the original's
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

/// The probe that imports a Python unit's built module.
ModuleProbe python_module_probe(const model::Manifest& manifest, const std::filesystem::path& crate,
                                const std::vector<std::string>& functions);

/// The pattern of a plain function declaration of the regex-escaped name `escaped`.
std::string python_declaration_pattern(std::string_view escaped);

/// Where a Python block goes: the start of the first line that begins with the main guard, else
/// the end of the text.
size_t python_main_guard_offset(std::string_view text);

/// The block body: `folder` is the resolved folder of the source file the block goes into.
std::vector<std::string> python_block_body(const model::Manifest& manifest,
                                           const std::filesystem::path& crate,
                                           const std::filesystem::path& folder,
                                           const std::vector<std::string>& functions);

}  // namespace zelvane::switching
