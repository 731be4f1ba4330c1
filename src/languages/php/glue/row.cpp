// PHP's row of the glue table.
#include <fmt/format.h>

#include "codegen/common/naming.h"
#include "codegen/glue_row.h"
#include "languages/php/front/front_end.h"
#include "languages/php/glue/bindings.h"
#include "surface/export_notes.h"

namespace zelvane::languages::php {

namespace {

std::string no_shadow_paragraph(const model::Manifest& manifest) {
  return fmt::format(
      "\nPHP has no shadow module: once `diff` passes, require `{}` in place of the original "
      "files.\n",
      codegen::php_wrapper_path(manifest));
}

// PHP functions of different files may share a name; static methods stay in PHP.
std::vector<std::pair<model::ExportedFn, std::optional<std::string>>> settle_unit_functions(
    std::vector<model::ExportedFn>& functions, std::span<const std::string> keep) {
  // Names are qualified in place first, so the pairs below are built from the final names. The
  // static method step edits those pairs and therefore has to come last.
  front_end::php_qualify_duplicate_names(functions);
  std::vector<std::pair<model::ExportedFn, std::optional<std::string>>> pairs =
      surface::pair_with_stay_reason(functions, keep, {});
  surface::php_static_methods_stay(pairs);
  return pairs;
}

}  // namespace

// Designated initializers must follow the member order of GlueRow, so a new entry goes where the
// struct declares it. The two functions defined above supply the PHP text and the settling of
// exports; the bindings come from php_binding_entries.
const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::php_binding_entries,
    .no_shadow_paragraph = no_shadow_paragraph,
    .native_cargo = codegen::kPlainNativeCargo,
    .binding_crate = std::nullopt,
    .c_abi_crate = std::nullopt,
    .batch_json_items = false,
    .error_sentinels = std::nullopt,
    .stale_shadows = codegen::no_stale_shadows,
    .settle_unit_functions = settle_unit_functions,
};

}  // namespace zelvane::languages::php
