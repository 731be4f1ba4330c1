// What the Go binding and driver generators share about a Go unit: the typed-form scalar table,
// which port functions take the typed form, the wrapper's parameter list, the unit's source
// files and package name, type texts qualified for another package, and the wrapper's module.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/exported_fn.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The C and Rust types of a Go scalar that crosses as a C value.
struct GoScalarPair {
  /// "int64_t", "double", "bool", or "string" (passed as pointer and length).
  std::string_view c_type;
  /// "i64", "f64", "bool" or "String".
  std::string_view rust_type;
};

/// The scalar pair of a Go type text (trimmed, compared exactly); none for any other type.
std::optional<GoScalarPair> go_rust_type_pairs(std::string_view go_type);

/// Whether a port type is `Vec<u8>`: a Go string that holds bytes other than UTF-8 crosses so.
bool go_port_takes_bytes(std::string_view port_type);

/// Whether a port parameter or result of `port_type` takes the typed form of a Go scalar of
/// `pair`: the same Rust type, or `Vec<u8>` for a Go string.
bool go_typed_port_type(const GoScalarPair& pair, std::string_view port_type);

/// The wrapper's parameter list: "zvArg<i> <type>" by position, "...T" for a variadic parameter,
/// "any" for a missing type, joined with ", ".
std::string go_param_list(const std::vector<model::Param>& params);

/// Whether a parameter is variadic (`...T`; its `native_type` is then T).
bool go_is_variadic(const model::Param& param);

/// Whether the port's error carries the values the Go function returns beside it: an error
/// declared as a `(values, String)` tuple rather than a bare `String`.
bool go_port_returns_beside(const model::PortFn& port_fn);

/// The export that `port_fn` serves in the typed form (scalars and strings by value), or none.
/// A port whose error carries values takes the JSON form, which brings them back.
const model::ExportedFn* go_typed_export(const std::vector<model::ExportedFn>& exports,
                                         const model::PortFn& port_fn);

/// The export that `port_fn` serves through the JSON entry: one of the same name and parameter
/// count that does not take the typed form, whose port function mutates no argument; or none.
const model::ExportedFn* go_json_export(const std::vector<model::ExportedFn>& exports,
                                        const model::PortFn& port_fn);

/// The export that `port_fn` serves through the JSON entry's effects call: `port_fn` takes some
/// `&mut` parameter, and the export of its name has as many parameters as the port function
/// has without its stdout sink; or none.
const model::ExportedFn* go_effects_export(const std::vector<model::ExportedFn>& exports,
                                           const model::PortFn& port_fn);

/// The unit's folder: the root joined with `unit` (trailing "/" removed), or the parent of a file.
std::string go_unit_folder(const model::Manifest& manifest);

/// The texts of the unit folder's Go sources (no tests), in sorted path order; unreadable files
/// are left out.
std::vector<std::string> go_package_sources(const model::Manifest& manifest);

/// The package name of the first source with a package clause; "port" when none has one.
std::string go_wrapper_package(const std::vector<std::string>& sources);

/// The package-local type words of a type text (upper-case first letter, not after "."), in
/// order, repeats kept.
std::vector<std::string> go_type_local_names(std::string_view type_text);

/// The type text with "pkg." before every package-local type word.
std::string go_qualify_type(std::string_view type_text);

/// The local type names every export's signature mentions, sorted, without duplicates.
std::vector<std::string> go_signature_type_names(const model::Manifest& manifest);

/// The wrapper package's import path: "zelvane.local/<crate ident>".
std::string go_wrapper_import_path(const model::Manifest& manifest);

/// The wrapper package's go.mod text.
std::string go_mod_text(const model::Manifest& manifest);

}  // namespace zelvane::codegen
