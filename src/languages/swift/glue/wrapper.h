// The Swift texts of a crate: the C module (module map and header of the JSON bridge's entry
// points), the wrapper that declares the unit's functions over it, and the recording driver.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "languages/swift/front/front_end.h"
#include "model/manifest.h"

namespace zelvane::codegen {

/// An exported function whose prototype reads as a Swift declaration.
struct SwiftExport {
  /// The exported name, the case and dispatch name.
  std::string name;
  std::string prototype;
  front_end::SwiftSignature signature;
};

/// The exports whose prototype reads as a Swift function declaration, in export order.
std::vector<SwiftExport> swift_exported_signatures(const model::Manifest& manifest);

/// "<Pascal>Native", "<Pascal>Error".
std::string swift_native_module_name(const model::Manifest& manifest);
std::string swift_error_type_name(const model::Manifest& manifest);

/// "swift/<Pascal>Native/module.modulemap" and "swift/<Pascal>Native/zelvane.h", in this order.
std::vector<std::pair<std::string, std::string>> c_entry_header(const model::Manifest& manifest);

/// The wrapper text of `swift/<Pascal>.swift`.
std::string swift_wrapper_source(const model::Manifest& manifest);

/// The driver's main.swift; `against_port` when it is compiled with the wrapper.
std::string swift_driver_source(const model::Manifest& manifest, bool against_port);

}  // namespace zelvane::codegen
