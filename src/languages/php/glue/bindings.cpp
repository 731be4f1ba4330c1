/*
 * Joins the two generators of the PHP bindings: the JSON bridge and the wrapper file.
 */
#include "languages/php/glue/bindings.h"

#include <vector>

#include "codegen/common/json_bridge.h"
#include "codegen/common/naming.h"
#include "codegen/common/port_scan.h"
#include "languages/php/glue/wrapper.h"

namespace zelvane::codegen {

BindingEntries php_binding_entries(const model::Manifest& manifest, const model::PortScan& scan) {
  std::vector<model::PortFn> functions = scan.functions;
  // Matching must come before both generators, so that they work from the same adjusted list; the
  // caller's scan stays unchanged.
  match_port_names(manifest, functions);
  BindingEntries out;
  out.lib_rs = json_bridge_source(manifest, functions);
  out.files.push_back(
      {php_wrapper_path(manifest), php_wrapper_source(manifest, functions, &out.notes)});
  return out;
}

}  // namespace zelvane::codegen
