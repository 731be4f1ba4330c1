// Where `bridge` picks a language's own crate files, from the language's row of the glue table.
// The files themselves are written with the rest of the crate.
#pragma once

#include <string>

#include "codegen/glue_row.h"
#include "model/manifest.h"

namespace zelvane::bridge {

/// The Cargo.toml of an `ffi` crate, by the unit's language, before batch dependencies.
std::string native_cargo_toml(const model::Manifest& manifest);

/// The README paragraph on how the port replaces the original once `diff` passes, for the
/// languages without a shadow module; the empty text for the others.
std::string no_shadow_paragraph(const model::Manifest& manifest);

/// How the crate of a unit its language calls through a Rust binding is made, by the unit's
/// language. Throws Error for a language whose callers load none.
const codegen::BindingCrate& binding_crate_of(const model::Manifest& manifest);

/// How the crate of a unit bound through the C ABI is made.
const codegen::CAbiCrate& c_abi_crate();

}  // namespace zelvane::bridge
