// TypeScript/JavaScript's row of the glue table: its crates are napi or wasm, not ffi.
#include "codegen/glue_row.h"
#include "languages/ts/glue/glue.h"
#include "languages/ts/glue/loader.h"

namespace zelvane::languages::ts {
namespace {

// Returns the loader's file name and its text. The wire functions are passed on as given, so the
// loader does not work them out a second time.
std::pair<std::string, std::string> loader(const model::Manifest& manifest,
                                           const model::PortScan& scan,
                                           std::span<const codegen::WireFunction> wire_functions) {
  return {"index.cjs", codegen::js_package_loader(manifest, scan, wire_functions)};
}

// The empty list means that this row adds no JSON modules to the crate.
paths::CrateFileList no_json_modules() {
  return {};
}

std::optional<std::string> refused_inputs_note(const model::Manifest& manifest,
                                               const model::PortScan& scan) {
  // Only napi crates get the note; a wasm crate gets no value at all rather than an empty text.
  if (manifest.kind != model::BindingKind::Napi) return std::nullopt;
  return codegen::napi_refused_inputs_note(scan);
}

}  // namespace

// Fills the binding crate part and leaves `c_abi_crate` unset. Designated initialisers must follow
// the declaration order of `GlueRow`, so a new entry goes where the struct declares it.
const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::no_binding_entries,
    .no_shadow_paragraph = codegen::no_paragraph,
    .native_cargo = codegen::kPlainNativeCargo,
    .binding_crate =
        codegen::BindingCrate{
            .glue = codegen::js_binding_glue_source,
            .loader = loader,
            .json_modules = no_json_modules,
            .refused_inputs_note = refused_inputs_note,
            .port_notes = codegen::js_port_notes,
            .kind_chosen = true,
            .js_semantics = true,
        },
    .c_abi_crate = std::nullopt,
    .batch_json_items = false,
    .error_sentinels = std::nullopt,
    .stale_shadows = codegen::no_stale_shadows,
    .settle_unit_functions = std::nullopt,
};

}  // namespace zelvane::languages::ts
