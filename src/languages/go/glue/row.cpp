// Go's row of the glue table.
#include "codegen/glue_row.h"
#include "languages/go/front/package.h"
#include "languages/go/glue/bindings.h"
#include "languages/go/glue/go_types.h"

namespace zelvane::languages::go {
namespace {

// Reads the unit's Go sources and hands on each sentinel the Go front end finds, in the order
// found. Nothing is caught here, so an error thrown by the front end reaches the caller.
std::vector<codegen::ErrorSentinel> error_sentinels(const model::Manifest& manifest) {
  std::vector<codegen::ErrorSentinel> sentinels;
  for (front_end::GoSentinelError& s :
       front_end::go_sentinel_errors(codegen::go_package_sources(manifest)))
    sentinels.push_back({std::move(s.name), std::move(s.message), std::move(s.alias_of)});
  return sentinels;
}

}  // namespace

// C++ requires designated initializers to follow the declaration order of `GlueRow`, so a field
// added to the struct must be given at the matching place here.
const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::go_crate_binding_entries,
    .no_shadow_paragraph = codegen::no_paragraph,
    .native_cargo =
        codegen::NativeCargo{
            .static_library = false,
            .first_dependency = "",
            .binding_dependency = "",
            .ordered_json = false,
            .overflow_checks = false,
        },
    .binding_crate = std::nullopt,
    .c_abi_crate = std::nullopt,
    .batch_json_items = false,
    .error_sentinels = error_sentinels,
    .stale_shadows = codegen::no_stale_shadows,
    .settle_unit_functions = std::nullopt,
};

}  // namespace zelvane::languages::go
