/*
 * Looks up the manifest's language in the glue table and hands back what its row holds or makes.
 * Rows may lack a crate description, and the two lookups that need one throw instead of returning
 * nothing.
 */
#include "bridge/dispatch.h"

#include <stdexcept>

#include "base/error.h"
#include "bridge/crate_files.h"
#include "codegen/glue_row.h"

namespace zelvane::bridge {

std::string native_cargo_toml(const model::Manifest& manifest) {
  return ffi_cargo_toml(manifest, codegen::glue_row(manifest.language).native_cargo);
}

std::string no_shadow_paragraph(const model::Manifest& manifest) {
  return codegen::glue_row(manifest.language).no_shadow_paragraph(manifest);
}

const codegen::BindingCrate& binding_crate_of(const model::Manifest& manifest) {
  const std::optional<codegen::BindingCrate>& crate =
      codegen::glue_row(manifest.language).binding_crate.get();
  if (!crate)
    bail("{} units are not bound as {}", display_name(manifest.language),
         model::binding_kind_name(manifest.kind));
  return *crate;
}

const codegen::CAbiCrate& c_abi_crate() {
  const std::optional<codegen::CAbiCrate>& crate = codegen::c_abi_glue_row().c_abi_crate.get();
  // No manifest takes part here, so a gap is a programming error, not a refusal of the user's
  // unit.
  if (!crate) throw std::logic_error("the C ABI's language gives no C ABI crate");
  return *crate;
}

}  // namespace zelvane::bridge
