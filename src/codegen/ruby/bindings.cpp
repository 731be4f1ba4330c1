/*
 * Assembles the Ruby part of a crate: the Rust glue, a conversion support file and the Ruby
 * wrapper.
 */
#include "codegen/ruby/bindings.h"

#include <fmt/format.h>

#include <vector>

#include "codegen/common/port_scan.h"
#include "codegen/ruby/glue.h"
#include "codegen/ruby/wrapper.h"

namespace zelvane::codegen {

BindingEntries ruby_binding_entries(const model::Manifest& manifest, const model::PortScan& scan) {
  // The scan is const, so names are matched on a copy; glue and wrapper both read that copy.
  std::vector<model::PortFn> functions = scan.functions;
  match_port_names(manifest, functions);
  BindingEntries out;
  out.lib_rs = ruby_rust_glue(manifest, functions);
  out.files.push_back({"src/rbconv.rs", std::string(ruby_rbconv_source())});
  out.files.push_back({ruby_wrapper_path(manifest), ruby_wrapper_source(manifest, functions)});
  // One batch gives "1 batch class is not bound", two give "2 batch classes are not bound".
  if (!manifest.batches.empty())
    out.notes.push_back(fmt::format(
        "{} batch class{} not bound for Ruby by this build: the wrapper calls the port one value "
        "at a time.",
        manifest.batches.size(), manifest.batches.size() == 1 ? " is" : "es are"));
  return out;
}

}  // namespace zelvane::codegen
