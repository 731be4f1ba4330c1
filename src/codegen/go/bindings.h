// The Go side of an `ffi` crate: the cgo exports and wire entries of src/lib.rs, go/go.mod and
// the cgo wrapper package.
#pragma once

#include <string>

#include "codegen/common/binding_entries.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The Go bindings of the crate for `manifest` and the port `scan`. This build has no Go
/// generator yet: no glue and no files, with a note saying so.
BindingEntries go_binding_entries(const model::Manifest& manifest, const model::PortScan& scan);

}  // namespace zelvane::codegen
