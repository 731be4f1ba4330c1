// PowerShell's row of the glue table.
#include <fmt/format.h>

#include "codegen/glue_row.h"
#include "languages/powershell/glue/bindings.h"

namespace zelvane::languages::powershell {

namespace {

// The path comes from `ps_wrapper_path`, as it does for the block that `enable` writes, so the
// text names the file that really gets dot-sourced. The leading newline sets the paragraph apart
// from the text before it.
std::string no_shadow_paragraph(const model::Manifest& manifest) {
  return fmt::format(
      "\nPowerShell has no shadow module: once `diff` passes, `zelvane enable .` dot-sources "
      "`{}` at the end of the original file, so every caller (the module's own functions "
      "too) gets Rust. Most slow PowerShell is the start-up of a new `pwsh` per command, "
      "which no port fixes: keep one shell open and call into it.\n",
      codegen::ps_wrapper_path(manifest));
}

}  // namespace

// An empty optional or a `no_` function marks a step PowerShell does without; only the bindings
// and the paragraph are its own.
const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::powershell_binding_entries,
    .no_shadow_paragraph = no_shadow_paragraph,
    .native_cargo = codegen::kPlainNativeCargo,
    .binding_crate = std::nullopt,
    .c_abi_crate = std::nullopt,
    .batch_json_items = false,
    .error_sentinels = std::nullopt,
    .stale_shadows = codegen::no_stale_shadows,
    .settle_unit_functions = std::nullopt,
};

}  // namespace zelvane::languages::powershell
