// Kotlin's row of the glue table: Kotlin units share Java's JNI glue.
#include "codegen/glue_row.h"
#include "languages/java/glue/bindings.h"

namespace zelvane::languages::kotlin {

const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::java_binding_entries,
};

}  // namespace zelvane::languages::kotlin
