// The crates bound for JavaScript and Python callers (napi, wasm-bindgen, PyO3): their file
// list, `src/lib.rs` and loader, and the next-step notes of the bridge's report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "codegen/common/wire_codegen.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::bridge {

/// Writes the crate of a `napi`, `wasm` or `pyo3` unit into `crate_dir` and reports it. Nothing
/// is written when the Cargo.toml, `src/lib.rs` or the manifest cannot be made; a failed write
/// leaves the files written before it. `utf16_need`: the unit works with string offsets;
/// `number_need`: it has JS number semantics to keep. Either one also brings `src/js.rs`, whose
/// helpers the bridge's note and the risk guide name for them.
model::Outcome write_binding_crate(const std::filesystem::path& crate_dir,
                                   const model::Manifest& manifest, bool utf16_need,
                                   bool number_need, std::uint64_t parse_errors);

/// The `src/lib.rs` text of a `napi`, `wasm` or `pyo3` crate from the port's signatures.
std::string lib_rs_source(const model::Manifest& manifest, const model::PortScan& scan,
                          model::CrateModules modules);

/// The same for the port's wire functions already worked out (`napi_export_signatures`).
std::string lib_rs_source(const model::Manifest& manifest, const model::PortScan& scan,
                          model::CrateModules modules,
                          std::span<const codegen::WireFunction> wire_functions);

/// The binding glue of the port for the manifest's kind (napi, wasm-bindgen or PyO3).
std::string binding_glue_source(const model::Manifest& manifest, const model::PortScan& scan,
                                model::CrateModules modules);

/// The host-side loader: "index.cjs" for napi and wasm, "python/<module>/__init__.py" for pyo3.
std::pair<std::string, std::string> write_package_loader(const model::Manifest& manifest,
                                                         const model::PortScan& scan);

/// The same for the port's wire functions already worked out.
std::pair<std::string, std::string> write_package_loader(
    const model::Manifest& manifest, const model::PortScan& scan,
    std::span<const codegen::WireFunction> wire_functions);

/// "Warning: this unit has {}, so the exports above are only the ones that were read: ...".
std::string parse_error_warning(std::uint64_t parse_errors);

/// "Port each function in src/port.rs, then: zelvane record ... && zelvane diff ...".
std::string port_next_step_note(const std::filesystem::path& crate_dir);

}  // namespace zelvane::bridge
