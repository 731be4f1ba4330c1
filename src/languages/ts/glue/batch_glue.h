// The batch classes of a crate that JS calls: the napi or wasm-bindgen classes over each batch's
// index, and the loader code that sends a napi batch's strings or numbers across in one value.
#pragma once

#include <string>
#include <variant>

#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The Rust text of every batch class of a napi or wasm crate, or the first refusal.
std::variant<std::string, std::string> napi_wasm_batch_glue(const model::Manifest& manifest,
                                                            const model::PortScan& scan);

/// The loader code of a napi crate's batches: arrays of strings or numbers become one joined
/// string or one `Float64Array`, and string results come back split. Empty when none applies.
std::string js_loader_batch_block(const model::Manifest& manifest, const model::PortScan& scan);

}  // namespace zelvane::codegen
