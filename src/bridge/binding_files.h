// The binding files of an `ffi` crate (a Go, Ruby, Java, Kotlin, PHP, C#, PowerShell or Swift
// unit): src/lib.rs, the fixed support files and the wrappers in the original's language.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "codegen/common/binding_entries.h"
#include "model/manifest.h"
#include "model/port_scan.h"
#include "paths/atomic_write.h"

namespace zelvane::bridge {

/// The binding files of a crate, in write order, and notes for the report.
struct LanguageBindings {
  paths::CrateFileList files;
  std::vector<std::string> notes;
};

/// Every binding file of the `ffi` crate of `manifest` for the port `scan`, nothing written yet.
/// Throws "no wrapper generator for <language>" for TypeScript/JavaScript, Python and C units,
/// and the errors of the language's generator.
LanguageBindings write_language_bindings(const model::Manifest& manifest,
                                         const model::PortScan& scan);

/// The files of `generated` put in order around the crate's fixed support files: src/lib.rs
/// (with `pub mod wire;` for Go and JVM crates and the allocator block of a crate with
/// batches), the fixed files that follow it, the generated files, and last the fixed files
/// that follow those. Never fails.
LanguageBindings assemble_language_bindings(const model::Manifest& manifest,
                                            codegen::BindingEntries generated);

/// The build.rs of Ruby and pyo3 crates: on macOS the library links with undefined symbols
/// looked up when the interpreter loads it.
std::string_view dynamic_lookup_build_script();

}  // namespace zelvane::bridge
