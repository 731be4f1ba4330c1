// The Swift side of an `ffi` crate: the JSON dispatcher of src/lib.rs, the Swift wrapper and the
// module map and C header of the crate's entry points.
#pragma once

#include <string>

#include "codegen/common/binding_entries.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The Swift bindings of the crate for `manifest` and the port `scan`: src/lib.rs is the JSON
/// bridge, then the wrapper and the C module's map and header. Exports without a readable Swift
/// declaration are left out with a note.
BindingEntries swift_binding_entries(const model::Manifest& manifest, const model::PortScan& scan);

/// The Swift wrapper's path: "swift/<PascalCase crate name>.swift".
std::string swift_wrapper_path(const model::Manifest& manifest);

}  // namespace zelvane::codegen
