// The C# side of an `ffi` crate: the JSON dispatcher of src/lib.rs and the C# wrapper class.
#pragma once

#include <string>

#include "codegen/common/binding_entries.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The C# bindings of the crate for `manifest` and the port `scan`: src/lib.rs is the JSON
/// bridge, and the one file is the C# wrapper. An export whose signature names no class is left
/// out of it with a note.
BindingEntries csharp_binding_entries(const model::Manifest& manifest, const model::PortScan& scan);

}  // namespace zelvane::codegen
