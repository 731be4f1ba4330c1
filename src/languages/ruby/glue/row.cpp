// Ruby's row of the glue table.
#include "codegen/glue_row.h"
#include "languages/ruby/glue/bindings.h"

namespace zelvane::languages::ruby {

// Supplies Ruby's binding generator and the `magnus` dependency that the generated glue calls
// throughout. Designated initialisers must follow the order in which GlueRow and NativeCargo
// declare their members, so a new entry cannot go just anywhere.
const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::ruby_binding_entries,
    .no_shadow_paragraph = codegen::no_paragraph,
    .native_cargo =
        codegen::NativeCargo{
            .static_library = false,
            .first_dependency = "magnus = \"0.8\"",
            .binding_dependency = "",
            .ordered_json = true,
            .overflow_checks = false,
        },
    .binding_crate = std::nullopt,
    .c_abi_crate = std::nullopt,
    .batch_json_items = true,
    .error_sentinels = std::nullopt,
    .stale_shadows = codegen::no_stale_shadows,
    .settle_unit_functions = std::nullopt,
};

}  // namespace zelvane::languages::ruby
