// The PHP side of an `ffi` crate: the JSON dispatcher of src/lib.rs and the PHP wrapper with its
// codec.
#pragma once

#include <string>

#include "codegen/common/binding_entries.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The PHP bindings of the crate for `manifest` and the port `scan`: src/lib.rs is the JSON
/// bridge with its C entry points, and the one file is the PHP wrapper. An export the wrapper
/// cannot declare as PHP is left out of it with a note.
BindingEntries php_binding_entries(const model::Manifest& manifest, const model::PortScan& scan);

}  // namespace zelvane::codegen
