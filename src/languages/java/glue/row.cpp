// Java's row of the glue table.
#include "codegen/glue_row.h"
#include "languages/java/glue/bindings.h"

namespace zelvane::languages::java {

const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::java_binding_entries,
};

}  // namespace zelvane::languages::java
