/*
 * Routes the switching stage's per-language decisions through a table of rows indexed by the
 * numeric value of `Language`. The public functions look up a row, several of them by the
 * manifest's language, and forward their arguments unchanged to one of its members, so the
 * differences between languages live in the rows and not in branches here. The functions that
 * ignore their parameters are neutral answers, with the parameter lists those members are called
 * with. Only the shadow writer chooses between two rows, because a unit bound through the C ABI
 * may be served by another language's row.
 */
#include "switching/dispatch.h"

#include <stdexcept>

#include "switching/disable_command.h"
#include "switching/switch_row.h"

namespace zelvane::switching {
namespace {

// The rows in value order; a language whose folder defines no row fails the link.
constexpr const SwitchRow* kSwitchRows[] = {
#define ZELVANE_SWITCH_ROW(value, folder) &languages::folder::kSwitchRow,
    ZELVANE_LANGUAGES(ZELVANE_SWITCH_ROW)
#undef ZELVANE_SWITCH_ROW
};
// This checks the count only. The order rests on `ZELVANE_LANGUAGES` listing the languages by
// ascending value from zero, which the cast in `switch_row` needs.
static_assert(std::size(kSwitchRows) == std::size(kLanguages));

// The language whose own bridge is the C ABI, whose shadow module serves units bound through it.
Language c_abi_language() {
  // The first match wins, so the table's order would decide if several languages had this bridge.
  for (const LanguageFacts& facts : kLanguageFacts)
    if (facts.bridge == model::BridgeKind::CAbi) return facts.language;
  // Reached only when the facts table has no such entry, which is a mistake in the tables and not
  // in a user's unit.
  throw std::logic_error("no language is bridged through the C ABI");
}

}  // namespace

// There is no bounds check, so `language` must be one of the listed enumerators. The rows have
// static storage, so the reference stays valid for the whole run.
const SwitchRow& switch_row(Language language) {
  return *kSwitchRows[static_cast<std::size_t>(language)];
}

std::optional<ModuleProbe> no_module_probe(const model::Manifest&, const std::filesystem::path&,
                                           const std::vector<std::string>&) {
  return std::nullopt;
}

std::optional<std::string> no_enable_refusal(const model::Manifest&, const std::filesystem::path&,
                                             std::string_view) {
  return std::nullopt;
}

std::optional<std::string> no_declaration_pattern(std::string_view) {
  return std::nullopt;
}

std::vector<std::string> no_block_body(const model::Manifest&, const std::filesystem::path&,
                                       const std::filesystem::path&, const std::string&,
                                       std::string_view, const std::vector<std::string>&) {
  return {};
}

bool never_in_place(model::BindingKind) {
  return false;
}

bool no_export_form(std::string_view, std::string_view, std::string_view) {
  return false;
}

// The offset equals the length of `base`, so the block goes after its last byte: 120 for a text of
// 120 bytes, 0 for an empty one.
std::size_t at_the_end(std::string_view, std::string_view base) {
  return base.size();
}

// The assignment can be found in the block's text alone, so the Python name list is ignored; the
// parameter is there to fit the call through the row.
bool block_assigns_function(std::string_view block, const std::optional<std::string_view>&,
                            std::string_view loader, std::string_view name) {
  return ts_block_switches(block, loader, name);
}

std::optional<ModuleProbe> module_probe(const model::Manifest& manifest,
                                        const std::filesystem::path& crate,
                                        const std::vector<std::string>& functions) {
  return switch_row(manifest.language).module_probe(manifest, crate, functions);
}

std::optional<std::string> language_enable_refusal(const model::Manifest& manifest,
                                                   const std::filesystem::path& crate_dir,
                                                   std::string_view in_place) {
  return switch_row(manifest.language).enable_refusal(manifest, crate_dir, in_place);
}

std::optional<std::string> plain_declaration_pattern(Language language, std::string_view escaped) {
  return switch_row(language).declaration_pattern(escaped);
}

bool switches_export(Language language, std::string_view file, std::string_view base,
                     std::string_view name) {
  return switch_row(language).export_form(file, base, name);
}

std::vector<std::string> block_body(const model::Manifest& manifest,
                                    const std::filesystem::path& crate,
                                    const std::filesystem::path& folder, const std::string& file,
                                    std::string_view base,
                                    const std::vector<std::string>& functions) {
  return switch_row(manifest.language).block_body(manifest, crate, folder, file, base, functions);
}

std::string no_declaration_rewrite(const model::Manifest&, const std::string&,
                                   std::string_view base, const std::vector<std::string>&) {
  return std::string(base);
}

std::string declarations_rewritten(const model::Manifest& manifest, const std::string& file,
                                   std::string_view base,
                                   const std::vector<std::string>& functions) {
  return switch_row(manifest.language).declaration_rewrite(manifest, file, base, functions);
}

size_t block_insertion_offset(Language language, std::string_view file, std::string_view base) {
  return switch_row(language).insertion_offset(file, base);
}

bool block_switches_function(Language language, std::string_view block,
                             const std::optional<std::string_view>& python_names,
                             std::string_view loader, std::string_view name) {
  return switch_row(language).block_switches(block, python_names, loader, name);
}

void write_language_shadow(const ShadowTarget& shadow, ShadowOutcome& outcome) {
  // A pointer and not a reference, because the C ABI case below points it at another row.
  const SwitchRow* row = &switch_row(shadow.manifest.language);
  // A row that sets `shadows_every_binding` keeps its own writer even for a C ABI unit; otherwise
  // the binding outranks the language.
  if (shadow.manifest.kind == model::BindingKind::CAbi && !row->shadows_every_binding)
    row = &switch_row(c_abi_language());
  row->write_shadow(shadow, outcome);
}

}  // namespace zelvane::switching
