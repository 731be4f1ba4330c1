/*
 * Parses Go type text into a schema tree, then walks that tree to produce the Rust-side wire type,
 * the Go statements that write a value and the Go statements that read one. Parsing recurses
 * through slices, maps and struct fields, and a single part without a wire shape makes the whole
 * type fail. The three walks have to agree on field order and on the presence byte before slices,
 * maps and structs, since the Go code sends no field names. Depth limits the recursion while
 * parsing and numbers the loop variables while generating.
 */
#include "languages/go/glue/wire_schema.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/error.h"
#include "base/text.h"
#include "languages/go/front/package.h"
#include "languages/go/glue/go_types.h"

namespace zelvane::codegen {
namespace {

// Nine levels of slices, maps and structs are too deep for the wire.
constexpr int kMaxDepth = 9;

// Looks the name up in the sources and builds a schema for each field the lookup returns. It calls
// back into go_wire_schema, so a struct that contains itself through a slice keeps descending
// until the depth limit ends it with no schema.
std::optional<GoWireSchema> struct_schema(std::string_view name,
                                          const std::vector<std::string>& sources, int depth) {
  std::optional<std::vector<front_end::GoStructField>> fields;
  try {
    fields = front_end::go_struct_types(sources, name);
  } catch (const Error&) {
    return std::nullopt;  // a source that does not parse declares nothing we can trust
  }
  if (!fields) return std::nullopt;
  GoWireSchema schema{GoWireKind::Struct, std::string(name), {}, {}};
  for (const front_end::GoStructField& field : *fields) {
    std::optional<GoWireSchema> type = go_wire_schema(field.type_text, sources, depth + 1);
    // A struct is taken whole or not at all: leaving out one unsupported field would lose its
    // value without notice.
    if (!type) return std::nullopt;
    schema.fields.push_back({field.name, field.json_key, std::move(*type)});
  }
  return schema;
}

// The value type of a map type text, for the reader's temporary.
std::string map_value_type(std::string_view map_type) {
  // For example, map[string][]string gives []string. Schemas made by go_wire_schema have this
  // prefix on their map types, so the fallback serves a Map schema built some other way.
  constexpr std::string_view kPrefix = "map[string]";
  if (map_type.starts_with(kPrefix)) return std::string(map_type.substr(kPrefix.size()));
  return "any";
}

}  // namespace

std::optional<GoWireSchema> go_wire_schema(std::string_view type_text,
                                           const std::vector<std::string>& sources, int depth) {
  // Eight slices around int put the int at depth 8, which passes; a ninth puts it at depth 9 and
  // the whole type is refused.
  if (depth >= kMaxDepth) return std::nullopt;
  const std::string_view text = trim(type_text);
  // Scalars are tried first and sorted by their C type. Int and Float keep the Go spelling because
  // the reader converts back to it, as in int32(cwr.i64()); Bool and Str are assigned without
  // conversion and need none.
  if (std::optional<GoScalarPair> pair = go_rust_type_pairs(text)) {
    const std::string_view c = pair->c_type;
    if (c == "int64_t") return GoWireSchema{GoWireKind::Int, std::string(text), {}, {}};
    if (c == "double") return GoWireSchema{GoWireKind::Float, std::string(text), {}, {}};
    if (c == "bool") return GoWireSchema{GoWireKind::Bool, {}, {}, {}};
    return GoWireSchema{GoWireKind::Str, {}, {}, {}};
  }
  // The wrapper keeps the full type text, not just the element's, because the reader passes it to
  // make.
  const auto wrap = [&](GoWireKind kind, std::string_view rest) -> std::optional<GoWireSchema> {
    std::optional<GoWireSchema> item = go_wire_schema(rest, sources, depth + 1);
    if (!item) return std::nullopt;
    return GoWireSchema{kind, std::string(text), {std::move(*item)}, {}};
  };
  if (text.starts_with("[]")) return wrap(GoWireKind::Slice, text.substr(2));
  // The prefix is 11 characters long, so map[string]int leaves int. A bare map[string] leaves an
  // empty value type, which the recursive call refuses.
  if (text.size() > 10 && text.starts_with("map[string]"))
    return wrap(GoWireKind::Map, text.substr(11));
  // What remains can only be an exported struct of this package. The character test turns away
  // arrays and generic instances, pointers, and names qualified by another package.
  if (text.empty() || !is_ascii_upper(text[0]) || text.find_first_of("[*.") != std::string::npos)
    return std::nullopt;
  return struct_schema(text, sources, depth);
}

std::optional<std::vector<GoWireSchema>> go_param_schemas(const model::ExportedFn& fn,
                                                          const std::vector<std::string>& sources) {
  std::vector<GoWireSchema> out;
  for (const model::Param& param : fn.params) {
    // One unsuitable parameter rejects the whole function, so a caller never gets a list shorter
    // than the parameter list.
    if (!param.native_type || go_is_variadic(param)) return std::nullopt;
    std::optional<GoWireSchema> schema = go_wire_schema(*param.native_type, sources, 0);
    if (!schema) return std::nullopt;
    out.push_back(std::move(*schema));
  }
  return out;
}

// Slice and Map need one item; at(0) throws when a hand-built schema has none.
WireType go_wire_type(const GoWireSchema& schema) {
  switch (schema.kind) {
    case GoWireKind::Int:
      return wire_of(WireKind::I64);
    case GoWireKind::Float:
      return wire_of(WireKind::F64);
    case GoWireKind::Bool:
      return wire_of(WireKind::Bool);
    case GoWireKind::Str:
      return wire_of(WireKind::Str);
    case GoWireKind::Slice:
      return wire_wrap(WireKind::List, go_wire_type(schema.items.at(0)), "go");
    case GoWireKind::Map:
      return wire_wrap(WireKind::Map, go_wire_type(schema.items.at(0)), "go");
    case GoWireKind::Struct: {
      // Fields keep the schema's order, which the Go writer and reader also follow, and carry the
      // json key, not the Go name.
      std::vector<WireField> fields;
      for (const GoWireField& field : schema.fields)
        fields.push_back({field.key, go_wire_type(field.schema)});
      return wire_record(WireKind::Struct, std::move(fields));
    }
    case GoWireKind::Tuple: {
      std::vector<WireType> items;
      for (const GoWireSchema& item : schema.items)
        items.push_back(go_wire_type(item));
      return wire_tuple(std::move(items));
    }
  }
  return wire_of(WireKind::Dyn);
}

// Returns text in which source is pasted as is, possibly several times, so it should be a plain
// variable or selector without side effects.
std::string go_wire_writer(std::string_view source, const GoWireSchema& schema, int depth) {
  switch (schema.kind) {
    case GoWireKind::Int:
      // Integers of different widths are all widened to int64, which matches the I64 wire type;
      // the reader narrows them again.
      return fmt::format("cwb = cwI64(cwb, int64({}))\n", source);
    case GoWireKind::Float:
      return fmt::format("cwb = cwF64(cwb, float64({}))\n", source);
    case GoWireKind::Bool:
      return fmt::format("cwb = cwBool(cwb, {})\n", source);
    case GoWireKind::Str:
      return fmt::format("cwb = cwStr(cwb, {})\n", source);
    case GoWireKind::Slice:
    case GoWireKind::Map: {
      const bool map = schema.kind == GoWireKind::Map;
      // A nil slice or map is the single byte 0; a non-nil one is 1, its length and its items.
      // Empty and nil therefore stay distinct.
      std::string out = fmt::format(
          "if {0} == nil {{\ncwb = append(cwb, 0)\n}} else {{\ncwb = append(cwb, 1)\n"
          "cwb = cwU32(cwb, len({0}))\n",
          source);
      if (map)
        out +=
            fmt::format("for k{0}, v{0} := range {1} {{\ncwb = cwStr(cwb, k{0})\n", depth, source);
      else
        out += fmt::format("for _, v{} := range {} {{\n", depth, source);
      // The element is the loop variable of this level, and the deeper number keeps a nested loop
      // from shadowing it: v0 is ranged over by a loop that declares v1.
      out += go_wire_writer(fmt::format("v{}", depth), schema.items.at(0), depth + 1);
      return out + "}\n}\n";
    }
    case GoWireKind::Struct: {
      // A Go struct value cannot be nil, so its presence byte is a constant 1. It must still be
      // written because the struct layout starts with it.
      std::string out = "cwb = append(cwb, 1)\n";
      for (const GoWireField& field : schema.fields)
        out += go_wire_writer(fmt::format("{}.{}", source, field.name), field.schema, depth + 1);
      return out;
    }
    case GoWireKind::Tuple:
      return "";
  }
  return "";
}

// A target whose presence byte is not 1 is left untouched, so it should hold its zero value
// beforehand.
std::string go_wire_reader(std::string_view target, const GoWireSchema& schema, int depth) {
  switch (schema.kind) {
    case GoWireKind::Int:
      return fmt::format("{} = {}(cwr.i64())\n", target, schema.go_type);
    case GoWireKind::Float:
      return fmt::format("{} = {}(cwr.f64())\n", target, schema.go_type);
    case GoWireKind::Bool:
      return fmt::format("{} = cwr.bool()\n", target);
    case GoWireKind::Str:
      return fmt::format("{} = cwr.str()\n", target);
    case GoWireKind::Slice:
      // The slice gets its full length first, so the loop can assign through the index; ranging
      // over values would fill copies.
      return fmt::format(
          "if cwr.u8() == 1 {{\nn{d} := cwr.u32()\n{t} = make({ty}, n{d})\n"
          "for i{d} := range {t} {{\n{item}}}\n}}\n",
          fmt::arg("d", depth), fmt::arg("t", target), fmt::arg("ty", schema.go_type),
          fmt::arg("item", go_wire_reader(fmt::format("{}[i{}]", target, depth), schema.items.at(0),
                                          depth + 1)));
    case GoWireKind::Map:
      // Go does not allow assigning to a field of a map element, so the value is built in a
      // temporary and stored afterwards. Declaring it inside the loop gives each entry a fresh
      // zero value. If a key repeats, the last entry wins.
      return fmt::format(
          "if cwr.u8() == 1 {{\nn{d} := cwr.u32()\n{t} = make({ty}, n{d})\n"
          "for j{d} := 0; j{d} < n{d}; j{d}++ {{\nk{d} := cwr.str()\nvar v{d} {vt}\n{item}"
          "{t}[k{d}] = v{d}\n}}\n}}\n",
          fmt::arg("d", depth), fmt::arg("t", target), fmt::arg("ty", schema.go_type),
          fmt::arg("vt", map_value_type(schema.go_type)),
          fmt::arg("item",
                   go_wire_reader(fmt::format("v{}", depth), schema.items.at(0), depth + 1)));
    case GoWireKind::Struct: {
      std::string out = "if cwr.u8() == 1 {\n";
      for (const GoWireField& field : schema.fields)
        out += go_wire_reader(fmt::format("{}.{}", target, field.name), field.schema, depth + 1);
      return out + "}\n";
    }
    case GoWireKind::Tuple:
      return "";
  }
  return "";
}

}  // namespace zelvane::codegen
