/*
 * Assembles the Go side of a crate: the Rust text for lib.rs, and beside it the wire module,
 * go.mod and the wrapper source. The wire exports are worked out once and handed to both the Rust
 * and the Go generator, so that the two sides describe the same functions.
 */
#include "codegen/go/bindings.h"

#include "codegen/common/wire_module.h"
#include "codegen/go/go_types.h"
#include "codegen/go/rust_exports.h"
#include "codegen/go/wrapper.h"

namespace zelvane::codegen {

BindingEntries go_binding_entries(const model::Manifest& manifest, const model::PortScan& scan) {
  BindingEntries out;
  const std::vector<GoWireFn> wire = go_wire_exports(manifest, scan);
  out.lib_rs = go_rust_exports(manifest, scan, wire);
  // The package name also names the wrapper file: a package `calc` goes to go/calc.go.
  const std::string package = go_wrapper_package(go_package_sources(manifest));
  // lib.rs declares the wire module beside the port for every Go crate.
  out.files.push_back({"src/wire.rs", std::string(wire_support_module())});
  out.files.push_back({"go/go.mod", go_mod_text(manifest)});
  out.files.push_back({"go/" + package + ".go", go_binding_source(manifest, scan, wire)});
  return out;
}

}  // namespace zelvane::codegen
