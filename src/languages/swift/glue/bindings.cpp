/*
 * Gathers the generated texts of a Swift crate: the Rust dispatcher is kept apart as the library
 * source, the wrapper and the C module's files follow as a list, and undeclared exports become
 * notes.
 */
#include "languages/swift/glue/bindings.h"

#include <fmt/format.h>

#include <vector>

#include "base/names.h"
#include "codegen/common/json_bridge.h"
#include "codegen/common/port_scan.h"
#include "languages/swift/glue/wrapper.h"

namespace zelvane::codegen {

BindingEntries swift_binding_entries(const model::Manifest& manifest, const model::PortScan& scan) {
  // A copy, because matching the port's names to the manifest changes the list. It must happen
  // before the bridge source is built from it.
  std::vector<model::PortFn> functions = scan.functions;
  match_port_names(manifest, functions);
  BindingEntries out;
  out.lib_rs = json_bridge_source(manifest, functions);
  out.files.push_back({swift_wrapper_path(manifest), swift_wrapper_source(manifest)});
  for (auto& [path, text] : c_entry_header(manifest))
    out.files.push_back({std::move(path), std::move(text)});
  const std::vector<SwiftExport> declared = swift_exported_signatures(manifest);
  for (const model::ExportedFn& fn : manifest.exports)
    if (std::none_of(declared.begin(), declared.end(),
                     [&](const SwiftExport& e) { return e.name == fn.name; }))
      out.notes.push_back(fmt::format(
          "`{}` has no readable Swift declaration: the wrapper and the driver leave it out.",
          fn.name));
  return out;
}

std::string swift_wrapper_path(const model::Manifest& manifest) {
  // The crate name `text-kit` gives `swift/TextKit.swift`.
  return fmt::format("swift/{}.swift", pascal_case(manifest.crate_name));
}

}  // namespace zelvane::codegen
