// The JS side of the binary wire in `index.cjs`: encoders and decoders for the wire functions.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "codegen/common/wire_codegen.h"
#include "codegen/common/wire_type.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// The wire glue of `index.cjs`; empty without wire functions.
std::string js_wire_glue_source(const model::Manifest& manifest,
                                std::span<const model::PortFn> functions);

/// The same for wire functions already worked out by `napi_export_signatures`.
std::string js_wire_glue_source(const model::Manifest& manifest,
                                std::span<const WireFunction> wire_functions);

/// Statements that check the value of the JS expression `value` against `type` and write it,
/// answering `false` from the enclosing function where it does not fit. Variables carry `depth`
/// as a suffix. One statement a line, nested lines indented by two spaces.
std::string js_wire_write_code(std::string_view value, const WireType& type, int depth);

/// Statements that read a value of `type` from the result buffer into the variable `target`.
std::string js_wire_read_code(std::string_view target, const WireType& type, int depth);

/// The lines that refuse a lone surrogate in each argument whose port type is `String`,
/// `Option<String>` or `Vec<String>`.
std::string js_arg_checks(const WireFunction& function);

/// The JSON string literal of `name`; `""` when it is not valid UTF-8.
std::string js_string_literal(std::string_view name);

}  // namespace zelvane::codegen
