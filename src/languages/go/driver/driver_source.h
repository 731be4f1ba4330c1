// The Go driver program of a Go unit: one main.go that calls the package's exported functions by
// name, in record, diff and bench modes, over the original package or the Rust wrapper.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/manifest.h"

namespace zelvane::harness {

/// The driver's main.go over the package at `import_path`, whose sentinel errors are `sentinels`
/// (by name, in source order). A variadic parameter is decoded as a slice and passed on with
/// `...`.
std::string go_driver_source(const model::Manifest& manifest, std::string_view import_path,
                             const std::vector<std::string>& sentinels);

}  // namespace zelvane::harness
