// Where code generation picks a language's generator: the row of the language in the glue table
// (`codegen/glue_row.h`).
#pragma once

#include "codegen/common/binding_entries.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The glue and wrappers of an `ffi` crate from its language's generator. Throws "no wrapper
/// generator for {}" for TypeScript/JavaScript, Python and C, whose crates are not `ffi`.
BindingEntries language_binding_entries(const model::Manifest& manifest,
                                        const model::PortScan& scan);

}  // namespace zelvane::codegen
