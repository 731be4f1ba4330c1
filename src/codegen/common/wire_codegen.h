// The Rust side of the binary wire: which port functions cross it, and the glue that reads
// their arguments from the wire and writes their results back.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/common/wire_type.h"
#include "front_end/common/type_text.h"
#include "model/exported_fn.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// One port function that crosses the wire, with what its generators need.
struct WireFunction {
  /// The exported Rust entry point, starting with an empty line.
  std::string entry;
  /// The wire types of the parameters, in order.
  std::vector<WireType> params;
  /// The result's wire type; none when the port returns `()`.
  std::optional<WireType> result;
  model::ExportedFn export_fn;
  model::PortFn port;
};

/// The port functions of a napi or wasm unit that go over the wire, in the order of
/// `functions`; empty for any other binding kind. The declarations of each export's file are
/// read from under the manifest's root; a file that cannot be read has none.
std::vector<WireFunction> napi_export_signatures(const model::Manifest& manifest,
                                                 std::span<const model::PortFn> functions);

/// Whether some port function of a napi or wasm unit goes over the wire.
bool has_wire_functions(const model::Manifest& manifest, std::span<const model::PortFn> functions);

/// The names of the functions that go over the wire, in order.
std::vector<std::string> wire_function_names(const model::Manifest& manifest,
                                             std::span<const model::PortFn> functions);

/// The Rust wire glue appended to `src/lib.rs`; empty without wire functions.
std::string rust_wire_glue_source(const model::Manifest& manifest,
                                  std::span<const model::PortFn> functions);

/// The same for wire functions already worked out by `napi_export_signatures`.
std::string rust_wire_glue_source(const model::Manifest& manifest,
                                  std::span<const WireFunction> wire_functions);

/// The wire type of a parsed TypeScript type, references resolved against `declarations`;
/// `depth` counts the enclosing conversions, and from 7 on the answer is Dyn.
WireType ts_type_to_wire(const ts::TsType& type, std::span<const model::TypeDecl> declarations,
                         int depth);

/// The Rust expression of the `wire::Schema` of a type ("wire::Schema::List(&wire::Schema::Num)").
/// Types nested deeper than 64 levels are written as Dyn below that depth.
std::string wire_schema_expr(const WireType& type);

/// The `let` statements that read every parameter (as many as both lists have), each under the
/// port parameter's name and type, with the schema of parameter i named "<prefix>_<i>"; a
/// "static <name>: wire::Schema = <expr>;" line joins `statics` for each schema the text
/// mentions. None when some parameter cannot be read as its Rust type.
std::optional<std::string> rust_wire_read_expr(std::span<const WireType> params,
                                               std::span<const model::PortParam> port_params,
                                               std::string_view schema_prefix,
                                               std::vector<std::string>& statics);

/// The expression that reads one value of `type` as the Rust type `rust_type`, against the
/// schema named `schema_name`; none when there is no such reading.
std::optional<std::string> rust_wire_read_value(const WireType& type, std::string_view rust_type,
                                                std::string_view schema_name);

/// The statements that write the value `value_expr` (a reference to a `rust_type`) as `type`
/// into `w`, loop variables suffixed with `depth`; none when there is no such writing.
std::optional<std::string> rust_wire_write_expr(const WireType& type, std::string_view rust_type,
                                                std::string_view value_expr,
                                                std::string_view schema_name, int depth);

}  // namespace zelvane::codegen
