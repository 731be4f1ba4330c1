// PowerShell's row of the glue table.
#include "codegen/glue_row.h"
#include "languages/powershell/glue/bindings.h"

namespace zelvane::languages::powershell {

const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::powershell_binding_entries,
};

}  // namespace zelvane::languages::powershell
