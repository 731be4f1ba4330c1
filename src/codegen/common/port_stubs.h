// The first `src/port.rs` of a unit crate: a stub per export and a struct per class, each
// marked with the name it ports.
#pragma once

#include <string>

#include "model/manifest.h"

namespace zelvane::codegen {

/// The text of `src/port.rs` for a freshly bridged unit.
std::string port_stub_source(const model::Manifest& manifest);

/// Whether the export is async: `is_async` set or a result "Promise<...>".
bool is_async_export(const model::ExportedFn& export_fn);

}  // namespace zelvane::codegen
