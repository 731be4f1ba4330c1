// How `enable` switches a TS/JS unit on in place: the block it writes into the original's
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

/// The probe that loads a TS/JS unit's built module (the crate's "index.cjs") in Node.
ModuleProbe ts_module_probe(const std::filesystem::path& crate,
                            const std::vector<std::string>& functions);

/// The pattern of a plain function declaration of the regex-escaped name `escaped`.
std::string ts_declaration_pattern(std::string_view escaped);

/// Where a TS/JS block goes: the start of the line after the directive prologue's last directive
/// (comments in front of it stay above the block); after a "#!" line, or at the top, when there
/// is no directive; the end of the text when nothing follows.
size_t ts_insertion_offset(std::string_view text);

/// Whether `name` is exported through the CommonJS exports object of `base`, the text of `file`,
/// as a function that is not a declaration (`exports.f = function ...`, `module.exports = { f()
/// {} }`): the block switches it on by setting that property.
bool ts_switches_export(std::string_view file, std::string_view base, std::string_view name);

/// `base` with the declarations of those of `functions` held by a variable (`export const f =
/// (...) => ...`), which the block cannot rebind, made to take the port when it is on, in spans
/// that `disable` removes with the block.
std::string ts_declarations_rewritten(const model::Manifest& manifest, const std::string& file,
                                      std::string_view base,
                                      const std::vector<std::string>& functions);

/// Where the block goes in `base`, the text of `file`: at the end when the file exports a
/// function through the exports object (the assignments that export it must run first), else
/// `ts_insertion_offset`.
size_t ts_block_offset(std::string_view file, std::string_view base);

/// The block body: `folder` is the resolved folder of the source file `file` the block goes
/// into; `base` is that file's text without the block.
std::vector<std::string> ts_block_body(const model::Manifest& manifest,
                                       const std::filesystem::path& crate,
                                       const std::filesystem::path& folder, const std::string& file,
                                       std::string_view base,
                                       const std::vector<std::string>& functions);

}  // namespace zelvane::switching
