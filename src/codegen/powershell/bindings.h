// The PowerShell side of an `ffi` crate: the JSON dispatcher of src/lib.rs and the PowerShell
// wrapper with its codec.
#pragma once

#include <string>

#include "codegen/common/binding_entries.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The PowerShell bindings of the crate for `manifest` and the port `scan`. This build has no
/// PowerShell generator yet: no glue and no files, with a note saying so.
BindingEntries powershell_binding_entries(const model::Manifest& manifest,
                                          const model::PortScan& scan);

/// The PowerShell wrapper's path: "ps/<crate name>.ps1", each "-" of the name written "_".
std::string ps_wrapper_path(const model::Manifest& manifest);

}  // namespace zelvane::codegen
