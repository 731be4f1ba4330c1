// Which port functions and classes the JS loader must route through JSON text: those whose
// values napi and wasm-bindgen cannot pass as they are.
#pragma once

#include "model/port_scan.h"

namespace zelvane::codegen {

/// True when the result has a wire class other than 0 or a parameter has wire class 1, and no
/// parameter is taken by `&mut` (those functions go through the effect path instead).
bool fn_needs_json(const model::PortFn& function);

/// True when a method's result or the class's own result type has a wire class other than 0,
/// or a constructor or method parameter has wire class 1.
bool class_needs_json(const model::PortClass& port_class);

}  // namespace zelvane::codegen
