// C's row of the glue table: its crates are C ABI ones, not ffi.
#include <fmt/format.h>

#include "codegen/common/naming.h"
#include "codegen/glue_row.h"
#include "languages/c/glue/abi_module.h"
#include "languages/c/glue/header.h"
#include "languages/c/glue/port_stubs.h"

namespace zelvane::languages::c {
namespace {

// "src/lib.rs" (the C ABI module over the port) and "include/<crate_ident>.h".
paths::CrateFileList c_abi_files(const model::Manifest& manifest, std::string_view port_text) {
  return {
      {"src/lib.rs", codegen::c_abi_module_source(manifest, port_text)},
      {fmt::format("include/{}.h", codegen::crate_ident(manifest)),
       codegen::c_shadow_header(manifest)},
  };
}

}  // namespace

const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::no_binding_entries,
    .no_shadow_paragraph = codegen::no_paragraph,
    .native_cargo = codegen::kPlainNativeCargo,
    .binding_crate = std::nullopt,
    .c_abi_crate =
        codegen::CAbiCrate{
            .port_stubs = codegen::c_abi_doc_comment,
            .files = c_abi_files,
            .link_note = codegen::c_link_note,
        },
    .batch_json_items = false,
    .error_sentinels = std::nullopt,
    .stale_shadows = codegen::no_stale_shadows,
    .settle_unit_functions = std::nullopt,
};

}  // namespace zelvane::languages::c
