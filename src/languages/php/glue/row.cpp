// PHP's row of the glue table.
#include "codegen/glue_row.h"
#include "languages/php/glue/bindings.h"

namespace zelvane::languages::php {

const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::php_binding_entries,
};

}  // namespace zelvane::languages::php
