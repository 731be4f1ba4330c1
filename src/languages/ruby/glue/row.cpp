// Ruby's row of the glue table.
#include "codegen/glue_row.h"
#include "languages/ruby/glue/bindings.h"

namespace zelvane::languages::ruby {

const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::ruby_binding_entries,
};

}  // namespace zelvane::languages::ruby
