// The table of the languages' ways of switching a unit: one row per language, defined in the
// language's own folder (`languages/<language>/switching/row.cpp`), that `switching/dispatch.cpp`
// reads for each choice. Every member must be given; a language without a row fails the link.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/language.h"
#include "model/manifest.h"
#include "model/required.h"
#include "switching/dispatch.h"
#include "switching/shadow_steps.h"

namespace zelvane::switching {

/// The probe `enable` runs before switching on (`module_probe`).
using ModuleProbeFn = std::optional<ModuleProbe> (*)(const model::Manifest& manifest,
                                                     const std::filesystem::path& crate,
                                                     const std::vector<std::string>& functions);
/// The refusal of `enable` after `in_place` (`language_enable_refusal`).
using EnableRefusalFn = std::optional<std::string> (*)(const model::Manifest& manifest,
                                                       const std::filesystem::path& crate_dir,
                                                       std::string_view in_place);
/// The pattern of a plain declaration (`plain_declaration_pattern`).
using DeclarationPatternFn = std::optional<std::string> (*)(std::string_view escaped);
/// Whether the block switches `name` on through what `base`, the text of `file`, exports, where
/// it has no plain declaration (`switches_export`).
using ExportFormFn = bool (*)(std::string_view file, std::string_view base, std::string_view name);
/// The body of the block that switches functions on (`block_body`).
using BlockBodyFn = std::vector<std::string> (*)(const model::Manifest& manifest,
                                                 const std::filesystem::path& crate,
                                                 const std::filesystem::path& folder,
                                                 const std::string& file, std::string_view base,
                                                 const std::vector<std::string>& functions);
/// `base`, the text of `file` without the block, with the declarations of `functions` that the
/// block cannot rebind made to take the port themselves (`declarations_rewritten`).
using DeclarationRewriteFn = std::string (*)(const model::Manifest& manifest,
                                             const std::string& file, std::string_view base,
                                             const std::vector<std::string>& functions);
/// Where the block goes in `base`, the text of `file` (`block_insertion_offset`).
using InsertionOffsetFn = std::size_t (*)(std::string_view file, std::string_view base);
/// Whether a block rebinds `name` (`block_switches_function`).
using BlockSwitchesFn = bool (*)(std::string_view block,
                                 const std::optional<std::string_view>& python_names,
                                 std::string_view loader, std::string_view name);

/// Writes the shadow module of a unit into its place and says so in `outcome`, whose exports
/// already list the unit's functions.
using ShadowWriterFn = void (*)(const ShadowTarget& shadow, ShadowOutcome& outcome);

/// Whether `enable` switches a unit bound with `kind` on in place, without the shadow module.
using InPlaceFn = bool (*)(model::BindingKind kind);

/// How one language's units are switched.
struct SwitchRow {
  Required<ModuleProbeFn> module_probe;
  Required<EnableRefusalFn> enable_refusal;
  Required<DeclarationPatternFn> declaration_pattern;
  Required<ExportFormFn> export_form;
  Required<BlockBodyFn> block_body;
  Required<DeclarationRewriteFn> declaration_rewrite;
  Required<InsertionOffsetFn> insertion_offset;
  Required<BlockSwitchesFn> block_switches;
  Required<InPlaceFn> switches_in_place;
  /// Writes the shadow module of its units, or refuses with what to use instead.
  Required<ShadowWriterFn> write_shadow;
  /// Its shadow module serves its units whatever their binding; otherwise a unit bound through
  /// the C ABI gets the one of the language whose bridge that is.
  Required<bool> shadows_every_binding;
};

/// The row of `language`.
const SwitchRow& switch_row(Language language);

/// `module_probe` of a language whose module `enable` does not load first: none.
std::optional<ModuleProbe> no_module_probe(const model::Manifest&, const std::filesystem::path&,
                                           const std::vector<std::string>&);

/// `enable_refusal` of a language whose refusal names the shadow module: none.
std::optional<std::string> no_enable_refusal(const model::Manifest&, const std::filesystem::path&,
                                             std::string_view);

/// `declaration_pattern` of a language `enable` does not rebind in place: none.
std::optional<std::string> no_declaration_pattern(std::string_view);

/// `export_form` of a language whose block rebinds declarations only: no.
bool no_export_form(std::string_view file, std::string_view base, std::string_view name);

/// `block_body` of a language without a switch block: empty.
std::vector<std::string> no_block_body(const model::Manifest&, const std::filesystem::path&,
                                       const std::filesystem::path&, const std::string&,
                                       std::string_view, const std::vector<std::string>&);

/// `switches_in_place` of a language whose units are always switched through the shadow module.
bool never_in_place(model::BindingKind kind);

/// `declaration_rewrite` of a language whose block rebinds every function it switches: `base`.
std::string no_declaration_rewrite(const model::Manifest&, const std::string&,
                                   std::string_view base, const std::vector<std::string>&);

/// `insertion_offset` of a block that goes at the end of the file.
std::size_t at_the_end(std::string_view file, std::string_view base);

/// `block_switches` of a block that assigns "{name} = {loader}.{name}".
bool block_assigns_function(std::string_view block, const std::optional<std::string_view>&,
                            std::string_view loader, std::string_view name);

}  // namespace zelvane::switching

namespace zelvane::languages {
#define ZELVANE_SWITCH_ROW(value, folder)       \
  namespace folder {                            \
  extern const switching::SwitchRow kSwitchRow; \
  }
ZELVANE_LANGUAGES(ZELVANE_SWITCH_ROW)
#undef ZELVANE_SWITCH_ROW
}  // namespace zelvane::languages
