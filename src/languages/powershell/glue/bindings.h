// The PowerShell side of an `ffi` crate: the JSON dispatcher of src/lib.rs, the PowerShell
// wrapper with its codec, the driver script and the driver's targets.
#pragma once

#include <span>
#include <string>

#include "codegen/common/binding_entries.h"
#include "json/value.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The PowerShell bindings of the crate for `manifest` and the port `scan`: src/lib.rs is the
/// JSON bridge, and the one file is the PowerShell wrapper.
BindingEntries powershell_binding_entries(const model::Manifest& manifest,
                                          const model::PortScan& scan);

/// The PowerShell wrapper's path: "ps/<crate name>.ps1", each "-" of the name written "_".
std::string ps_wrapper_path(const model::Manifest& manifest);

/// The wrapper text: the codec, then one function per export with the original's name and
/// parameters, each calling the port's library.
std::string powershell_wrapper_source(const model::Manifest& manifest);

/// {"<fn>": {"params": [<parameter names>]}} in export order; a later export of the same name
/// replaces the earlier one's value in its place.
json::Value pwsh_targets_json(std::span<const model::ExportedFn> exports);

/// The text of driver.ps1: the parameter block, the codec, the run preamble and the body.
std::string pwsh_driver_source();

}  // namespace zelvane::codegen
