// `index.cjs`, the module JS callers require in place of the original: it loads the built
// native or wasm module, routes structured values through JSON text, copies argument changes
// back and turns the port's errors into JS error classes.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "codegen/common/wire_codegen.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The loader text: the header that loads the module and, when some function or class needs
/// JSON transport or changes its arguments, the value codec, the descriptor tables and the
/// wrappers.
std::string js_loader_source(const model::Manifest& manifest, const model::PortScan& scan);

/// The unit's modules and the modules they import by a relative path, a few steps deep, in
/// which its error classes may be declared; paths relative to the root.
std::vector<std::string> js_error_class_files(const model::Manifest& manifest);

/// The error classes the unit's modules declare (those its exports and classes come from), which
/// the port's errors may name.
std::vector<std::string> js_unit_error_classes(const model::Manifest& manifest);

/// The port's lines on the unit's own error classes: how an error names one and gives its
/// constructor more than the message; empty when the unit has none.
std::string js_port_notes(const model::Manifest& manifest);

/// The error mapping text: the `guards` table of the port functions that do not cross the wire,
/// the unit's own error classes and the code that maps errors to JS classes. Empty when the port
/// has no functions.
std::string js_error_mapping_source(const model::PortScan& scan,
                                    std::span<const std::string> wire_names,
                                    std::span<const std::string> error_classes = {});

/// The gathering of rest arguments: each ported function whose last parameter is a rest
/// parameter gets the arguments from there on as one list, as the port takes them. Empty when
/// no function has one.
std::string js_rest_gathering_source(const model::Manifest& manifest, const model::PortScan& scan);

/// The whole `index.cjs` of a napi or wasm crate: loader, wire glue and error mapping.
std::string js_package_loader(const model::Manifest& manifest, const model::PortScan& scan);

/// The same for wire functions already worked out by `napi_export_signatures`.
std::string js_package_loader(const model::Manifest& manifest, const model::PortScan& scan,
                              std::span<const WireFunction> wire_functions);

}  // namespace zelvane::codegen
