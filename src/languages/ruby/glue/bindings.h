// The Ruby side of an `ffi` crate: the magnus glue of src/lib.rs, its rbconv support module and
// the Ruby wrapper.
#pragma once

#include "codegen/common/binding_entries.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The Ruby bindings of the crate for `manifest` and the port `scan`: src/lib.rs is the magnus
/// extension, then src/rbconv.rs and the wrapper `ruby/<crate ident>.rb`.
BindingEntries ruby_binding_entries(const model::Manifest& manifest, const model::PortScan& scan);

}  // namespace zelvane::codegen
