// Swift's row of the glue table.
#include <fmt/format.h>

#include "codegen/glue_row.h"
#include "languages/swift/glue/bindings.h"

namespace zelvane::languages::swift {

namespace {

// The path comes from the same function that names the generated file, so the advice and the
// output cannot drift apart. The leading newline sets the paragraph off from the text before it.
std::string no_shadow_paragraph(const model::Manifest& manifest) {
  return fmt::format(
      "\nSwift has no shadow module: once `diff` passes, compile `{}` into the target in "
      "place of the original file, with `swift/` on the import path (`-I swift`) and the "
      "built library on the link path (`-L swift`). A Rust panic stops the program, as a "
      "Swift trap does.\n",
      codegen::swift_wrapper_path(manifest));
}

}  // namespace

// Overflow checks are on because Swift's plain integer arithmetic traps on overflow, while a Rust
// release build wraps by default. Designated initializers must stay in the order in which
// `GlueRow` declares its fields.
const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::swift_binding_entries,
    .no_shadow_paragraph = no_shadow_paragraph,
    .native_cargo =
        codegen::NativeCargo{
            .static_library = true,
            .first_dependency = "",
            .binding_dependency = "",
            .ordered_json = true,
            .overflow_checks = true,
        },
    .binding_crate = std::nullopt,
    .c_abi_crate = std::nullopt,
    .batch_json_items = false,
    .error_sentinels = std::nullopt,
    .stale_shadows = codegen::no_stale_shadows,
    .settle_unit_functions = std::nullopt,
};

}  // namespace zelvane::languages::swift
