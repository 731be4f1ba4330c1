// The binary wire seen from Go: which Go types have a wire shape, and the Go statements that
// write a value of such a type into the argument buffer and read one back from an answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/common/wire_type.h"
#include "model/exported_fn.h"

namespace zelvane::codegen {

enum class GoWireKind : std::uint8_t { Int, Float, Bool, Str, Slice, Map, Struct, Tuple };

struct GoWireField;

/// The wire shape of a Go type.
struct GoWireSchema {
  GoWireKind kind = GoWireKind::Int;
  /// The Go type text: the integer or float type of Int and Float, the slice or map type of
  /// Slice and Map, the struct's name of Struct.
  std::string go_type;
  /// The element of Slice, the value of Map, the results of Tuple.
  std::vector<GoWireSchema> items;
  /// The exported fields of Struct in declaration order.
  std::vector<GoWireField> fields;
};

struct GoWireField {
  /// The Go field name.
  std::string name;
  /// The name the port sees: the field's json key.
  std::string key;
  GoWireSchema schema;
};

/// The schema of a Go type text at nesting `depth` (0 at the top), structs looked up in the
/// package `sources`; none for a type without a wire shape (pointers, other packages' types,
/// `uint`, `uint64`, `uintptr`, arrays, maps not keyed by string, interfaces) or nested 9 deep.
std::optional<GoWireSchema> go_wire_schema(std::string_view type_text,
                                           const std::vector<std::string>& sources, int depth = 0);

/// The schema of every parameter of `fn` in order; none when one has no type, is variadic or has
/// no schema.
std::optional<std::vector<GoWireSchema>> go_param_schemas(const model::ExportedFn& fn,
                                                          const std::vector<std::string>& sources);

/// The wire type the Rust side reads and writes for `schema`.
WireType go_wire_type(const GoWireSchema& schema);

/// Go statements appending the value of the expression `source` to the buffer `cwb`; loop
/// variables carry `depth`. Empty for a Tuple.
std::string go_wire_writer(std::string_view source, const GoWireSchema& schema, int depth);

/// Go statements reading one value from `cwr` into the assignable expression `target`; loop
/// variables carry `depth`. Empty for a Tuple.
std::string go_wire_reader(std::string_view target, const GoWireSchema& schema, int depth);

}  // namespace zelvane::codegen
