// Go's row of the glue table.
#include "codegen/glue_row.h"
#include "languages/go/glue/bindings.h"

namespace zelvane::languages::go {

const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::go_binding_entries,
};

}  // namespace zelvane::languages::go
