// C#'s row of the glue table.
#include <fmt/format.h>

#include "codegen/common/naming.h"
#include "codegen/glue_row.h"
#include "languages/csharp/glue/bindings.h"

namespace zelvane::languages::csharp {

namespace {

// The path comes from csharp_wrapper_path, so the advice names the file for this manifest. The
// text brings its own leading blank line and final newline.
std::string no_shadow_paragraph(const model::Manifest& manifest) {
  return fmt::format(
      "\nC# has no shadow module: once `diff` passes, compile `{}` into the project and call "
      "the `<namespace>.Rust` classes, with the built library next to the app.\n",
      codegen::csharp_wrapper_path(manifest));
}

}  // namespace

// Designated initializers must follow the declaration order of GlueRow's fields, so a new entry
// goes at its field's place, not simply at the end.
const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::csharp_binding_entries,
    .no_shadow_paragraph = no_shadow_paragraph,
    .native_cargo = codegen::kPlainNativeCargo,
    .binding_crate = std::nullopt,
    .c_abi_crate = std::nullopt,
    .batch_json_items = false,
    .error_sentinels = std::nullopt,
    .stale_shadows = codegen::no_stale_shadows,
    .settle_unit_functions = std::nullopt,
};

}  // namespace zelvane::languages::csharp
