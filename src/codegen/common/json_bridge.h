// The JSON bridge of a crate's src/lib.rs: every port function called by name with a JSON array
// of arguments, answering one JSON object, behind the C entry points `zelvane_call` and
// `zelvane_free` that FFI wrappers load.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The whole src/lib.rs of a crate whose wrapper calls the port through `zelvane_call`: the
/// decoding helpers, one dispatch arm per function of `functions` in order, `call_json` and the
/// C entry points. The answer is {"ok": ...}, {"error": ...} or {"panic": ...}; a function that
/// takes `&mut` parameters answers {"ok": {"ret", "after", "error", "stdout"}}. For a PHP unit,
/// whose strings are bytes, a `Vec<u8>` (or `Option<Vec<u8>>`) crosses as a string, or as a
/// {"$bytes": [...]} marker when it is not UTF-8, and an argument holding such a marker that the
/// port's type cannot take is refused with a "TypeError: " message.
std::string json_bridge_source(const model::Manifest& manifest,
                               std::span<const model::PortFn> functions);

/// The same text up to `call_json`, without an entry point: the JVM crates add their JNI entry.
std::string json_bridge_dispatcher(const model::Manifest& manifest,
                                   std::span<const model::PortFn> functions);

/// The dispatch arm of a function that takes `&mut` parameters or a stdout sink: the arguments
/// decoded from `args: &[Value]` with the helpers of the bridge, the answer
/// {"ret", "after", "error", "stdout"}.
std::string json_effects_arm(const model::PortFn& function);

/// The Rust expression that decodes argument `index` for a parameter of type `type_text`.
std::string json_arg_expr(std::string_view type_text, std::size_t index);

/// The Rust expression of the JSON value of `value`, whose type is `type_text`.
std::string json_out_value_expr(std::string_view type_text, std::string_view value);

}  // namespace zelvane::codegen
