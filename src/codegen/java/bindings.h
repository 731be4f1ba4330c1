// The JVM side of an `ffi` crate, for Java and Kotlin units: the JNI glue of src/lib.rs, the
// wrapper classes, the batch classes and the native class of the binary wire.
#pragma once

#include <string>

#include "codegen/common/binding_entries.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The Java bindings of the crate for `manifest` and the port `scan`. This build has no Java
/// generator yet: no glue and no files, with a note saying so.
BindingEntries java_binding_entries(const model::Manifest& manifest, const model::PortScan& scan);

}  // namespace zelvane::codegen
