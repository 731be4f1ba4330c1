// The crate's `src/wire.rs`: the fixed support module of the binary wire.
#pragma once

#include <string_view>

namespace zelvane::codegen {

/// The text of `src/wire.rs`, written into every crate whose glue or wrappers use the wire.
std::string_view wire_support_module();

}  // namespace zelvane::codegen
