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

/// The probe that loads a TS/JS unit's built module (the crate's "index.cjs") in Node.
ModuleProbe ts_module_probe(const std::filesystem::path& crate,
                            const std::vector<std::string>& functions);

/// The probe that imports a Python unit's built module.
ModuleProbe python_module_probe(const model::Manifest& manifest, const std::filesystem::path& crate,
                                const std::vector<std::string>& functions);

/// The refusals of `enable` (after `in_place`) for a Java or Kotlin (`language`), a PHP, a C# and
/// a Swift unit: each names what the language has in place of switching in place.
std::string jvm_enable_refusal(std::string_view in_place, std::string_view language);
std::string php_enable_refusal(const model::Manifest& manifest,
                               const std::filesystem::path& crate_dir, std::string_view in_place);
std::string csharp_enable_refusal(const model::Manifest& manifest,
                                  const std::filesystem::path& crate_dir,
                                  std::string_view in_place);
std::string swift_enable_refusal(const model::Manifest& manifest,
                                 const std::filesystem::path& crate_dir, std::string_view in_place);

/// The patterns of a plain function declaration in Python, PowerShell and TS/JS, for the
/// regex-escaped name `escaped`.
std::string python_declaration_pattern(std::string_view escaped);
std::string powershell_declaration_pattern(std::string_view escaped);
std::string ts_declaration_pattern(std::string_view escaped);

/// The block bodies for Python, PowerShell and TS/JS: `folder` is the resolved folder of the
/// source file the block goes into; `base` is that file's text without the block.
std::vector<std::string> python_block_body(const model::Manifest& manifest,
                                           const std::filesystem::path& crate,
                                           const std::filesystem::path& folder,
                                           const std::vector<std::string>& functions);
std::vector<std::string> powershell_block_body(const model::Manifest& manifest,
                                               const std::filesystem::path& crate,
                                               const std::filesystem::path& folder);
std::vector<std::string> ts_block_body(const model::Manifest& manifest,
                                       const std::filesystem::path& crate,
                                       const std::filesystem::path& folder, const std::string& file,
                                       std::string_view base,
                                       const std::vector<std::string>& functions);

/// Whether `text` declares `name` in the plain form a block can rebind.
bool has_plain_declaration(std::string_view text, std::string_view name, Language language);

/// Where a Python block goes: the start of the first line that begins with the main guard, else
/// the end of the text.
size_t python_main_guard_offset(std::string_view text);

/// Where a TS/JS block goes: the start of the line after the directive prologue's last directive
/// (comments in front of it stay above the block); after a "#!" line, or at the top, when there
/// is no directive; the end of the text when nothing follows.
size_t ts_insertion_offset(std::string_view text);

/// Where a PowerShell block goes: just past the line on which the last top-level function ends;
/// nothing when the script has no such function.
std::optional<size_t> powershell_insertion_offset(std::string_view text);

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
