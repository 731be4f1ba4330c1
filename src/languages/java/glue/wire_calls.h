// The binary-wire path of a JVM crate: Java type texts parsed into wire shapes, the Java writer
// statements and reader expressions of each shape, and per function the Java body of
// `call_<fn>` with the Rust JNI function that reads the arguments and writes the result.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codegen/common/wire_type.h"
#include "model/manifest.h"
#include "model/port_scan.h"

namespace zelvane::codegen {

/// A wire shape as the Java side sees it: I64 and F64 carry the primitive name, List, Map and
/// Opt the declared text (a boxed Opt its boxed name), List whether it is a Java array.
struct JavaWireType {
  WireKind kind = WireKind::Str;
  std::string name;
  bool is_array = false;
  std::vector<JavaWireType> items;
};

/// The wire shape of a Java type text; none when the wire cannot carry it. Parameters are parsed
/// `lenient` (also `CharSequence` and `? extends T`), results strict.
std::optional<JavaWireType> parse_java_wire_type(std::string_view text, bool lenient);

/// The base text and the type arguments of "Base<A, B<C>>"; none when the text is not generic.
std::optional<std::pair<std::string, std::vector<std::string>>> split_generic_type(
    std::string_view text);

/// The Java statement that writes `value` to the writer `w`, locals suffixed with `depth` and
/// passed through `rename` (which keeps them clear of the parameter names).
std::string java_wire_write_stmt(std::string_view value, const JavaWireType& type, int depth,
                                 std::string_view writer = "w",
                                 const std::set<std::string>& taken = {});

/// The Java expression that reads one `type` from the reader `reader`; `used` holds the names
/// in scope and receives the lambda parameter names it picks. None when it cannot be read.
std::optional<std::string> java_wire_read_expr(const JavaWireType& type,
                                               std::set<std::string>& used,
                                               std::string_view reader = "r");

/// The shape the Rust glue reads and writes.
WireType to_wire_type(const JavaWireType& type);

/// One function on the wire path.
struct JavaWireCall {
  /// The members of the native class: the native declaration and `call_<fn>`.
  std::string java_members;
  model::ExportedFn export_fn;
  /// The Rust JNI function, with its schema statics.
  std::string rust;
};

/// The port functions that go over the wire, in port order.
std::vector<JavaWireCall> java_wire_call(const model::Manifest& manifest,
                                         std::span<const model::PortFn> functions);

/// The names of the functions called through `call_<fn>`: typed and wire.
std::set<std::string> java_direct_names(const model::Manifest& manifest,
                                        std::span<const model::PortFn> functions);

/// `name`, or `name` with "_zv" appended until it is none of `taken`.
std::string java_free_name(std::string_view name, const std::set<std::string>& taken);

}  // namespace zelvane::codegen
