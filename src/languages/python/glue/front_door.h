// The Python face of a unit crate bound with PyO3: the extension module `src/lib.rs`, generated
// from the signatures of the port, and the package `python/<module>/__init__.py` that the
// original's callers import in place of the original module.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/common/port_scan.h"
#include "model/exported_fn.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The whole `src/lib.rs` of a pyo3 crate: every port function and ported class wrapped for
/// Python, port errors raised as the original's exceptions, all registered in the module
/// `_native` behind the feature `python-module`. Never fails: what cannot be generated becomes
/// a `compile_error!` line that says why.
std::string pyo3_front_door_lib(const model::Manifest& manifest, const model::PortScan& scan,
                                model::CrateModules modules);

/// The text of `python/<module>/__init__.py`: re-exports every function and class of `_native`,
/// wrapping those that change their arguments or print so that the caller sees the effects.
std::string python_front_door_init(const model::Manifest& manifest, const model::PortScan& scan);

/// The modules whose declarations the generated `src/lib.rs` of a pyo3 crate decides (its own
/// and the bridge's): the names `refresh` hands to `merge_module_declarations` so that a module
/// a person declared in `src/lib.rs` survives regeneration while a support module that is no
/// longer written does not come back.
std::vector<std::string> pyo3_lib_module_names();

/// Whether a Rust type goes through the `FromPy` and `ToPy` conversions of `pyconv` rather than
/// through a JSON value: every word of it is one those conversions know (`Vec<u8>` included).
bool pyconv_handles_type(std::string_view type_text);

/// The type of a parameter in a Python-facing function: the type itself, or a Python object
/// (`Bound<'_, PyAny>`, optional for an `Option`) for a type that crosses as JSON.
std::string pyo3_param_type(std::string_view type_text);

/// The line that turns the Python object `name` into the port's type inside a wrapper; empty
/// for a type taken as it is (unless `by_mut` asks for a mutable binding).
std::string pyo3_arg_conversion(std::string_view name, std::string_view type_text, bool by_mut);

/// The expression that turns `value_expr`, of the Rust type `type_text`, into a Python object
/// (a `Result<Py<PyAny>, String>`).
std::string pyo3_return_conversion(std::string_view type_text, std::string_view value_expr);

/// The `signature = (...)` list of a Python-facing function: defaults and the keyword-only
/// marker come from the manifest's parameters of the same Rust name.
std::string pyo3_signature_text(std::span<const PlainParam> params,
                                std::span<const model::Param> manifest_params);

/// The top-level packages of the original's files that hold the unit's exports, sorted and
/// distinct: a file's stem, or the outermost folder above it that still holds `__init__.py`.
std::vector<std::string> original_packages(const model::Manifest& manifest);

}  // namespace zelvane::codegen
