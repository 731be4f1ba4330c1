// PowerShell's row of the switching table.
#include <fmt/format.h>

#include "base/error.h"
#include "languages/powershell/glue/bindings.h"
#include "languages/powershell/switching/switch_block.h"
#include "switching/switch_row.h"

namespace zelvane::languages::powershell {
namespace {

namespace fs = std::filesystem;

// Adapts the shared function to the table's signature; `escaped` must already be regex-escaped,
// since it goes into the pattern as it is.
std::optional<std::string> declaration_pattern(std::string_view escaped) {
  return switching::powershell_declaration_pattern(escaped);
}

// The unnamed parameters belong to the table's common signature; a PowerShell block depends only
// on the manifest, the crate and the folder of the file it goes into.
std::vector<std::string> block_body(const model::Manifest& manifest, const fs::path& crate,
                                    const fs::path& folder, const std::string&, std::string_view,
                                    const std::vector<std::string>&) {
  return switching::powershell_block_body(manifest, crate, folder);
}

// A script that does not parse or has no top-level function gives no offset, and the block then
// goes at the very end of `base`.
std::size_t insertion_offset(std::string_view, std::string_view base) {
  return switching::powershell_insertion_offset(base).value_or(base.size());
}

// Its blocks rebind every function.
bool block_switches(std::string_view, const std::optional<std::string_view>&, std::string_view,
                    std::string_view) {
  return true;
}

// Its units bound so are switched on in place by `enable`.
bool switches_in_place(model::BindingKind kind) {
  // Any other binding kind answers false.
  return kind == model::BindingKind::Ffi;
}

// `shadow` of a PowerShell unit: there is none, and the refusal says what to use instead.
void refuse_shadow(const switching::ShadowTarget& shadow, switching::ShadowOutcome&) {
  // Leaves the outcome untouched, because `bail` throws on every call. The message shows the
  // wrapper's path joined onto the crate, so it can be found from where the command ran.
  const std::filesystem::path& crate = shadow.crate;
  const model::Manifest& m = shadow.manifest;
  bail(
      "there is no shadow module for PowerShell yet; once `diff` passes, `zelvane enable {}` "
      "dot-sources {} at the end of the original file",
      display_path(crate), display_path(crate / codegen::ps_wrapper_path(m)));
}

}  // namespace

// `write_shadow` holds a function that only throws, so asking for a shadow ends in an error that
// points to `enable`.
const switching::SwitchRow kSwitchRow = {
    .module_probe = switching::no_module_probe,
    .enable_refusal = switching::no_enable_refusal,
    .declaration_pattern = declaration_pattern,
    .export_form = switching::no_export_form,
    .block_body = block_body,
    .declaration_rewrite = switching::no_declaration_rewrite,
    .insertion_offset = insertion_offset,
    .block_switches = block_switches,
    .switches_in_place = switches_in_place,
    .write_shadow = refuse_shadow,
    .shadows_every_binding = false,
};

}  // namespace zelvane::languages::powershell
