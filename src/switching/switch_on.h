// Switching a unit on inside the original's sources: one marked block per source file that
// loads the built Rust module and rebinds the unit's functions to it, for TS/JS, Python and
// PowerShell, after a load probe proves the module provides them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/manifest.h"
#include "switching/dispatch.h"
#include "switching/switched.h"

namespace zelvane::switching {

/// Whether `enable` can switch a unit of this language and binding kind in place: TS/JS through
/// napi or wasm, Python through pyo3, PowerShell through its ffi wrapper.
bool enable_supported(const model::Manifest& manifest);

/// Nothing when `enable` can switch the unit in place (TS/JS with napi or wasm, Python with pyo3,
/// PowerShell with ffi); else the refusal that points to the unit's shadow module and the switch
/// it reads, or, for languages without one, to the wrapper in `crate_dir` to call instead.
std::optional<std::string> enable_unsupported_reason(const model::Manifest& manifest,
                                                     const std::filesystem::path& crate_dir);

/// Loads the built module in a child through the language's probe and refuses when it does not
/// provide every function in `functions`.
void probe_rust_module(const model::Manifest& manifest, const std::filesystem::path& crate,
                       const std::vector<std::string>& functions);

/// Whether `text` declares `name` in the plain form a block can rebind.
bool has_plain_declaration(std::string_view text, std::string_view name, Language language);

/// The lines of a unit's block, without line breaks.
struct BlockLines {
  std::string begin;
  std::vector<std::string> body;
  std::string end;
};

/// The block `enable` writes into `file` (relative to the unit's root) of the unit of the resolved
/// `crate` to switch `functions` on; `base` is the file's text without the block.
BlockLines unit_block_lines(const model::Manifest& manifest, const std::filesystem::path& crate,
                            const std::string& file, std::string_view base,
                            const std::vector<std::string>& functions);

/// Switches the unit of `crate_dir` on: with a `selection` only those exports; `skipped` holds
/// sentences the caller already decided ("name: why"). Nothing is written unless every check
/// passed and the Rust module loads with every switched function. Throws the refusals.
Switched enable_unit(const std::filesystem::path& crate_dir,
                     const std::optional<std::vector<std::string>>& selection,
                     std::vector<std::string> skipped);

/// `enable_unit` with no selection and nothing skipped.
Switched enable_all_functions(const std::filesystem::path& crate_dir);

}  // namespace zelvane::switching
