// The Rust side of the binary wire: which port functions cross it, and the glue that reads
// their arguments from the wire and writes their results back.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// Whether some port function of a napi or wasm unit goes over the wire.
bool has_wire_functions(const model::Manifest& manifest, std::span<const model::PortFn> functions);

/// The names of the functions that go over the wire, in order.
std::vector<std::string> wire_function_names(const model::Manifest& manifest,
                                             std::span<const model::PortFn> functions);

/// The Rust wire glue appended to `src/lib.rs`; empty without wire functions.
std::string rust_wire_glue_source(const model::Manifest& manifest,
                                  std::span<const model::PortFn> functions);

}  // namespace zelvane::codegen
