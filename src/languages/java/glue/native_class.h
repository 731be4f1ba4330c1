// The native class `zelvane.<Class>` of a JVM crate: it loads the port's library and declares
// the typed, wire and JSON entries, with `call_<fn>`, `effects` and `invoke` over them.
#pragma once

#include <span>
#include <string>

#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The text of `java/zelvane/<Class>.java`.
std::string java_native_class_source(const model::Manifest& manifest,
                                     std::span<const model::PortFn> functions);

}  // namespace zelvane::codegen
