// The crates of units bound through a foreign-function layer of their own language (Go, Ruby,
// the JVM, PHP, .NET, PowerShell, Swift) and of C units bound through the C ABI.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "model/manifest.h"
#include "paths/atomic_write.h"

namespace zelvane::bridge {

/// Writes the `ffi` crate of a unit and reports it; `kept` are the exports that stay in the
/// unit's language. Nothing is written when a generated file cannot be made.
model::Outcome bridge_native_unit(const std::filesystem::path& crate_dir,
                                  const model::Manifest& manifest,
                                  std::span<const model::JsOnly> kept);

/// Writes the `c-abi` crate of a C unit and reports it.
model::Outcome bridge_c_unit(const std::filesystem::path& crate_dir,
                             const model::Manifest& manifest, std::span<const model::JsOnly> kept);

/// "src/lib.rs" (the C ABI module over the port) and "include/<crate_ident>.h".
paths::CrateFileList c_lib_rs_source(const model::Manifest& manifest, std::string_view port_text);

}  // namespace zelvane::bridge
