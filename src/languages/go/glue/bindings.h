// The Go side of an `ffi` crate: the cgo exports and wire entries of src/lib.rs, go/go.mod and
// the cgo wrapper package.
#pragma once

#include <string>

#include "codegen/common/binding_entries.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The Go bindings of the crate for `manifest` and the port `scan`: src/lib.rs with the typed
/// C entry points, go/go.mod and the wrapper package go/<package>.go.
BindingEntries go_binding_entries(const model::Manifest& manifest, const model::PortScan& scan);

/// `go_binding_entries` of a crate that `bridge` or `refresh` writes. Throws Error "cannot read
/// the Go sources of `{unit}` under {root}: is `root` in zelvane.json right?" when the unit's
/// folder holds no Go sources, before anything is made.
BindingEntries go_crate_binding_entries(const model::Manifest& manifest,
                                        const model::PortScan& scan);

}  // namespace zelvane::codegen
