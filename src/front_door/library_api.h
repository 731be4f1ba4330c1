// The library front door: the public API a library's units make, and `src/lib.rs`, which
// re-exports the port of every wired unit under the module name the front door chose for it.
#pragma once

#include <filesystem>
#include <string>

#include "front_door/scaffold.h"
#include "front_door/state.h"
#include "model/report.h"

namespace zelvane::front_door {

/// `src/lib.rs`: the header with the state's name, the units still only in the original, and
/// one `pub use <crate>::port as <module>;` per wired API unit in API order. `lifted` gives the
/// lift's header.
std::string public_api_lib_source(const State& state, bool lifted);

/// The module name of the API unit `id`: its last path component cut at the first `.`, as a
/// module identifier.
std::string api_module_name(std::string_view id);

/// The library front door of the analysed repository `root`: every unit not kept in the
/// original with at least one exported function or class. Throws Error when no unit has one.
ScaffoldedFrontDoor scaffold_library_front_door(const std::filesystem::path& root,
                                                const model::Report& report);

}  // namespace zelvane::front_door
