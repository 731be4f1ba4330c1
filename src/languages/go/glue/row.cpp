// Go's row of the glue table.
#include "codegen/glue_row.h"
#include "languages/go/glue/bindings.h"

namespace zelvane::languages::go {

const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::go_crate_binding_entries,
    .no_shadow_paragraph = codegen::no_paragraph,
    .native_cargo =
        codegen::NativeCargo{
            .static_library = false,
            .first_dependency = "",
            .binding_dependency = "",
            .ordered_json = false,
            .overflow_checks = false,
        },
};

}  // namespace zelvane::languages::go
