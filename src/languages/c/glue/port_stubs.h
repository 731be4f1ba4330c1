// The first `src/port.rs` of a C unit crate: one safe Rust function per exported C function,
// typed as the C ABI module calls it, with a body that fails until it is ported.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "model/exported_fn.h"
#include "model/manifest.h"

namespace zelvane::codegen {

/// The text of `src/port.rs` for a freshly bridged C unit. Throws Error for a function whose
/// parameter kinds `c_param_kinds` refuses.
std::string c_abi_doc_comment(const model::Manifest& manifest);

/// "<name>: <type>" per parameter the stub takes (every one but the lengths), the name as a Rust
/// identifier.
std::vector<std::string> port_stub_param_list(std::span<const model::Param> params);

/// "&<name>" per parameter the stub takes, the name as a Rust identifier.
std::vector<std::string> port_stub_touch_list(std::span<const model::Param> params);

}  // namespace zelvane::codegen
