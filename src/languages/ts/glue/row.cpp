// TypeScript/JavaScript's row of the glue table: its crates are napi or wasm, not ffi.
#include "codegen/glue_row.h"

namespace zelvane::languages::ts {

const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::no_binding_entries,
    .no_shadow_paragraph = codegen::no_paragraph,
    .native_cargo = codegen::kPlainNativeCargo,
};

}  // namespace zelvane::languages::ts
