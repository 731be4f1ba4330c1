// The fixed Rust support modules of a crate bound for JS or Python callers: `src/js.rs` (the JSON
// transport of the bindings and the JS values JSON cannot express) and `src/utf16.rs` (JS string
// indexing).
#pragma once

#include <string_view>

namespace zelvane::codegen {

/// The text of `src/js.rs`, written unchanged into the crate.
std::string_view js_support_source();

/// The text of `src/utf16.rs`, written unchanged into the crate.
std::string_view utf16_support_source();

}  // namespace zelvane::codegen
