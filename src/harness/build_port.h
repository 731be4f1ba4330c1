// Building a unit crate's port with cargo in release mode and installing the result where the
// language's driver and wrapper load it: `<crate>/<stem>.node` for napi, `<crate>/pkg/` for wasm,
// the Python package's extension module for pyo3, `<crate>/target/release` for the rest.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/manifest.h"

namespace zelvane::harness {

/// Builds the crate in `crate_dir` for its binding kind and returns the path of the built
/// artifact the drivers load. Throws the manifest reader's and the shared target folder's
/// errors, "cargo build failed ({status}):\n{tail of stderr}", the missing-library messages,
/// the wasm-bindgen refusals, and a refusal for the languages whose build step this build lacks.
std::filesystem::path build_crate(const std::filesystem::path& crate_dir);

/// `cargo build --release` of the crate in the shared target folder, then the crate's libraries
/// copied into `<crate>/target/release`; returns the first of `lib<stem>.so`, `lib<stem>.dylib`,
/// `<stem>.dll` there. Throws "cargo build failed ({status}):\n{last 25 lines of stderr}" or
/// "no shared library for `{stem}` in {folder}".
std::filesystem::path cargo_build_release(const std::filesystem::path& crate_dir,
                                          const model::Manifest& manifest);

/// `cargo build --release` of the crate in the shared target folder, then the library installed
/// as the package's extension module; returns its path. Throws "cargo build failed:\n{stderr}"
/// or "no extension module for `{module}` in {release folder}".
std::filesystem::path build_python_extension(const std::filesystem::path& crate_dir,
                                             const model::Manifest& manifest);

/// The wasm-bindgen version `Cargo.lock` pins: the line after the first line that reads
/// `name = "wasm-bindgen"` when it reads `version = "<version>"`; none otherwise.
std::optional<std::string> wasm_bindgen_version_in_lock(std::string_view lock_text);

/// The napi-rs explanation that replaces a cargo failure whose text mentions
/// "libnode.dll not found": the failure, why, the install hint for `cc` when there is one, and
/// the note on RUSTUP_TOOLCHAIN when it is set to a `gnu` toolchain.
std::string napi_libnode_explanation(std::string_view failure,
                                     const std::optional<std::string>& cc_hint,
                                     const std::optional<std::string>& rustup_toolchain);

}  // namespace zelvane::harness
