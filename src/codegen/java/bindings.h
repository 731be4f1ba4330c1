// The JVM side of an `ffi` crate, for Java and Kotlin units: src/lib.rs (the JSON bridge with
// its JNI entry, the typed JNI glue and the wire functions), the native class, the drop-in
// classes and the fixed support classes.
#pragma once

#include <string_view>

#include "codegen/common/binding_entries.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The Java bindings of the crate for `manifest` and the port `scan`.
BindingEntries java_binding_entries(const model::Manifest& manifest, const model::PortScan& scan);

/// The fixed support texts "ZelvaneJson.java", "ZelvaneWire.java" and "ZelvaneError.java".
std::string_view java_support_text(std::string_view file_name);

}  // namespace zelvane::codegen
