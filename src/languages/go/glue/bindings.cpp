/*
 * Assembles the Go bindings of a crate as texts: src/lib.rs, the wire module, go.mod and the Go
 * wrapper, with notes for the user about ports that lose bytes or cannot be called. The wire
 * functions are chosen once and the same list goes to the Rust and the Go generator, so both sides
 * agree on which functions cross that way. The crate entry point only adds a check that Go sources
 * can be read, then does the same work.
 */
#include "languages/go/glue/bindings.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/error.h"
#include "base/names.h"
#include "base/text.h"
#include "codegen/common/port_scan.h"
#include "codegen/common/wire_module.h"
#include "languages/go/glue/go_types.h"
#include "languages/go/glue/rust_exports.h"
#include "languages/go/glue/wrapper.h"

namespace zelvane::codegen {

namespace {

// The Go `string` parameters that the port takes as a `String`, as "`s` of F".
std::vector<std::string> go_text_only_params(const model::Manifest& manifest,
                                             const model::PortScan& scan) {
  // Matching runs on a copy because `scan` is const. Afterwards a port function can be found under
  // its export's name, so `f` is found as `F`.
  std::vector<model::PortFn> functions = scan.functions;
  match_port_names(manifest, functions);
  std::vector<std::string> out;
  for (const model::ExportedFn& exported : manifest.exports) {
    auto port = std::find_if(functions.begin(), functions.end(),
                             [&](const model::PortFn& f) { return f.name == exported.name; });
    // The types are paired by position below, which needs both parameter lists to have the same
    // length.
    if (port == functions.end() || port->params.size() != exported.params.size()) continue;
    for (std::size_t i = 0; i < exported.params.size(); ++i) {
      // Whitespace is dropped so that `Option< String >` compares equal to `Option<String>`.
      const std::string ty = strip_whitespace(port->params[i].ty);
      if (exported.params[i].native_type == "string" && (ty == "String" || ty == "Option<String>"))
        out.push_back(fmt::format("`{}` of {}", exported.params[i].name, exported.name));
    }
  }
  return out;
}

}  // namespace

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
  // Without sources this falls back to `port`, and the wrapper becomes go/port.go.
  const std::string package = go_wrapper_package(sources);
  // lib.rs declares the wire module beside the port for every Go crate.
  out.files.push_back({"src/wire.rs", std::string(wire_support_module())});
  out.files.push_back({"go/go.mod", go_mod_text(manifest)});
  // The tests read the wrapper as the third entry of `files`, so a new file belongs after it.
  out.files.push_back({"go/" + package + ".go", go_binding_source(manifest, scan, wire)});
  // All such parameters share one note, while each function that is not bridged gets its own
  // below.
  if (std::vector<std::string> texts = go_text_only_params(manifest, scan); !texts.empty()) {
    out.notes.push_back(fmt::format(
        "Go: the port takes {} as a Rust `String`, which holds UTF-8 text: a Go string the app "
        "passes with bytes that are not UTF-8 fails the call, and `record` draws none for it. "
        "Take such a parameter as `Vec<u8>` (then run `zelvane refresh`) to get every byte; "
        "`record` then draws strings that are not UTF-8 for it too.",
        join(texts, ", ")));
  }
  for (const std::string& name : go_unbridged_exports(manifest, scan))
    out.notes.push_back(fmt::format(
        "Go: `{}` is not bridged: src/port.rs has no function of its name and number of "
        "arguments, so its wrapper function panics.",
        name));
  return out;
}

}  // namespace zelvane::codegen
