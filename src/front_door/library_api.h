// The library front door: the public API a library's units make, and `src/lib.rs`, which
// re-exports the port of every wired unit under the module name the front door chose for it.
#pragma once

#include <filesystem>
#include <string>

#include "case_files/front_door_state.h"
#include "front_door/scaffold.h"
#include "model/report.h"

namespace zelvane::front_door {

/// `src/lib.rs`: the header with the state's name, the units still only in the original, and
/// one `pub use <crate>::port as <module>;` per wired API unit in API order. `lifted` gives the
/// lift's header.
std::string public_api_lib_source(const app_record::State& state, bool lifted);

/// The module name of the API unit `id`: its last path component cut at the first `.`, as a
/// module identifier.
std::string api_module_name(std::string_view id);

/// The entry of `State.api` whose unit is `unit_id`, trailing "/" ignored on both sides. Throws
/// Error "`<unit>` is not part of the public API (units: ...)" when there is none.
const app_record::ApiUnit& find_api_unit(const app_record::State& state, std::string_view unit_id);

/// The inline table by which a front door depends on the unit crate in `crate_dir` at `path`:
/// with `default-features = false` when the crate's features hold `python-module`, so the
/// front door links it as a plain Rust library. An unreadable or invalid manifest gives just the
/// path.
std::string unit_dependency_entry(std::string_view path, const std::filesystem::path& crate_dir);

/// Writes `<front_door>/.cargo/config.toml` with the macOS link flags a PyO3 unit needs, unless
/// something is already there. Throws Error when it cannot be written.
void write_macos_link_config(const std::filesystem::path& front_door);

/// The library front door of the analysed repository `root`: every unit not kept in the
/// original with at least one exported function or class. Throws Error when no unit has one.
ScaffoldedFrontDoor scaffold_library_front_door(const std::filesystem::path& root,
                                                const model::Report& report);

}  // namespace zelvane::front_door
