// Rust types of a port signature taken from the types the original writes: Go and Swift type
// texts that the general type mapping cannot express (unsigned integers and their lists), and
// the result list of a Go function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/exported_fn.h"

namespace zelvane::surface {

/// The length and element type of a Go array type "[N]T" whose length is a Go integer literal
/// (decimal, "0x", "0o", "0b" or a leading "0" for octal, "_" between digits); none for any
/// other text, a slice "[]T" or a named length among them.
std::optional<std::pair<std::uint64_t, std::string>> go_fixed_array_parts(std::string_view text);

/// The Rust type of a Go type text: "u64" for `uint` and `uint64`, "usize" for `uintptr`, and
/// "Vec<...>" of a slice or fixed-size array whose element maps; none for every other type.
std::optional<std::string> rust_type_of_go_type(std::string_view text);

/// The Rust type of a Swift type text (a leading "Swift." dropped): "u64" for `UInt64` and
/// `UInt`, "Option<...>" of "T?" and "Vec<...>" of "[T]" whose inner type maps; none otherwise.
std::optional<std::string> rust_type_of_swift_type(std::string_view text);

/// The results of a Go function: its result types without a last `error`, and whether there was
/// one.
struct GoResults {
  std::vector<std::string> types;
  bool returns_error = false;
};

/// The results of an export's `native_return` ("()" when absent): outer parentheses removed,
/// split at the commas outside brackets, empty pieces dropped, a last "error" taken off.
GoResults go_result_types(const model::ExportedFn& export_fn);

}  // namespace zelvane::surface
