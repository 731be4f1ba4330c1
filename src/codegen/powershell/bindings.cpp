/*
 * Reports that no bindings are generated for the manifest's language, and works out the path of
 * the wrapper script.
 */
#include "codegen/powershell/bindings.h"

#include <fmt/format.h>

#include <algorithm>

namespace zelvane::codegen {

BindingEntries powershell_binding_entries(const model::Manifest& manifest,
                                          const model::PortScan& /*scan*/) {
  return bindings_not_generated(display_name(manifest.language));
}

std::string ps_wrapper_path(const model::Manifest& manifest) {
  std::string name = manifest.crate_name;
  // Changes a copy, so the manifest keeps its dashes: `calc-rs` gives `ps/calc_rs.ps1`.
  std::replace(name.begin(), name.end(), '-', '_');
  return fmt::format("ps/{}.ps1", name);
}

}  // namespace zelvane::codegen
