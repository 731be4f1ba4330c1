// Bringing a user's Cargo.toml up to what regenerated bindings need, keeping everything else the
// user wrote: comments, order, pinned versions and extra keys.
#pragma once

#include <string>
#include <string_view>

#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::bridge {

/// `cargo_toml` with what a freshly generated `template` adds: each `[dependencies]` and
/// `[features]` entry the crate lacks, and the template's `lib.crate-type` in place of the
/// crate's. Entries the crate has stay as written; package, profiles and lints stay the crate's.
/// Throws "Cargo.toml" or "Cargo.toml template" over the parser's error, and "Cargo.toml" over
/// the error of an edit that the crate's layout refuses (a value where a table belongs).
std::string merge_cargo_template(std::string_view cargo_toml, std::string_view template_text);

/// `cargo_toml` with the dependencies, features and crate types the `kind` glue of `scan` needs:
/// missing dependencies added (napi replaced when it needs its "async" feature), for pyo3 the
/// "python-module" feature on by default, and "cdylib" among the crate types. Throws
/// "Cargo.toml: <parser message>" for text that is not TOML, or "Cargo.toml: [dependencies] is
/// not a table", "Cargo.toml: [features] is not a table", "Cargo.toml: `default` features is not
/// a list", "Cargo.toml: [lib] is not a table", "Cargo.toml: [lib] crate-type is not an array".
std::string update_binding_cargo_toml(std::string_view cargo_toml, model::BindingKind kind,
                                      const model::PortScan& scan, bool wants_json);

}  // namespace zelvane::bridge
