// The JNI side of a JVM crate's src/lib.rs: the JSON entry `call` of the native class, and the
// typed functions through which primitives and strings reach the port without JSON.
#pragma once

#include <span>
#include <string>

#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The JNI method `static native String call(String name, String args)` over `call_json`.
std::string jni_call_entry(const model::Manifest& manifest);

/// The helper prelude and one typed function per port function that `typed_jni_match`
/// accepts, in port order.
std::string jni_glue_source(const model::Manifest& manifest,
                            std::span<const model::PortFn> functions);

}  // namespace zelvane::codegen
