// Java's row of the glue table.
#include "codegen/glue_row.h"
#include "languages/java/glue/bindings.h"
#include "languages/java/glue/shadow.h"

namespace zelvane::languages::java {

// Describes Java to the shared glue code as one constant row. Bindings come from
// `java_binding_entries`, the native crate asks for `jni` 0.21 and ordered JSON,
// `remove_java_shadows` clears stale shadow classes, and the optional entries are left unset.
const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::java_binding_entries,
    .no_shadow_paragraph = codegen::no_paragraph,
    .native_cargo =
        codegen::NativeCargo{
            .static_library = false,
            .first_dependency = "",
            .binding_dependency = "jni = \"0.21\"",
            .ordered_json = true,
            .overflow_checks = false,
        },
    .binding_crate = std::nullopt,
    .c_abi_crate = std::nullopt,
    .batch_json_items = false,
    .error_sentinels = std::nullopt,
    .stale_shadows = codegen::remove_java_shadows,
    .settle_unit_functions = std::nullopt,
};

}  // namespace zelvane::languages::java
