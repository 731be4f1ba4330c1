// The fixed Rust support modules of a crate bound to Python: `src/pyconv.rs` converts between
// Python objects and JSON values or plain Rust types, `src/pynum.rs` keeps Python's numbers.
#pragma once

#include <string_view>

namespace zelvane::codegen {

/// The text of `src/pyconv.rs`, written byte for byte.
std::string_view pyconv_source();

/// The text of `src/pynum.rs`, written byte for byte.
std::string_view pynum_source();

}  // namespace zelvane::codegen
