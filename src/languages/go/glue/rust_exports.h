// The Rust side of a Go unit's crate: the C entry points the Go wrapper package calls, one typed
// extern `zelvane_t_<fn>` per port function that passes scalars and strings by value, one wire
// extern `zelvane_w_<fn>` per function whose slices, maps and structs cross the binary wire, and
// the JSON entry for the rest.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "languages/go/glue/wire_schema.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// One port function that crosses the binary wire.
struct GoWireFn {
  model::ExportedFn export_fn;
  /// The port function's name.
  std::string name;
  std::vector<GoWireSchema> params;
  /// None without results; a Tuple for several.
  std::optional<GoWireSchema> result;
  /// The Rust extern `zelvane_w_<name>` with its schema statics, starting with an empty line.
  std::string rust_text;
};

/// The wire-form functions in port order: port functions that do not take the typed form and
/// mutate no argument, whose export has as many parameters and a wire schema for every
/// parameter and result, and whose Rust types the wire can read and write.
std::vector<GoWireFn> go_wire_exports(const model::Manifest& manifest, const model::PortScan& scan);

/// src/lib.rs of a Go unit: the support block (`run`, `go_str`, `fail`, `give`, `zelvane_take`,
/// `zelvane_free`), the typed extern of every port function that takes the typed form, the wire
/// externs of `wire`, and the JSON entry with an arm for every other bridged function, in port
/// order.
std::string go_rust_exports(const model::Manifest& manifest, const model::PortScan& scan,
                            const std::vector<GoWireFn>& wire);

}  // namespace zelvane::codegen
