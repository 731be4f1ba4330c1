// PHP's row of the glue table.
#include <fmt/format.h>

#include "codegen/common/naming.h"
#include "codegen/glue_row.h"
#include "languages/php/glue/bindings.h"

namespace zelvane::languages::php {

namespace {

std::string no_shadow_paragraph(const model::Manifest& manifest) {
  return fmt::format(
      "\nPHP has no shadow module: once `diff` passes, require `{}` in place of the original "
      "files.\n",
      codegen::php_wrapper_path(manifest));
}

}  // namespace

const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::php_binding_entries,
    .no_shadow_paragraph = no_shadow_paragraph,
    .native_cargo = codegen::kPlainNativeCargo,
    .binding_crate = std::nullopt,
    .c_abi_crate = std::nullopt,
    .batch_json_items = false,
    .error_sentinels = std::nullopt,
    .stale_shadows = codegen::no_stale_shadows,
};

}  // namespace zelvane::languages::php
