// Swift's row of the glue table.
#include "codegen/glue_row.h"
#include "languages/swift/glue/bindings.h"

namespace zelvane::languages::swift {

const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::swift_binding_entries,
};

}  // namespace zelvane::languages::swift
