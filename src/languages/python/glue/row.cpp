// Python's row of the glue table: its crates are PyO3, not ffi.
#include "codegen/glue_row.h"

namespace zelvane::languages::python {

const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::no_binding_entries,
    .no_shadow_paragraph = codegen::no_paragraph,
    .native_cargo = codegen::kPlainNativeCargo,
};

}  // namespace zelvane::languages::python
