// The Ruby side of an `ffi` crate: the magnus glue of src/lib.rs and the Ruby wrapper.
#pragma once

#include <string>

#include "codegen/common/binding_entries.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The Ruby bindings of the crate for `manifest` and the port `scan`. This build has no Ruby
/// generator yet: no glue and no files, with a note saying so.
BindingEntries ruby_binding_entries(const model::Manifest& manifest, const model::PortScan& scan);

}  // namespace zelvane::codegen
