// The Go wrapper package of a Go unit's crate: `go/<package>.go`, with the original package's
// API, each function calling the Rust library through cgo.
#pragma once

#include <string>
#include <vector>

#include "languages/go/glue/rust_exports.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The exports no port function serves (none of its name, or one with another number of
/// arguments); their wrapper functions panic.
std::vector<std::string> go_unbridged_exports(const model::Manifest& manifest,
                                              const model::PortScan& scan);

/// The text of the wrapper's only source file. Functions whose port takes scalars and strings
/// call their typed entry `zelvane_t_<fn>`, those of `wire` their wire entry `zelvane_w_<fn>`,
/// the others the JSON entry `zelvane_call`
/// (with the mutated arguments and printed text of an effects call); a function without a port
/// function of its shape panics with a message saying so, so the package still compiles with the
/// original's full API.
std::string go_binding_source(const model::Manifest& manifest, const model::PortScan& scan,
                              const std::vector<GoWireFn>& wire);

}  // namespace zelvane::codegen
