// The JVM side of an `ffi` crate, for Java and Kotlin units: src/lib.rs (the JSON bridge with
// its JNI entry, the typed JNI glue and the wire functions), the native class, the drop-in
// classes and the fixed support classes.
#pragma once

#include <span>
#include <string_view>

#include "base/embedded.h"
#include "codegen/common/binding_entries.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The Java bindings of the crate for `manifest` and the port `scan`.
BindingEntries java_binding_entries(const model::Manifest& manifest, const model::PortScan& scan);

/// A fixed support class written beside the wrapper: its file name and template.
struct JavaSupportFile {
  std::string_view name;
  Template text;
};

/// The fixed support classes "ZelvaneJson.java", "ZelvaneWire.java" and "ZelvaneError.java".
std::span<const JavaSupportFile> java_support_files();

}  // namespace zelvane::codegen
