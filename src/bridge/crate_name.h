// The name of a unit crate: the checks of a name given on the command line, and the name made
// from a unit when none is given.
#pragma once

#include <string>
#include <string_view>

namespace zelvane::bridge {

/// Throws the refusal of a crate name that is not an ASCII identifier with `-`, that is a Rust
/// keyword once `-` became `_`, or that is a reserved file name on Windows.
void check_crate_name(std::string_view name);

/// The crate name made from a unit's file stem ("slug" gives "slug-rs", "2fa" "unit-2fa-rs").
std::string crate_name_for_unit(std::string_view stem);

}  // namespace zelvane::bridge
