// Where the switching stage picks a language's own way of switching a unit: the language's row of
// the switching table (`switching/switch_row.h`) for each choice.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/language.h"
#include "model/manifest.h"
#include "process/process.h"
#include "switching/shadow_steps.h"

namespace zelvane::switching {

/// A child that loads a unit's built Rust module and fails unless it provides the functions, with
/// the name its errors give the module.
struct ModuleProbe {
  process::Command command;
  std::string label;
  /// The exit code by which the probe says that the runtime itself cannot load the block, and
  /// what to do then: building the crate again would not help.
  std::optional<int> runtime_exit = {};
  std::string runtime_fix = {};
};

/// The probe `enable` runs before switching on; none for the languages whose module it does not
/// load first.
std::optional<ModuleProbe> module_probe(const model::Manifest& manifest,
                                        const std::filesystem::path& crate,
                                        const std::vector<std::string>& functions);

/// The refusal of `enable` (after `in_place`) that points a unit of a language with no in-place
/// switch to what it has instead; none for the languages whose refusal names the shadow module.
std::optional<std::string> language_enable_refusal(const model::Manifest& manifest,
                                                   const std::filesystem::path& crate_dir,
                                                   std::string_view in_place);

/// The pattern that finds a plain declaration of the function whose regex-escaped name is
/// `escaped`; none for the languages `enable` does not rebind in place.
std::optional<std::string> plain_declaration_pattern(Language language, std::string_view escaped);

/// Whether the block switches `name` on through what `base`, the text of `file`, exports, where
/// it has no plain declaration.
bool switches_export(Language language, std::string_view file, std::string_view base,
                     std::string_view name);

/// The body of the block that switches `functions` on in `file` (relative to the unit's root) in
/// `folder`, the file's resolved folder; `base` is the file's text without the block.
std::vector<std::string> block_body(const model::Manifest& manifest,
                                    const std::filesystem::path& crate,
                                    const std::filesystem::path& folder, const std::string& file,
                                    std::string_view base,
                                    const std::vector<std::string>& functions);

/// `base`, the text of `file` without the block, with the declarations of `functions` the block
/// cannot rebind made to take the port themselves; `base` itself for most languages.
std::string declarations_rewritten(const model::Manifest& manifest, const std::string& file,
                                   std::string_view base,
                                   const std::vector<std::string>& functions);

/// Where the block goes in `base`, the text of `file` without it.
size_t block_insertion_offset(Language language, std::string_view file, std::string_view base);

/// Whether a block rebinds `name`: for Python its name list holds the name in double quotes,
/// PowerShell blocks rebind every function, for TS/JS the block assigns "{name} = {loader}.{name}"
/// with no identifier character on either side.
bool block_switches_function(Language language, std::string_view block,
                             const std::optional<std::string_view>& python_names,
                             std::string_view loader, std::string_view name);

/// Writes the shadow module of a unit: Python's for Python, the C one for any other `c-abi` unit,
/// else the language's own; or refuses for a language without one.
void write_language_shadow(const ShadowTarget& shadow, ShadowOutcome& outcome);

}  // namespace zelvane::switching
