// The Rust side of a Go unit's crate: the C entry points the Go wrapper package calls, one typed
// extern `zelvane_t_<fn>` per port function that passes scalars and strings by value.
#pragma once

#include <string>

#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// src/lib.rs of a Go unit: the support block (`run`, `go_str`, `fail`, `give`, `zelvane_take`,
/// `zelvane_free`), then the typed extern of every port function that takes the typed form, in
/// port order.
std::string go_rust_exports(const model::Manifest& manifest, const model::PortScan& scan);

}  // namespace zelvane::codegen
