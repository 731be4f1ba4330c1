#include "languages/go/glue/bindings.h"

#include <fmt/format.h>

#include "base/error.h"
#include "codegen/common/wire_module.h"
#include "languages/go/glue/go_types.h"
#include "languages/go/glue/rust_exports.h"
#include "languages/go/glue/wrapper.h"

namespace zelvane::codegen {

BindingEntries go_crate_binding_entries(const model::Manifest& manifest,
                                        const model::PortScan& scan) {
  // Without them the wrapper would name a package of its own beside the one it replaces.
  if (go_package_sources(manifest).empty()) {
    bail("cannot read the Go sources of `{}` under {}: is `root` in zelvane.json right?",
         manifest.unit, display_path(manifest.root));
  }
  return go_binding_entries(manifest, scan);
}

BindingEntries go_binding_entries(const model::Manifest& manifest, const model::PortScan& scan) {
  const std::vector<std::string> sources = go_package_sources(manifest);
  BindingEntries out;
  const std::vector<GoWireFn> wire = go_wire_exports(manifest, scan);
  out.lib_rs = go_rust_exports(manifest, scan, wire);
  const std::string package = go_wrapper_package(sources);
  // lib.rs declares the wire module beside the port for every Go crate.
  out.files.push_back({"src/wire.rs", std::string(wire_support_module())});
  out.files.push_back({"go/go.mod", go_mod_text(manifest)});
  out.files.push_back({"go/" + package + ".go", go_binding_source(manifest, scan, wire)});
  for (const std::string& name : go_unbridged_exports(manifest, scan))
    out.notes.push_back(fmt::format(
        "Go: `{}` is not bridged: src/port.rs has no function of its name and number of "
        "arguments, so its wrapper function panics.",
        name));
  return out;
}

}  // namespace zelvane::codegen
