// C#'s row of the glue table.
#include "codegen/glue_row.h"
#include "languages/csharp/glue/bindings.h"

namespace zelvane::languages::csharp {

const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::csharp_binding_entries,
};

}  // namespace zelvane::languages::csharp
