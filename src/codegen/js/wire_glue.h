// The JS side of the binary wire in `index.cjs`: encoders and decoders for the wire functions.
#pragma once

#include <span>
#include <string>

#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The wire glue of `index.cjs`; empty without wire functions.
std::string js_wire_glue_source(const model::Manifest& manifest,
                                std::span<const model::PortFn> functions);

}  // namespace zelvane::codegen
