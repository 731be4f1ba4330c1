// Names of generated code: Rust identifiers from source-language names, module and environment
// variable names of a unit, and the PascalCase names of wrappers.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "model/manifest.h"

namespace zelvane::codegen {

/// The word usable as a Rust identifier: "self_" for the five path keywords, "r#word" for the
/// other keywords, else unchanged.
std::string escape_rust_ident(std::string_view word);

/// A snake_case Rust identifier for any source-language name ("parseJSON" gives "parse_json").
std::string snake_case_ident(std::string_view name);

/// A Rust module identifier for a unit name ("2d" gives "unit_2d").
std::string rust_module_ident(std::string_view name);

/// The kill-switch environment variable of a unit ("parser.rs" gives "ZELVANE_UNIT_PARSER").
std::string unit_switch_var(std::string_view name);

/// The kill switch of the unit a crate ports: `unit_switch_var` of the crate name less one
/// trailing "-rs" ("slugify-rs" gives "ZELVANE_UNIT_SLUGIFY"). `enable` blocks and shadow modules
/// read it, and the drivers set it to "original" so that a switched-on unit records and replays
/// its original code.
std::string unit_switch_variable(std::string_view crate_name);

/// The parts concatenated, each with its first character upper-cased.
std::string pascal_case_join(std::span<const std::string_view> parts);

/// "{Pascal}Native" of the crate name; "cs/{Pascal}.cs"; "php/{crate_ident}.php".
std::string csharp_native_class(const model::Manifest& manifest);
std::string csharp_wrapper_path(const model::Manifest& manifest);
std::string php_wrapper_path(const model::Manifest& manifest);

/// The crate's library name: `crate_name` with every "-" replaced by "_".
std::string crate_ident(const model::Manifest& manifest);

}  // namespace zelvane::codegen
