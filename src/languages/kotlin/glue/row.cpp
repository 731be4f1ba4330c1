// Kotlin's row of the glue table: Kotlin units share Java's JNI glue, and their drop-in
// classes forward the functions that stay in Kotlin to the original.
#include "codegen/glue_row.h"
#include "languages/java/glue/bindings.h"
#include "languages/kotlin/glue/kept.h"

namespace zelvane::languages::kotlin {

const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::kotlin_binding_entries,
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
    .stale_shadows = codegen::no_stale_shadows,
    .settle_unit_functions = std::nullopt,
};

}  // namespace zelvane::languages::kotlin
