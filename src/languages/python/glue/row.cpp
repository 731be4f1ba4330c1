// Python's row of the glue table: its crates are PyO3, not ffi.
#include <fmt/format.h>

#include "codegen/common/naming.h"
#include "codegen/glue_row.h"
#include "languages/python/glue/front_door.h"
#include "languages/python/glue/support.h"

namespace zelvane::languages::python {
namespace {

// Builds the Python row of the glue table, a constant whose slots hold callbacks and fixed choices
// for a crate bound to Python. The loader pairs the front door's path with its text, so a crate
// ident of demo gives python/demo/__init__.py, and the wire functions passed to it play no part.
// The support modules are copied out of their embedded views into owned strings. Slots with
// nothing to add get callbacks that return none or an empty string.
std::pair<std::string, std::string> loader(const model::Manifest& manifest,
                                           const model::PortScan& scan,
                                           std::span<const codegen::WireFunction>) {
  return {fmt::format("python/{}/__init__.py", codegen::crate_ident(manifest)),
          codegen::python_front_door_init(manifest, scan)};
}

paths::CrateFileList json_modules() {
  return {
      {"src/pyconv.rs", std::string(codegen::pyconv_source())},
      {"src/pynum.rs", std::string(codegen::pynum_source())},
  };
}

std::optional<std::string> no_refused_inputs_note(const model::Manifest&, const model::PortScan&) {
  return std::nullopt;
}

std::string no_port_notes(const model::Manifest&) {
  return {};
}

}  // namespace

// There is no C ABI crate in this row: the slot is none, and the binding crate carries the glue.
const codegen::GlueRow kGlueRow = {
    .binding_entries = codegen::no_binding_entries,
    .no_shadow_paragraph = codegen::no_paragraph,
    .native_cargo = codegen::kPlainNativeCargo,
    .binding_crate =
        codegen::BindingCrate{
            .glue = codegen::pyo3_front_door_lib,
            .loader = loader,
            .json_modules = json_modules,
            .refused_inputs_note = no_refused_inputs_note,
            .port_notes = no_port_notes,
            .kind_chosen = false,
            .js_semantics = false,
        },
    .c_abi_crate = std::nullopt,
    .batch_json_items = false,
    .error_sentinels = std::nullopt,
    .stale_shadows = codegen::no_stale_shadows,
    .settle_unit_functions = std::nullopt,
};

}  // namespace zelvane::languages::python
