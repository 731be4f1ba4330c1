// The files every unit crate carries besides its bindings: Cargo.toml for each binding kind and
// source language, .gitignore and the build scripts, the Cargo.toml edits that batch classes
// need, the global-allocator block of src/lib.rs, and the formatting pass once files are on disk.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/glue_row.h"
#include "model/manifest.h"
#include "model/port_scan.h"
#include "toml/document.h"

namespace zelvane::bridge {

/// The `rust-version` of every generated Cargo.toml.
inline constexpr std::string_view kRustVersion = "1.97";

/// Formats the `.rs` files directly in `<crate_dir>/src` with one `rustfmt --edition 2024` run
/// (started even when there are none). Files already in rustfmt's layout (`in_rustfmt_form`,
/// and no rustfmt settings of the user's apply) are left out, and when that leaves none, rustfmt
/// is not started. A missing formatter, a failed start or a failed run leaves the files as they
/// are; never fails.
void run_rustfmt(const std::filesystem::path& crate_dir);

/// Runs `gofmt -w` on `<crate_dir>/go` when that folder exists; never fails, as `run_rustfmt`.
void run_gofmt(const std::filesystem::path& crate_dir);

/// `lib_rs` with the global-allocator block after its first "pub mod port;" when the crate has
/// batches and an allocator to install (a wasm crate keeps its own unless `rusty_alloc` is
/// asked for); otherwise, or without that line, `lib_rs` unchanged.
std::string allocator_block(std::string_view lib_rs, const model::Manifest& manifest);

/// `cargo_toml` with the dependencies batch classes need (rayon, the allocator crate, napi's
/// "serde-json" feature), every other byte kept. Without batches the text comes back as parsed.
/// Throws "Cargo.toml" over the parser's error for text that is not TOML.
std::string add_batch_dependencies(std::string_view cargo_toml, const model::Manifest& manifest);

/// Makes the dependency `name` of `doc` carry `feature`: a version string becomes an inline
/// table with that version and the feature, an inline table or a `[dependencies.<name>]` table
/// keeps what it holds and gets the feature in its `features` array (made an array when it is
/// not one). Returns false, changing nothing, when the entry is missing or of another form.
bool add_dependency_feature(toml::Document& doc, std::string_view name, std::string_view feature);

/// One `[dependencies]` entry: the crate name and its value as TOML text (`"3"` with quotes, or
/// an inline table).
struct CrateDependency {
  std::string name;
  std::string value;
};

/// The dependencies of a `napi`, `wasm` or `pyo3` crate in their order: the binding crates (with
/// their async support when some function, constructor or method of the port is async), then
/// serde and serde_json when the port uses JSON values (`wants_json` or `port_needs_json`);
/// a napi crate also takes serde_json for any port function that is not async. Other kinds get
/// only the serde entries.
std::vector<CrateDependency> binding_crate_dependencies(model::BindingKind kind,
                                                        const model::PortScan& scan,
                                                        bool wants_json);

/// The Cargo.toml of a `napi`, `wasm` or `pyo3` crate, before batch dependencies.
std::string binding_cargo_toml(const model::Manifest& manifest, const model::PortScan& scan);

/// The same for a crate that gets `src/js.rs` (and so serde and serde_json) when `wants_json`
/// holds, whatever its port's signatures use.
std::string binding_cargo_toml(const model::Manifest& manifest, const model::PortScan& scan,
                               bool wants_json);

/// The Cargo.toml of an `ffi` crate shaped by `native` (its language's glue row), before batch
/// dependencies.
std::string ffi_cargo_toml(const model::Manifest& manifest, const codegen::NativeCargo& native);

/// The Cargo.toml of a `c-abi` crate (C units take no batches).
std::string c_abi_cargo_toml(const model::Manifest& manifest);

/// The .gitignore of a crate of `kind`.
std::string_view gitignore_text(model::BindingKind kind);

/// The build.rs of a `napi` crate.
std::string_view napi_build_script();

}  // namespace zelvane::bridge
