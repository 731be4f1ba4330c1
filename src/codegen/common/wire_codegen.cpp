/*
 * Builds Rust source text for entry points that read arguments from a binary reader `r`, call a
 * port function and write its result into a writer `w`. The TypeScript types of an export become a
 * tree of WireType, which is walked side by side with the text of the matching Rust type. A
 * nullopt means that such a pair has no form; it travels up through the recursion, and unless a
 * JSON fallback catches it the function is left out. Schemas are named before the expressions are
 * built, and a static is emitted when the built text mentions its name.
 */
#include "codegen/common/wire_codegen.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/embedded.h"
#include "base/error.h"
#include "base/names.h"
#include "base/text.h"
#include "codegen/common/naming.h"
#include "front_end/common/unit_walk.h"
#include "surface/type_mapping.h"

namespace zelvane::codegen {
namespace {

using ts::TsType;
using ts::TsTypeKind;

// Generated reading and writing code nests one level per wire type level; deeper types (which
// the TypeScript conversion never builds) do not go over the wire.
constexpr int kMaxNesting = 64;

// The conversion of TypeScript types stops at this depth with Dyn.
constexpr int kMaxTsDepth = 7;

bool is_json_value_type(std::string_view trimmed) {
  return trimmed == "Value" || trimmed == "serde_json::Value";
}

bool is_optional_json_value_type(std::string_view stripped) {
  return stripped == "Option<Value>" || stripped == "Option<serde_json::Value>";
}

// The inner text of `name<...>` or `std::collections::name<...>`, trimmed.
std::optional<std::string_view> generic_inner(std::string_view trimmed, std::string_view name) {
  // The optional path is 18 characters long. What follows the name must be `<`, so asking for
  // "Vec" refuses "VecDeque<f64>", whose rest is "Deque<f64>".
  std::string_view rest = trimmed;
  if (rest.starts_with("std::collections::")) rest.remove_prefix(18);
  if (!rest.starts_with(name)) return std::nullopt;
  rest.remove_prefix(name.size());
  if (!rest.starts_with('<') || !rest.ends_with('>') || rest.size() < 2) return std::nullopt;
  return trim(rest.substr(1, rest.size() - 2));
}

// V of a `HashMap`, `BTreeMap` or `IndexMap` keyed by `String`.
std::optional<std::string_view> string_keyed_map_value(std::string_view trimmed) {
  for (std::string_view name : {"HashMap", "BTreeMap", "IndexMap"}) {
    std::optional<std::string_view> inner = generic_inner(trimmed, name);
    if (!inner) continue;
    // The first comma ends the key, since an accepted key is exactly "String". The value may hold
    // commas of its own: "HashMap<String, BTreeMap<String, f64>>" gives "BTreeMap<String, f64>".
    std::size_t comma = inner->find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    if (trim(inner->substr(0, comma)) != "String") return std::nullopt;
    return trim(inner->substr(comma + 1));
  }
  return std::nullopt;
}

// A static is named bare ("S_F_0") and needs `&`; a nested schema is spelled "S_F_0.inner()", and
// its closing parenthesis marks it as an expression to pass on unchanged.
std::string schema_ref(std::string_view schema_name) {
  if (schema_name.ends_with(')')) return std::string(schema_name);
  return fmt::format("&{}", schema_name);
}

// A reading expression as the body of an item closure: its only trailing `?` dropped, else
// wrapped in `Ok(...)`.
std::string closure_body(const std::string& expression) {
  // "r.f64()?" becomes "r.f64()", which is already a Result. "r.map(|r|
  // r.f64())?.into_iter().collect()" ends in a plain value, so it becomes "Ok(...)" around the
  // whole text.
  if (expression.ends_with('?') && std::count(expression.begin(), expression.end(), '?') == 1)
    return expression.substr(0, expression.size() - 1);
  return fmt::format("Ok({})", expression);
}

// Gives the first item or null when there is none. The read and write paths turn null into
// nullopt, while schema_at turns it into Dyn.
const WireType* item_of(const WireType& type) {
  return type.items.empty() ? nullptr : &type.items.front();
}

// Declared ahead because read_value_at, read_form and read_item call one another in a cycle, going
// down one wire level per turn.
std::optional<std::string> read_value_at(const WireType& type, std::string_view rust_type,
                                         std::string_view schema_name, int depth);

// Goes one level down: the schema name gains ".inner()" in step with the wire type, so "S_F_0"
// becomes "S_F_0.inner()" for the items of a list. The result is a closure body and not a
// statement.
std::optional<std::string> read_item(const WireType& type, std::string_view rust_type,
                                     std::string_view schema_name, int depth) {
  const WireType* item = item_of(type);
  if (item == nullptr) return std::nullopt;
  std::optional<std::string> expression =
      read_value_at(*item, rust_type, fmt::format("{}.inner()", schema_name), depth + 1);
  if (!expression) return std::nullopt;
  return closure_body(*expression);
}

// Pairs the wire kind with the spelling of the Rust type. Scalars must match exactly, so a Num
// against "i32" has no form here. `t` must already be trimmed.
std::optional<std::string> read_form(const WireType& type, std::string_view t,
                                     std::string_view schema_name, int depth) {
  std::string stripped = strip_whitespace(t);
  auto with_item = [&](std::string_view item_type,
                       std::string_view format) -> std::optional<std::string> {
    std::optional<std::string> item = read_item(type, item_type, schema_name, depth);
    if (!item) return std::nullopt;
    // The nested text goes in as an argument, so braces inside it are copied and not taken for
    // format fields. Every template passed here therefore holds a single `{}`.
    return fmt::format(fmt::runtime(format), *item);
  };
  switch (type.kind) {
    case WireKind::Dyn:
      if (is_optional_json_value_type(stripped)) return "wire::read_dyn_opt(r)?";
      // This literal is returned without going through fmt, so `{e}` has single braces, unlike the
      // doubled ones in read_value_at.
      return "serde_json::from_value(wire::read_dyn(r)?).map_err(|e| format!(\"TypeError: "
             "{e}\"))?";
    case WireKind::I64:
      if (t == "i64") return "r.i64()?";
      return std::nullopt;
    case WireKind::F64:
    case WireKind::Num:
      if (t == "f64") return "r.f64()?";
      return std::nullopt;
    case WireKind::Bool:
      if (t == "bool") return "r.bool()?";
      return std::nullopt;
    case WireKind::Str:
      if (t == "String") return "r.string()?";
      return std::nullopt;
    case WireKind::Str16:
      if (t == "String") return "r.string16()?";
      if (stripped == "Vec<u16>") return "r.units()?";
      return std::nullopt;
    case WireKind::List:
      if (std::optional<std::string_view> inner = generic_inner(t, "Vec"))
        return with_item(*inner, "r.list(|r| {})?");
      return std::nullopt;
    case WireKind::Map:
      // The closing `collect()` takes its target from the surrounding type, so one text serves
      // HashMap, BTreeMap and IndexMap alike.
      if (std::optional<std::string_view> value = string_keyed_map_value(t))
        return with_item(*value, "r.map(|r| {})?.into_iter().collect()");
      return std::nullopt;
    case WireKind::Map16:
      if (std::optional<std::string_view> value = string_keyed_map_value(t))
        return with_item(*value, "r.map16(|r| {})?.into_iter().collect()");
      return std::nullopt;
    case WireKind::Opt:
      if (std::optional<std::string_view> inner = generic_inner(t, "Option"))
        return with_item(*inner, "r.opt(|r| {})?");
      // The Rust type has no Option although the wire type is optional, so only the wire side goes
      // down a level and `t` stays as it is. Opt of F64 read as "f64" gives "r.required(|r|
      // r.f64())?".
      return with_item(t, "r.required(|r| {})?");
    case WireKind::OptJs:
      if (std::optional<std::string_view> inner = generic_inner(t, "Option"))
        return with_item(*inner, "r.opt_js(|r| {})?");
      return with_item(t, "r.required_js(|r| {})?");
    // Records and tuples have no direct form; they can still be read by the JSON fallback in
    // read_value_at when the Rust type mentions Value.
    case WireKind::Struct:
    case WireKind::Tuple:
    case WireKind::Obj:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> read_value_at(const WireType& type, std::string_view rust_type,
                                         std::string_view schema_name, int depth) {
  if (depth > kMaxNesting) return std::nullopt;
  std::string_view t = trim(rust_type);
  // This test has to come before read_form, whose Dyn case accepts any Rust type and would read a
  // plain Value without its schema.
  if (is_json_value_type(t))
    return fmt::format("wire::read_value(r, {})?", schema_ref(schema_name));
  if (std::optional<std::string> form = read_form(type, t, schema_name, depth)) return form;
  // Fallback for composite types that mention Value: the data is read as JSON against the schema
  // and then deserialized. It works at inner levels too: an Opt of Obj read as
  // "Option<HashMap<String, Value>>" takes the direct form for the Option and this one, with
  // "S_F_0.inner()", for the map.
  if (t.find("Value") != std::string_view::npos) {
    return fmt::format(
        "serde_json::from_value(wire::read_value(r, {})?).map_err(|e| format!(\"TypeError: "
        "{{e}}\"))?",
        schema_ref(schema_name));
  }
  return std::nullopt;
}

// Drops the path in front of a type name, so "std::primitive::f64" compares equal to "f64"; text
// without "::" is returned whole.
std::string_view last_path_segment(std::string_view t) {
  std::size_t colons = t.rfind("::");
  return colons == std::string_view::npos ? t : t.substr(colons + 2);
}

std::optional<std::string> write_at(const WireType& type, std::string_view rust_type,
                                    std::string_view value_expr, std::string_view schema_name,
                                    int depth);

// The writing counterpart of read_form, giving statements instead of an expression. `v` is
// `value_expr` made ready for method calls; both stand for a reference, which is why scalars are
// written as `*v`.
std::optional<std::string> write_form(const WireType& type, std::string_view t,
                                      const std::string& v, std::string_view value_expr,
                                      std::string_view schema_name, int depth) {
  std::string stripped = strip_whitespace(t);
  std::string inner_schema = fmt::format("{}.inner()", schema_name);
  // The depth in the names keeps nested loops apart. A list of lists of F64, from "out" as
  // "Vec<Vec<f64>>", gives "w.tag(1); w.count(out.len()); for x0 in out.iter() { w.tag(1);
  // w.count(x0.len()); for x1 in x0.iter() { w.f64(*x1); } }".
  std::string x = fmt::format("x{}", depth);
  std::string k = fmt::format("k{}", depth);
  auto item_for = [&](std::string_view item_type,
                      std::string_view item_value) -> std::optional<std::string> {
    const WireType* item = item_of(type);
    if (item == nullptr) return std::nullopt;
    return write_at(*item, item_type, item_value, inner_schema, depth + 1);
  };
  // With an Option, a present value is written as tag 1 followed by the item, and None as
  // `none_tag` alone. Matching on a reference binds `x` as a reference too, as the item code
  // expects.
  auto optional = [&](int none_tag) -> std::optional<std::string> {
    if (std::optional<std::string_view> inner = generic_inner(t, "Option")) {
      std::optional<std::string> item = item_for(*inner, x);
      if (!item) return std::nullopt;
      return fmt::format("match {} {{ Some({}) => {{ w.tag(1); {} }} None => w.tag({}) }}", v, x,
                         *item, none_tag);
    }
    // A Rust type without Option has a value in every case, so tag 1 is written unconditionally
    // and the same expression is handed one wire level down.
    std::optional<std::string> item = item_for(t, value_expr);
    if (!item) return std::nullopt;
    return fmt::format("w.tag(1); {}", *item);
  };
  // `key_writer` is the name of the method pasted after "w.", which is the sole difference between
  // Map and Map16. The count goes out before the entries, and each entry is its key followed by
  // its value.
  auto keyed = [&](std::string_view key_writer) -> std::optional<std::string> {
    std::optional<std::string_view> value = string_keyed_map_value(t);
    if (!value) return std::nullopt;
    std::optional<std::string> item = item_for(*value, x);
    if (!item) return std::nullopt;
    return fmt::format(
        "w.tag(1); w.count({v}.len()); for ({k}, {x}) in {v}.iter() {{ w.{w}({k}); {item} }}",
        fmt::arg("v", v), fmt::arg("k", k), fmt::arg("x", x), fmt::arg("w", key_writer),
        fmt::arg("item", *item));
  };
  switch (type.kind) {
    case WireKind::Dyn:
      // Floats are written directly because serde_json's `to_value` turns NaN and the infinities
      // into null. An f32 is widened first, since the writer method is the one for f64.
      if (std::string_view last = last_path_segment(t); last == "f64")
        return fmt::format("w.tag(4); w.f64(*{});", v);
      if (std::string_view last = last_path_segment(t); last == "f32")
        return fmt::format("w.tag(4); w.f64(f64::from(*{}));", v);
      return fmt::format(
          "wire::write_dyn(w, &serde_json::to_value({}).map_err(|e| e.to_string())?);", v);
    case WireKind::I64:
      if (t == "i64") return fmt::format("w.i64(*{});", v);
      return std::nullopt;
    case WireKind::F64:
    case WireKind::Num:
      if (t == "f64") return fmt::format("w.f64(*{});", v);
      return std::nullopt;
    case WireKind::Bool:
      if (t == "bool") return fmt::format("w.bool(*{});", v);
      return std::nullopt;
    case WireKind::Str:
      if (t == "String") return fmt::format("w.string({});", v);
      return std::nullopt;
    case WireKind::Str16:
      if (t == "String") return fmt::format("w.string16({});", v);
      if (stripped == "Vec<u16>") return fmt::format("w.units({});", v);
      return std::nullopt;
    case WireKind::List: {
      std::optional<std::string_view> inner = generic_inner(t, "Vec");
      if (!inner) return std::nullopt;
      std::optional<std::string> item = item_for(*inner, x);
      if (!item) return std::nullopt;
      return fmt::format("w.tag(1); w.count({v}.len()); for {x} in {v}.iter() {{ {item} }}",
                         fmt::arg("v", v), fmt::arg("x", x), fmt::arg("item", *item));
    }
    case WireKind::Map:
      return keyed("string");
    case WireKind::Map16:
      return keyed("string16");
    case WireKind::Opt:
      return optional(0);
    case WireKind::OptJs:
      // None becomes tag 0 where undefined is allowed and tag 2 otherwise, whereas a plain Opt
      // uses 0 in both cases.
      return optional(type.undefined_allowed ? 0 : 2);
    case WireKind::Struct:
    case WireKind::Tuple:
    case WireKind::Obj:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> write_at(const WireType& type, std::string_view rust_type,
                                    std::string_view value_expr, std::string_view schema_name,
                                    int depth) {
  if (depth > kMaxNesting) return std::nullopt;
  // In Rust a method call binds tighter than `&`, so "&a.len()" would borrow the length;
  // "(&a).len()" asks the referenced value.
  std::string v =
      value_expr.starts_with('&') ? fmt::format("({})", value_expr) : std::string(value_expr);
  std::string_view t = trim(rust_type);
  if (is_json_value_type(t))
    return fmt::format("wire::write_value(w, {}, {})?;", v, schema_ref(schema_name));
  // Same order as in read_value_at: the direct form first, then a detour through serde_json for
  // types that mention Value. Both sides must choose alike for a given type, or the generated code
  // would not follow one layout.
  if (std::optional<std::string> form = write_form(type, t, v, value_expr, schema_name, depth))
    return form;
  if (t.find("Value") != std::string_view::npos) {
    return fmt::format(
        "wire::write_value(w, &serde_json::to_value({}).map_err(|e| e.to_string())?, {})?;", v,
        schema_ref(schema_name));
  }
  return std::nullopt;
}

// Spells the type as nested Rust constants. A Tuple of Num and Str gives
// "wire::Schema::Tuple(&[wire::Schema::Num, wire::Schema::Str])". Beyond the nesting limit it
// falls back to Dyn, where reading and writing give up with nullopt.
std::string schema_at(const WireType& type, int depth) {
  if (depth > kMaxNesting) return "wire::Schema::Dyn";
  auto item = [&] {
    const WireType* inner = item_of(type);
    return inner == nullptr ? std::string("wire::Schema::Dyn") : schema_at(*inner, depth + 1);
  };
  auto fields = [&] {
    std::vector<std::string> parts;
    for (const WireField& field : type.fields)
      parts.push_back(
          fmt::format("({}, {})", debug_quote(field.key), schema_at(field.type, depth + 1)));
    return join(parts, ", ");
  };
  switch (type.kind) {
    case WireKind::I64:
      return "wire::Schema::I64";
    case WireKind::F64:
      return "wire::Schema::F64";
    case WireKind::Bool:
      return "wire::Schema::Bool";
    case WireKind::Str:
      return "wire::Schema::Str";
    case WireKind::Num:
      return "wire::Schema::Num";
    case WireKind::Str16:
      return "wire::Schema::Str16";
    case WireKind::Dyn:
      return "wire::Schema::Dyn";
    case WireKind::List:
      return fmt::format("wire::Schema::List(&{})", item());
    case WireKind::Map:
      return fmt::format("wire::Schema::Map(&{})", item());
    case WireKind::Opt:
      return fmt::format("wire::Schema::Opt(&{})", item());
    case WireKind::OptJs:
      return fmt::format("wire::Schema::OptJs(&{})", item());
    case WireKind::Map16:
      return fmt::format("wire::Schema::Map16(&{})", item());
    case WireKind::Tuple: {
      std::vector<std::string> parts;
      for (const WireType& part : type.items)
        parts.push_back(schema_at(part, depth + 1));
      return fmt::format("wire::Schema::Tuple(&[{}])", join(parts, ", "));
    }
    case WireKind::Struct:
      return fmt::format("wire::Schema::Struct(&[{}])", fields());
    case WireKind::Obj:
      return fmt::format("wire::Schema::Obj(&[{}])", fields());
  }
  return "wire::Schema::Dyn";
}

bool is_string_like(const TsType& t) {
  return t.kind == TsTypeKind::String || t.kind == TsTypeKind::StringLiteral;
}
bool is_number_like(const TsType& t) {
  return t.kind == TsTypeKind::Number || t.kind == TsTypeKind::NumberLiteral ||
         t.kind == TsTypeKind::Integer;
}
bool is_boolean_like(const TsType& t) {
  return t.kind == TsTypeKind::Boolean || t.kind == TsTypeKind::BooleanLiteral;
}

// An optional member or parameter: an OptJs lets `undefined` through, Dyn stays, anything else
// is wrapped.
WireType allow_undefined(WireType type) {
  // Setting the flag keeps a single optional level and whatever is stored about null. A second
  // wrapper would match "Option<f64>" at the outer level and leave the inner one to
  // "r.required_js".
  if (type.kind == WireKind::OptJs) {
    type.undefined_allowed = true;
    return type;
  }
  if (type.kind == WireKind::Dyn) return type;
  return wire_opt_js(std::move(type), false, true);
}

WireType union_to_wire(const TsType& type, std::span<const model::TypeDecl> declarations,
                       int depth) {
  // Null and undefined are set aside first and come back as a wrapper at the end. So "'a' | 'b' |
  // null" becomes Str16 inside an OptJs, while "string | number | null" ends as a bare Dyn.
  bool has_null = false;
  bool has_undefined = false;
  std::vector<const TsType*> members;
  for (const TsType& member : type.items) {
    if (member.kind == TsTypeKind::Null) {
      has_null = true;
    } else if (member.kind == TsTypeKind::Undefined) {
      has_undefined = true;
    } else {
      members.push_back(&member);
    }
  }
  // Needed before the tests below: `all_of` is true for an empty range, so a union of just null
  // and undefined would otherwise become Str16.
  if (members.empty()) return wire_of(WireKind::Dyn);
  auto all = [&](bool (*like)(const TsType&)) {
    return std::all_of(members.begin(), members.end(), [&](const TsType* m) { return like(*m); });
  };
  WireType result;
  if (all(is_string_like)) {
    result = wire_of(WireKind::Str16);
  } else if (all(is_number_like)) {
    result = wire_of(WireKind::Num);
  } else if (all(is_boolean_like)) {
    result = wire_of(WireKind::Bool);
  } else if (members.size() == 1) {
    // One member of another kind, such as an array or a reference, is converted by itself; the
    // added depth keeps the recursion bounded.
    result = ts_type_to_wire(*members.front(), declarations, depth + 1);
  } else {
    return wire_of(WireKind::Dyn);
  }
  if ((has_null || has_undefined) && result.kind != WireKind::Dyn)
    return wire_opt_js(std::move(result), has_null, has_undefined);
  return result;
}

// The declarations each export file sees, read once per file name within one generation.
class DeclarationFiles {
 public:
  explicit DeclarationFiles(std::filesystem::path root) : root_(std::move(root)) {}

  // Returns a reference that stays valid while further files are added, because std::map does not
  // move its nodes. wire_function relies on this for as long as it holds the declarations.
  const std::vector<model::TypeDecl>& of(const std::string& file) {
    auto found = by_file_.find(file);
    if (found != by_file_.end()) return found->second;
    std::vector<model::TypeDecl> declarations;
    // A failure drops what was collected so far, and the empty list is stored as well, so the file
    // is not tried again. `visited` starts fresh for each file, while the module cache is shared.
    try {
      std::unordered_set<std::string> visited;
      ts::collect_ts_unit(root_, file, std::nullopt, 0, cache_, visited, declarations);
    } catch (const Error&) {
      declarations.clear();
    }
    return by_file_.emplace(file, std::move(declarations)).first->second;
  }

  /// The parsed type of a type text; a unit repeats a few types many times.
  const ts::TsType& parsed(const std::string& text) {
    // Rehashing an unordered_map leaves references to its elements valid, so a returned type
    // outlives later insertions.
    auto found = parsed_.find(text);
    if (found != parsed_.end()) return found->second;
    return parsed_.emplace(text, ts::parse_ts_type(text)).first->second;
  }

 private:
  std::filesystem::path root_;
  ts::TsModuleCache cache_;
  std::map<std::string, std::vector<model::TypeDecl>> by_file_;
  std::unordered_map<std::string, ts::TsType> parsed_;
};

// Without a default label the compiler can warn when an enumerator is missing here; the final
// return covers values outside the enumeration.
bool is_binding_wire_kind(model::BindingKind kind) {
  switch (kind) {
    case model::BindingKind::Napi:
    case model::BindingKind::Wasm:
      return true;
    case model::BindingKind::Pyo3:
    case model::BindingKind::CAbi:
    case model::BindingKind::Ffi:
      return false;
  }
  return false;
}

// A name the JS glue can write after `module.exports.` and the Rust glue inside a string.
bool is_plain_js_name(std::string_view name) {
  // The test is limited to ASCII, and with quotes, backslashes and "#" refused the name can be
  // pasted without escaping. A leading digit would not form a valid property name after the dot.
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
  });
}

// Rust accepts `r#` just at the start of an identifier, so it has to go before a prefix or suffix
// is attached: "r#type" yields "type_wire".
std::string_view without_raw_prefix(std::string_view name) {
  while (name.starts_with("r#"))
    name.remove_prefix(2);
  return name;
}

// Starts from the TypeScript side and then lets the Rust side overrule it. A parameter with a
// default value counts as optional, since the caller may leave it out.
std::vector<WireType> param_wire_types(const model::ExportedFn& export_fn,
                                       const model::PortFn& port,
                                       std::span<const model::TypeDecl> declarations,
                                       DeclarationFiles& files) {
  std::vector<WireType> types;
  for (const model::Param& param : export_fn.params) {
    WireType type = ts_type_to_wire(files.parsed(param.ts_type), declarations, 0);
    if (param.optional || param.default_value) type = allow_undefined(std::move(type));
    types.push_back(std::move(type));
  }
  // Where the port takes a raw JSON value, the declared TypeScript type is replaced by Dyn. This
  // runs after allow_undefined and so also removes an optional wrapper.
  for (std::size_t i = 0; i < types.size() && i < port.params.size(); ++i) {
    std::string stripped = strip_whitespace(port.params[i].ty);
    if (is_json_value_type(stripped) || is_optional_json_value_type(stripped))
      types[i] = wire_of(WireKind::Dyn);
  }
  return types;
}

std::optional<WireFunction> wire_function(const model::Manifest& manifest,
                                          const model::PortFn& port, DeclarationFiles& files) {
  bool wasm = manifest.kind == model::BindingKind::Wasm;
  // An async port has no place in the generated body, which calls the port and writes its result
  // in one synchronous closure.
  if (port.is_async) return std::nullopt;
  for (const model::PortParam& param : port.params) {
    // The generated body sends back the return value alone, so changes made through a `&mut`
    // argument would be lost.
    if (trim_start(param.ty).starts_with("&mut ")) return std::nullopt;
  }
  // A wasm function qualifies when its result or at least one parameter has wire kind 1; napi
  // functions skip this test.
  if (wasm) {
    bool json = surface::wire_kind_of_rust_type(port.returns) == 1;
    for (const model::PortParam& param : port.params)
      json = json || surface::wire_kind_of_rust_type(param.ty) == 1;
    if (!json) return std::nullopt;
  }
  auto export_it = std::find_if(manifest.exports.begin(), manifest.exports.end(),
                                [&](const model::ExportedFn& e) { return e.name == port.name; });
  if (export_it == manifest.exports.end()) return std::nullopt;
  const model::ExportedFn& export_fn = *export_it;
  // Parameters are paired by index and the loops stop at the shorter list, so a difference in
  // length would silently drop arguments.
  if (export_fn.params.size() != port.params.size()) return std::nullopt;
  for (const model::Param& param : export_fn.params) {
    if (param.rest) return std::nullopt;
  }
  // The last of the cheap checks; from here on, source files may be read and types parsed.
  if (!is_plain_js_name(port.name)) return std::nullopt;

  const std::vector<model::TypeDecl>& declarations = files.of(export_fn.file);
  WireFunction function;
  function.params = param_wire_types(export_fn, port, declarations, files);
  if (port.returns != "()")
    function.result = ts_type_to_wire(files.parsed(export_fn.returns), declarations, 0);

  // With the prefix "S_F" the parameters use "S_F_0", "S_F_1" and so on, and the result uses
  // "S_F_OUT".
  std::string prefix = "S_" + to_upper(without_raw_prefix(snake_case_ident(port.name)));
  std::vector<std::string> statics;
  std::optional<std::string> reads =
      rust_wire_read_expr(function.params, port.params, prefix, statics);
  if (!reads) return std::nullopt;

  std::vector<std::string> names;
  // A borrowed parameter was read into an owned local, so the call lends it with `&`; the others
  // are moved into the call.
  for (const model::PortParam& param : port.params)
    names.push_back(surface::owned_form_of_borrow(param.ty) ? "&" + param.name : param.name);
  std::string call =
      fmt::format("port::{}({}){}", port.rust_name, join(names, ", "), port.fallible ? "?" : "");
  std::string body;
  if (!function.result) {
    body = fmt::format("        let () = {};\n", call);
  } else {
    std::string out_schema = prefix + "_OUT";
    std::optional<std::string> write =
        rust_wire_write_expr(*function.result, port.returns, "out", out_schema, 0);
    if (!write) return std::nullopt;
    // Nested uses such as "S_F_OUT.inner()" contain the name too, so this search finds them. A
    // result written without a schema gets no static, which Rust would report as unused.
    if (write->find(out_schema) != std::string::npos) {
      statics.push_back(fmt::format("static {}: wire::Schema = {};", out_schema,
                                    wire_schema_expr(*function.result)));
    }
    // `let out = &call` extends the life of the temporary to the end of the block, and it gives
    // the write code the reference it expects.
    body = fmt::format("        let out = &{};\n        {}\n", call, *write);
  }
  // Decides whether the closure parameter needs its real name; an underscore silences Rust's
  // warning for an unused one. Without parameters `reads` is empty, so the reader becomes `_r`.
  auto mentions = [](std::string_view text, char name) {
    return text.find(fmt::format("{}.", name)) != std::string_view::npos ||
           text.find(fmt::format("({}", name)) != std::string_view::npos;
  };
  std::string_view reader = mentions(*reads, 'r') ? "r" : "_r";
  std::string_view writer = mentions(body, 'w') ? "w" : "_w";

  std::string& entry = function.entry;
  // The statics must stand before the function's attributes, which apply to the item that follows
  // them. A port "add" is exported as "addWire" from the Rust function "add_wire".
  entry = "\n";
  for (const std::string& line : statics)
    entry += line + "\n";
  entry += fmt::format("/// `{}` over the binary wire.\n", port.name);
  entry += fmt::format("#[{}(js_name = {})]\n", wasm ? "wasm_bindgen" : "napi",
                       debug_quote(port.name + "Wire"));
  entry += fmt::format("pub fn {}_wire({}) -> {} {{\n", without_raw_prefix(port.rust_name),
                       wasm ? "len: u32" : "", wasm ? "Result<u32, JsError>" : "napi::Result<f64>");
  entry += fmt::format("    wire_io({}|{}, {}| {{\n", wasm ? "len, " : "", reader, writer);
  entry += *reads;
  entry += body;
  entry += "        Ok(())\n    })\n}\n";
  function.export_fn = export_fn;
  function.port = port;
  return function;
}

}  // namespace

WireType ts_type_to_wire(const TsType& type, std::span<const model::TypeDecl> declarations,
                         int depth) {
  // This limit also ends recursive types. For "type Tree = { kids: Tree[] }", reference, object
  // and array each use one level, so the object is reached at depths 1 and 4, and the third time,
  // at 7, it is cut: Obj with kids as a List of Obj with kids as a List of Dyn.
  if (depth >= kMaxTsDepth) return wire_of(WireKind::Dyn);
  switch (type.kind) {
    case TsTypeKind::String:
    case TsTypeKind::StringLiteral:
      return wire_of(WireKind::Str16);
    case TsTypeKind::Number:
    case TsTypeKind::NumberLiteral:
    case TsTypeKind::Integer:
      return wire_of(WireKind::Num);
    case TsTypeKind::Boolean:
    case TsTypeKind::BooleanLiteral:
      return wire_of(WireKind::Bool);
    case TsTypeKind::Array:
      if (type.items.size() != 1) return wire_of(WireKind::Dyn);
      return wire_wrap(WireKind::List, ts_type_to_wire(type.items.front(), declarations, depth + 1),
                       "ts");
    case TsTypeKind::Union:
      return union_to_wire(type, declarations, depth);
    case TsTypeKind::Object: {
      // A pure index signature becomes a map. Mixed with named members it becomes Dyn, as does an
      // object of 256 members, while 255 still form an Obj. An object with neither gives an Obj
      // without fields.
      if (!type.index.empty() && type.members.empty())
        return wire_map16(ts_type_to_wire(type.index.front(), declarations, depth + 1));
      if (!type.index.empty() || type.members.size() > 255) return wire_of(WireKind::Dyn);
      std::vector<WireField> fields;
      for (const ts::TsMember& member : type.members) {
        WireType field = ts_type_to_wire(member.type, declarations, depth + 1);
        if (member.optional) field = allow_undefined(std::move(field));
        fields.push_back({member.name, std::move(field)});
      }
      return wire_record(WireKind::Obj, std::move(fields));
    }
    case TsTypeKind::Reference: {
      TsType resolved = ts::resolve_type_reference(type, declarations);
      // A reference that cannot be resolved comes back unchanged; following it again would lead
      // nowhere.
      if (resolved == type) return wire_of(WireKind::Dyn);
      return ts_type_to_wire(resolved, declarations, depth + 1);
    }
    case TsTypeKind::Null:
    case TsTypeKind::Undefined:
    case TsTypeKind::Tuple:
    case TsTypeKind::Unknown:
      return wire_of(WireKind::Dyn);
  }
  return wire_of(WireKind::Dyn);
}

std::string wire_schema_expr(const WireType& type) {
  return schema_at(type, 0);
}

std::optional<std::string> rust_wire_read_value(const WireType& type, std::string_view rust_type,
                                                std::string_view schema_name) {
  return read_value_at(type, rust_type, schema_name, 0);
}

std::optional<std::string> rust_wire_read_expr(std::span<const WireType> params,
                                               std::span<const model::PortParam> port_params,
                                               std::string_view schema_prefix,
                                               std::vector<std::string>& statics) {
  std::string text;
  // Collected apart so that the caller's `statics` stays untouched when a later parameter has no
  // reading.
  std::vector<std::string> added;
  for (std::size_t i = 0; i < params.size() && i < port_params.size(); ++i) {
    std::string schema_name = fmt::format("{}_{}", schema_prefix, i);
    // A borrowed parameter is read into its owned form, which the port then borrows.
    const std::string type =
        surface::owned_form_of_borrow(port_params[i].ty).value_or(port_params[i].ty);
    std::optional<std::string> expression = rust_wire_read_value(params[i], type, schema_name);
    if (!expression) return std::nullopt;
    // The reads run in statement order, so parameter order is also the order on the wire. A Num
    // parameter `a` of type f64 gives "let a: f64 = r.f64()?;" and, as no schema is mentioned, no
    // static.
    text += fmt::format("        let {}: {} = {};\n", port_params[i].name, type, *expression);
    if (expression->find(schema_name) != std::string::npos) {
      added.push_back(
          fmt::format("static {}: wire::Schema = {};", schema_name, wire_schema_expr(params[i])));
    }
  }
  statics.insert(statics.end(), added.begin(), added.end());
  return text;
}

std::optional<std::string> rust_wire_write_expr(const WireType& type, std::string_view rust_type,
                                                std::string_view value_expr,
                                                std::string_view schema_name, int depth) {
  // The starting depth comes from the caller because it names the loop variables: from depth 2
  // they begin with x2. It also counts towards the nesting limit.
  return write_at(type, rust_type, value_expr, schema_name, depth);
}

std::vector<WireFunction> napi_export_signatures(const model::Manifest& manifest,
                                                 std::span<const model::PortFn> functions) {
  std::vector<WireFunction> out;
  if (!is_binding_wire_kind(manifest.kind) || manifest.exports.empty()) return out;
  // The caches live for this one call, so a later generation reads the files afresh.
  DeclarationFiles files(manifest.root);
  for (const model::PortFn& port : functions) {
    if (std::optional<WireFunction> function = wire_function(manifest, port, files))
      out.push_back(std::move(*function));
  }
  return out;
}

bool has_wire_functions(const model::Manifest& manifest, std::span<const model::PortFn> functions) {
  // This runs the whole generation. A caller that also needs the functions can keep the list from
  // napi_export_signatures and test that instead.
  return !napi_export_signatures(manifest, functions).empty();
}

std::vector<std::string> wire_function_names(const model::Manifest& manifest,
                                             std::span<const model::PortFn> functions) {
  std::vector<std::string> names;
  for (const WireFunction& function : napi_export_signatures(manifest, functions))
    names.push_back(function.port.name);
  return names;
}

std::string rust_wire_glue_source(const model::Manifest& manifest,
                                  std::span<const model::PortFn> functions) {
  // The vector selects the overload that takes WireFunction. It is a temporary, but it lives until
  // the call has returned its own string.
  return rust_wire_glue_source(manifest, napi_export_signatures(manifest, functions));
}

std::string rust_wire_glue_source(const model::Manifest& manifest,
                                  std::span<const WireFunction> wire_functions) {
  // Returning early keeps the template's shared code out of units that have no entry point to use
  // it.
  if (wire_functions.empty()) return {};
  std::string text(template_text(manifest.kind == model::BindingKind::Wasm
                                     ? Template::kCodegenCommonWireGlueWasmRs
                                     : Template::kCodegenCommonWireGlueNapiRs));
  for (const WireFunction& function : wire_functions)
    text += function.entry;
  return text;
}

}  // namespace zelvane::codegen
