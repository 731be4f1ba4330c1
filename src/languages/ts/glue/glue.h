// The binding glue of `src/lib.rs` for a crate that JS calls: every port function and class
// exported through napi or wasm-bindgen, with the JSON conversions the loader relies on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The `src/lib.rs` binding text of a napi or wasm crate, from the port's signatures. Throws
/// Error for another binding kind.
std::string js_binding_glue_source(const model::Manifest& manifest, const model::PortScan& scan,
                                   model::CrateModules modules);

/// The Rust expression that turns `value` of the Rust type `type_text` into a
/// `serde_json::Value`; `none_is_null` makes `None` JSON null rather than JS `undefined`.
std::string rust_value_to_json_expr(std::string_view type_text, std::string_view value,
                                    bool none_is_null);

/// How a function body is written.
struct BodyStyle {
  model::BindingKind kind = model::BindingKind::Napi;
  /// `src/port.rs` mentions JSON values: structured values cross with markers.
  bool marker_mode = false;
  /// The result's `None` is JSON null rather than JS `undefined`.
  bool none_is_null = false;
  /// The body builds the instance of a class.
  bool constructor = false;
  /// An async call is waited for in place (class constructors and methods).
  bool block_on_async = false;
};

/// The statements of one plain function, each on its own line with eight spaces of indent:
/// JSON arguments read, the call of `callee`, and the result converted for JS.
std::string glue_fn_body(const model::PortFn& function, std::string_view callee,
                         const BodyStyle& style);

/// The exported parameter list: "<name>: String" for a parameter that arrives as JSON text,
/// "<name>: <type>" otherwise, joined by ", ".
std::string export_params(const model::PortFn& function);

/// The note of a napi crate naming the parameters its binding converts itself (any but those
/// that cross as JSON), which refuse a value of another type before the port runs; none when
/// every parameter crosses as JSON.
std::optional<std::string> napi_refused_inputs_note(const model::PortScan& scan);

/// The text with one four-space indent removed from every line that has one.
std::string reindent_lines(std::string_view text);

/// The text with one four-space indent added to every line that is not empty.
std::string indent_lines(std::string_view text);

}  // namespace zelvane::codegen
