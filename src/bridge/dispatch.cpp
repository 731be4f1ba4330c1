#include "bridge/dispatch.h"

#include "bridge/crate_files.h"
#include "codegen/glue_row.h"

namespace zelvane::bridge {

std::string native_cargo_toml(const model::Manifest& manifest) {
  return ffi_cargo_toml(manifest, codegen::glue_row(manifest.language).native_cargo);
}

std::string no_shadow_paragraph(const model::Manifest& manifest) {
  return codegen::glue_row(manifest.language).no_shadow_paragraph(manifest);
}

}  // namespace zelvane::bridge
