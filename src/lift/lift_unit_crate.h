// Turning a bridged unit crate into a plain Rust library of the lifted binary: its manifest
// loses the binding crate type, dependencies and build script, `src/lib.rs` declares only
// `port` and what it reaches, and the binding files go.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace zelvane::front_door {

/// The modules of `src` that `src/port.rs` reaches through `crate::` or `super::` paths,
/// directly or through other reached modules.
std::set<std::string> reachable_modules(const std::filesystem::path& src);

/// Converts the unit crate at `crate` in place and returns the files it deleted, in order.
/// A crate without a unit manifest only gets its Cargo.toml edited. Throws "reading {}" or
/// "parsing {}" for a Cargo.toml that cannot be read or parsed, and the bare operating-system
/// error of a failed write, listing or deletion.
std::vector<std::filesystem::path> lift_unit_crate(const std::filesystem::path& crate);

}  // namespace zelvane::front_door
