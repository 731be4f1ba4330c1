/*
 * Builds the binary-wire entries of a Java binding as matching halves: Java members that encode
 * the arguments into a byte array, and a Rust JNI function that decodes them, calls the port and
 * encodes the result. Declared Java types are parsed into a `JavaWireType` tree; from this one
 * tree come the Java write statements, the Java read expressions and, through `to_wire_type`, the
 * types for the Rust side, which ties both ends to one layout. `java_wire_call` drives this for
 * the port functions and passes over those whose types do not fit. `java_direct_names` reports
 * which names have a typed or wire entry.
 */
#include "languages/java/glue/wire_calls.h"

#include <fmt/format.h>

#include "base/names.h"
#include "base/text.h"
#include "codegen/common/wire_codegen.h"
#include "languages/java/glue/names.h"

namespace zelvane::codegen {
namespace {

// Bases that cross as a list. `Set` and `HashSet` are in neither this table nor the next, so a
// type that uses them does not parse and its function gets no wire call.
constexpr std::string_view kListBases[] = {"List",         "ArrayList", "LinkedList",
                                           "Collection",   "Iterable",  "SortedSet",
                                           "NavigableSet", "TreeSet",   "LinkedHashSet"};
constexpr std::string_view kMapBases[] = {"Map", "HashMap", "TreeMap", "LinkedHashMap"};

bool one_of(std::string_view word, std::span<const std::string_view> words) {
  for (const std::string_view w : words)
    if (w == word) return true;
  return false;
}

/// The simple name of a declared type's base: before "<", after its last ".".
std::string simple_base(std::string_view declared) {
  std::string_view base = declared.substr(0, declared.find('<'));
  base = trim(base);
  if (const size_t dot = base.rfind('.'); dot != std::string_view::npos)
    base = base.substr(dot + 1);
  return std::string(base);
}

// `name` is kept where reading needs the Java type again, for a cast or a container; `boolean` and
// `String` leave it empty.
JavaWireType leaf(WireKind kind, std::string name = {}) {
  JavaWireType type;
  type.kind = kind;
  type.name = std::move(name);
  return type;
}

// `items` gets exactly one child, even for a map, whose key is implied to be a string. `declared`
// is the full type text, e.g. `List<String>`, which the read side later takes apart again.
JavaWireType wrap(WireKind kind, std::string declared, JavaWireType item, bool is_array = false) {
  JavaWireType type = leaf(kind, std::move(declared));
  type.is_array = is_array;
  type.items.push_back(std::move(item));
  return type;
}

// Recursive descent over a declared type, giving none for whatever the wire cannot carry.
// `lenient` admits two more forms, `? extends T` and `CharSequence`; parameters are parsed with it
// and results without.
std::optional<JavaWireType> parse_at(std::string_view text, bool lenient, int depth) {
  if (depth > 32) return std::nullopt;
  const std::string_view t = trim(text);
  if (t.empty()) return std::nullopt;
  if (t.starts_with('?')) {
    if (!lenient) return std::nullopt;
    std::string_view rest = trim_start(t.substr(1));
    // `extends` must be followed by whitespace and a single bound, so `?`, `? super T` and bounds
    // joined by `&` are refused, while `? extends String` goes on as `String`.
    if (!rest.starts_with("extends") || rest.size() <= 7 || !is_whitespace(rest[7]))
      return std::nullopt;
    rest = trim(rest.substr(7));
    if (rest.empty() || rest.find('&') != std::string_view::npos) return std::nullopt;
    return parse_at(rest, true, depth + 1);
  }
  if (t == "int" || t == "long" || t == "byte" || t == "short")
    return leaf(WireKind::I64, std::string(t));
  if (t == "float" || t == "double") return leaf(WireKind::F64, std::string(t));
  if (t == "boolean") return leaf(WireKind::Bool);
  if (t == "String") return leaf(WireKind::Str);
  if (t == "CharSequence") return lenient ? std::optional(leaf(WireKind::Str)) : std::nullopt;
  static constexpr std::pair<std::string_view, std::string_view> kBoxed[] = {
      {"Integer", "int"}, {"Long", "long"},     {"Short", "short"},    {"Byte", "byte"},
      {"Float", "float"}, {"Double", "double"}, {"Boolean", "boolean"}};
  for (const auto& [boxed, primitive] : kBoxed)
    if (t == boxed) {
      const std::optional<JavaWireType> inner = parse_at(primitive, lenient, depth + 1);
      return wrap(WireKind::Opt, std::string(boxed), *inner);
    }
  // Arrays are tested before generics because `List<String>[]` does not end in `>`, and
  // `split_generic_type` would refuse it. `List<int[]>` does not end in `[]`, so it goes on to the
  // generic branch.
  if (t.ends_with("[]")) {
    const std::string_view element = trim(t.substr(0, t.size() - 2));
    std::optional<JavaWireType> item = parse_at(element, lenient, depth + 1);
    if (!item) return std::nullopt;
    const bool primitive =
        item->kind == WireKind::I64 || item->kind == WireKind::F64 || item->kind == WireKind::Bool;
    // Only these four primitive arrays have a reader call in `java_wire_read_expr`, so `byte[]`,
    // `short[]` and `float[]` are refused. Arrays of boxed types pass, as their items are of kind
    // `Opt`.
    if (primitive && element != "int" && element != "long" && element != "double" &&
        element != "boolean")
      return std::nullopt;
    return wrap(WireKind::List, std::string(t), std::move(*item), true);
  }
  const auto generic = split_generic_type(t);
  if (!generic) return std::nullopt;
  const auto& [base, args] = *generic;
  const std::string simple = simple_base(base);
  if (one_of(simple, kListBases)) {
    if (args.empty()) return std::nullopt;
    std::optional<JavaWireType> item = parse_at(args[0], lenient, depth + 1);
    if (!item) return std::nullopt;
    return wrap(WireKind::List, std::string(t), std::move(*item));
  }
  if (one_of(simple, kMapBases)) {
    if (args.size() < 2) return std::nullopt;
    const std::optional<JavaWireType> key = parse_at(args[0], lenient, depth + 1);
    // Keys are written with `str` and not stored in the tree, so a map with another key type
    // cannot cross.
    if (!key || key->kind != WireKind::Str) return std::nullopt;
    std::optional<JavaWireType> value = parse_at(args[1], lenient, depth + 1);
    if (!value) return std::nullopt;
    return wrap(WireKind::Map, std::string(t), std::move(*value));
  }
  if (simple == "Optional") {
    if (args.empty()) return std::nullopt;
    std::optional<JavaWireType> item = parse_at(args[0], lenient, depth + 1);
    if (!item) return std::nullopt;
    return wrap(WireKind::Opt, std::string(t), std::move(*item));
  }
  return std::nullopt;
}

// Tells the two sources of `Opt` apart: a boxed type such as `Integer` uses null for absent, while
// `Optional<T>` uses an empty object and needs `get()`.
bool from_optional(const JavaWireType& type) {
  return simple_base(type.name) == "Optional";
}

/// Whether a value of `type` can be written: an `Iterable` offers no `size()` to write first.
bool writable(const JavaWireType& type) {
  if (type.kind == WireKind::List && !type.is_array && simple_base(type.name) == "Iterable")
    return false;
  for (const JavaWireType& item : type.items)
    if (!writable(item)) return false;
  return true;
}

/// Whether what the reader builds fits the declared result: it builds ArrayList and
/// LinkedHashMap, so a declared LinkedList or TreeMap cannot take it.
bool readable(const JavaWireType& type) {
  if (type.kind == WireKind::List && !type.is_array && simple_base(type.name) == "LinkedList")
    return false;
  if (type.kind == WireKind::Map && simple_base(type.name) == "TreeMap") return false;
  for (const JavaWireType& item : type.items)
    if (!readable(item)) return false;
  return true;
}

/// The first "<name><i>" not in `used`, which then holds it.
std::string fresh(std::string_view name, std::set<std::string>& used) {
  for (int i = 0;; ++i) {
    std::string candidate = fmt::format("{}{}", name, i);
    if (used.insert(candidate).second) return candidate;
  }
}

}  // namespace

// Appends `_zv` until the name is free: with `w` and `w_zv` taken it gives `w_zv_zv`. The result
// is not added to `taken`, so callers must keep their own names apart.
std::string java_free_name(std::string_view name, const std::set<std::string>& taken) {
  std::string out(name);
  while (taken.contains(out))
    out += "_zv";
  return out;
}

// Splits at the outermost commas only: `Map<String, List<Integer>>` gives `Map` with `String` and
// `List<Integer>`. Text without `<`, or not ending in `>`, gives none, so a raw `List` is refused.
std::optional<std::pair<std::string, std::vector<std::string>>> split_generic_type(
    std::string_view text) {
  const std::string_view t = trim(text);
  const size_t open = t.find('<');
  if (open == std::string_view::npos || !t.ends_with('>')) return std::nullopt;
  std::vector<std::string> args;
  const std::string_view inside = t.substr(open + 1, t.size() - open - 2);
  int nesting = 0;
  size_t start = 0;
  // The loop runs one step past the last character so that the final argument is stored as if a
  // comma followed. `List<>` therefore yields one empty argument, which `parse_at` refuses.
  for (size_t i = 0; i <= inside.size(); ++i) {
    if (i == inside.size() || (inside[i] == ',' && nesting == 0)) {
      args.emplace_back(trim(inside.substr(start, i - start)));
      start = i + 1;
    } else if (inside[i] == '<') {
      ++nesting;
    } else if (inside[i] == '>') {
      --nesting;
    }
  }
  return std::pair{std::string(trim(t.substr(0, open))), std::move(args)};
}

std::optional<JavaWireType> parse_java_wire_type(std::string_view text, bool lenient) {
  return parse_at(text, lenient, 0);
}

// Java statement that writes `value`. A container becomes a block that first binds `value` to a
// local, so an expression such as `e0.getValue()` is evaluated once, then writes tag 0 for null,
// or tag 1 and the contents. `depth` numbers the locals because Java does not let an inner block
// redeclare an outer local: `List<List<String>>` uses `a0` and `v0`, then `a1` and `v1`.
std::string java_wire_write_stmt(std::string_view value, const JavaWireType& type, int depth,
                                 std::string_view writer, const std::set<std::string>& taken) {
  const std::string w(writer);
  const auto local = [&](std::string_view stem) {
    return java_free_name(fmt::format("{}{}", stem, depth), taken);
  };
  switch (type.kind) {
    case WireKind::I64:
      return fmt::format("{}.i64({});", w, value);
    case WireKind::F64:
      return fmt::format("{}.f64({});", w, value);
    case WireKind::Bool:
      return fmt::format("{}.bool({});", w, value);
    case WireKind::Str:
      return fmt::format("{}.str({});", w, value);
    case WireKind::List: {
      const std::string a = local("a");
      const std::string v = local("v");
      return fmt::format(
          "{{ var {a} = {x}; if ({a} == null) {{ {w}.tag(0); }} else {{ {w}.tag(1); "
          "{w}.len({a}.{size}); for (var {v} : {a}) {{ {item} }} }} }}",
          fmt::arg("a", a), fmt::arg("x", value), fmt::arg("w", w),
          fmt::arg("size", type.is_array ? "length" : "size()"), fmt::arg("v", v),
          fmt::arg("item", java_wire_write_stmt(v, type.items[0], depth + 1, writer, taken)));
    }
    case WireKind::Map: {
      const std::string m = local("m");
      const std::string e = local("e");
      return fmt::format(
          "{{ var {m} = {x}; if ({m} == null) {{ {w}.tag(0); }} else {{ {w}.tag(1); "
          "{w}.len({m}.size()); for (var {e} : {m}.entrySet()) {{ {w}.str({e}.getKey()); {item} "
          "}} }} }}",
          fmt::arg("m", m), fmt::arg("x", value), fmt::arg("w", w), fmt::arg("e", e),
          fmt::arg("item", java_wire_write_stmt(e + ".getValue()", type.items[0], depth + 1, writer,
                                                taken)));
    }
    case WireKind::Opt: {
      const std::string o = local("o");
      // A null `Optional` and an empty one are both written as tag 0. `Optional<Integer>` has two
      // `Opt` levels, so a present number is written as tag 1, tag 1 and the number.
      if (from_optional(type))
        return fmt::format(
            "{{ var {o} = {x}; if ({o} == null || {o}.isEmpty()) {{ {w}.tag(0); }} else {{ "
            "{w}.tag(1); {item} }} }}",
            fmt::arg("o", o), fmt::arg("x", value), fmt::arg("w", w),
            fmt::arg("item",
                     java_wire_write_stmt(o + ".get()", type.items[0], depth + 1, writer, taken)));
      return fmt::format(
          "{{ var {o} = {x}; if ({o} == null) {{ {w}.tag(0); }} else {{ {w}.tag(1); {item} }} }}",
          fmt::arg("o", o), fmt::arg("x", value), fmt::arg("w", w),
          fmt::arg("item", java_wire_write_stmt(o, type.items[0], depth + 1, writer, taken)));
    }
    default:
      return {};
  }
}

// Java expression that reads one value of the declared type. Items of containers become lambdas
// handed to the reader, nested as deep as the type is. If some part has no read form the whole
// result is none; `used` gathers the lambda parameter names made on the way.
std::optional<std::string> java_wire_read_expr(const JavaWireType& type,
                                               std::set<std::string>& used,
                                               std::string_view reader) {
  const std::string r(reader);
  switch (type.kind) {
    case WireKind::I64:
      // `i64()` is used as is for `long`; the narrower types need a cast, e.g. `((int) r.i64())`.
      if (type.name == "long") return r + ".i64()";
      return fmt::format("(({}) {}.i64())", type.name, r);
    case WireKind::F64:
      if (type.name == "float") return fmt::format("((float) {}.f64())", r);
      return r + ".f64()";
    case WireKind::Bool:
      return r + ".bool()";
    case WireKind::Str:
      return r + ".str()";
    case WireKind::List: {
      if (type.is_array) {
        std::string element(trim(std::string_view(type.name).substr(0, type.name.size() - 2)));
        if (element == "int") return r + ".ints()";
        if (element == "long") return r + ".longs()";
        if (element == "double") return r + ".doubles()";
        if (element == "boolean") return r + ".booleans()";
        const std::optional<std::string> item = java_wire_read_expr(type.items[0], used, reader);
        if (!item) return std::nullopt;
        std::string generator;
        if (element.find('<') == std::string::npos) {
          generator = element + "[]::new";
        } else {
          // Java cannot create an array of a generic type, so the raw type is created and cast.
          // For `List<String>[][]` the element is `List<String>[]`, `raw` ends as `List` and
          // `dims` as `[]`, giving `(List<String>[][]) new List[n][]`, where `n` stands for the
          // name from `fresh`. That name must be unused because a lambda parameter may not
          // redeclare a local or parameter of the method.
          std::string raw = element;
          std::string dims;
          while (raw.ends_with("[]")) {
            raw = std::string(trim(std::string_view(raw).substr(0, raw.size() - 2)));
            dims += "[]";
          }
          raw = std::string(trim(std::string_view(raw).substr(0, raw.find('<'))));
          const std::string n = fresh("_zvLen", used);
          generator = fmt::format("{0} -> ({1}[]) new {2}[{0}]{3}", n, element, raw, dims);
        }
        return fmt::format("{}.array(() -> {}, {})", r, *item, generator);
      }
      const std::optional<std::string> item = java_wire_read_expr(type.items[0], used, reader);
      if (!item) return std::nullopt;
      const std::string simple = simple_base(type.name);
      std::string_view method = "list";
      if (simple == "TreeSet" || simple == "SortedSet" || simple == "NavigableSet")
        method = "treeSet";
      else if (simple == "LinkedHashSet")
        method = "linkedHashSet";
      return fmt::format("{}.{}(() -> {})", r, method, *item);
    }
    case WireKind::Map: {
      const std::optional<std::string> item = java_wire_read_expr(type.items[0], used, reader);
      if (!item) return std::nullopt;
      return fmt::format("{}.map(() -> {})", r, *item);
    }
    case WireKind::Opt: {
      const std::optional<std::string> item = java_wire_read_expr(type.items[0], used, reader);
      if (!item) return std::nullopt;
      if (from_optional(type)) {
        // The type argument is spelled out, as in `java.util.Optional.<String>empty()`, so the
        // empty branch has the declared element type without relying on inference.
        const auto generic = split_generic_type(type.name);
        if (!generic || generic->second.empty()) return std::nullopt;
        return fmt::format(
            "({0}.tag() == 0 ? java.util.Optional.<{1}>empty() : java.util.Optional.of({2}))", r,
            generic->second[0], *item);
      }
      return fmt::format("({}.tag() == 0 ? null : ({}) {})", r, type.name, *item);
    }
    default:
      return std::nullopt;
  }
}

namespace {

// Whether a port parameter of type `ty` takes any JSON value.
bool takes_any_value(std::string_view ty) {
  const std::string bare = strip_whitespace(ty);
  return bare == "serde_json::Value" || bare == "Value";
}

// The wire types of the Java parameters of `function`; none when one cannot be written.
std::optional<std::vector<JavaWireType>> java_param_types(const model::ExportedFn& function) {
  std::vector<JavaWireType> params;
  for (const model::Param& param : function.params) {
    if (!param.native_type) return std::nullopt;
    // Lenient, because parameters are only written on the Java side; one unsuitable parameter
    // rules out the whole function.
    std::optional<JavaWireType> type = parse_java_wire_type(*param.native_type, true);
    if (!type || !writable(*type)) return std::nullopt;
    params.push_back(std::move(*type));
  }
  return params;
}

// The export of the port function `port`, taking as many parameters; none when there is none.
const model::ExportedFn* export_named(const model::Manifest& manifest, const model::PortFn& port) {
  // The first export with the name decides. Equal counts let `java_wire_call` use one index for
  // both parameter lists.
  for (const model::ExportedFn& fn : manifest.exports)
    if (fn.name == port.name) return fn.params.size() == port.params.size() ? &fn : nullptr;
  return nullptr;
}

// A Java string the port takes or gives as any JSON value crosses as its UTF-16 code units, so
// that one holding a lone surrogate stays as it is ({"$utf16": [...]} on the port's side).
WireType units_wire_type() {
  return wire_wrap(WireKind::Opt, wire_of(WireKind::Str16), "java");
}

}  // namespace

// Drops the Java names and keeps the shape: `List<Integer>` becomes a list of `Opt` of `I64`.
WireType to_wire_type(const JavaWireType& type) {
  if (type.items.empty()) return wire_of(type.kind);
  return wire_wrap(type.kind, to_wire_type(type.items[0]), "java");
}

// Adds an entry only when both halves can be generated: every `continue` comes before the
// `push_back`, so a native declaration is not emitted without its Rust symbol. Functions passed
// over here are simply absent from the result.
std::vector<JavaWireCall> java_wire_call(const model::Manifest& manifest,
                                         std::span<const model::PortFn> functions) {
  std::vector<JavaWireCall> out;
  const std::string java_class = java_native_class(manifest);
  for (const model::PortFn& port : functions) {
    // A function with a typed JNI match is left to that entry. One with a mutable parameter is
    // left out too, as the reply made here carries only the result and not the changed argument.
    if (typed_jni_match(manifest.exports, port) != nullptr || has_mut_param(port)) continue;
    const model::ExportedFn* export_fn = export_named(manifest, port);
    const std::optional<std::vector<JavaWireType>> java_params =
        export_fn ? java_param_types(*export_fn) : std::nullopt;
    if (!java_params) continue;
    const std::vector<JavaWireType>& params = *java_params;
    const std::string ret = java_return_type(*export_fn);
    const bool is_void = trim(ret) == "void";
    std::optional<JavaWireType> result;
    if (!is_void) {
      result = parse_java_wire_type(ret, false);
      if (!result || !readable(*result)) continue;
    }
    // The void case is emitted as `let () = ...`, which compiles only if the port returns `()`.
    if (is_void && port.returns != "()") continue;
    const bool result_units =
        result && result->kind == WireKind::Str && takes_any_value(port.returns);

    // The Java body; its locals keep clear of the parameter names.
    std::set<std::string> taken;
    for (const model::Param& param : export_fn->params)
      taken.insert(param.name);
    const std::string w = java_free_name("w", taken);
    const std::string slot = java_free_name("slot", taken);
    const std::string out_name = java_free_name("out", taken);
    const std::string r = java_free_name("r", taken);
    const std::string e = java_free_name("e", taken);
    // `used` adds the method's own locals to the parameter names, so lambda parameters made while
    // reading avoid both.
    std::set<std::string> used = taken;
    used.insert({w, slot, out_name, r, e});
    std::string body =
        fmt::format("        ZelvaneWire.Writer {} = new ZelvaneWire.Writer();\n", w);
    std::vector<WireType> wire_params;
    // Each parameter starts at depth 0. Container statements are blocks of their own, so two list
    // parameters can both use `a0`.
    for (size_t i = 0; i < params.size(); ++i) {
      const std::string& name = export_fn->params[i].name;
      const bool units = params[i].kind == WireKind::Str && takes_any_value(port.params[i].ty);
      wire_params.push_back(units ? units_wire_type() : to_wire_type(params[i]));
      body +=
          fmt::format("        {}\n", units ? fmt::format("{}.str16({});", w, name)
                                            : java_wire_write_stmt(name, params[i], 0, w, taken));
    }
    // The check has to come before any reading: on a port error the native method returns null and
    // leaves the error in the slot, and `check` throws before a reader is built on that null.
    body += fmt::format(
        "        String[] {slot} = ZelvaneError.slot();\n"
        "        byte[] {out} = w_{name}({w}.bytes(), {slot});\n"
        "        ZelvaneError.check({slot});\n",
        fmt::arg("slot", slot), fmt::arg("out", out_name), fmt::arg("name", port.name),
        fmt::arg("w", w));
    if (result) {
      const std::optional<std::string> read = result_units
                                                  ? std::optional<std::string>(r + ".str16()")
                                                  : java_wire_read_expr(*result, used, r);
      if (!read) continue;
      body += fmt::format(
          "        ZelvaneWire.Reader {0} = new ZelvaneWire.Reader({1});\n        return {2};\n", r,
          out_name, *read);
    }

    // The Rust function.
    std::string upper = to_upper(port.name);
    // Keeps the schema statics of different functions apart: `sum` gives `S_SUM` and, for its
    // result, `S_SUM_OUT`.
    const std::string prefix = "S_" + upper;
    std::vector<std::string> statics;
    // The arguments are read into names of their own: a port parameter named `r`, `w` or
    // `out` would otherwise be shadowed by the reader, the writer or the result.
    std::vector<model::PortParam> read_into = port.params;
    std::vector<std::string> names;
    for (size_t i = 0; i < read_into.size(); ++i) {
      read_into[i].name = fmt::format("zv_arg{}", i);
      names.push_back(read_into[i].name);
    }
    const std::optional<std::string> reads =
        rust_wire_read_expr(wire_params, read_into, prefix, statics);
    if (!reads) continue;
    std::string call_text;
    // For a fallible port, `?` leaves the closure passed to `run` early, so that the error ends up
    // in the `Err` arm and `report`.
    const std::string call =
        fmt::format("port::{}({}){}", port.rust_name, join(names, ", "), port.fallible ? "?" : "");
    if (result) {
      const std::string out_schema = prefix + "_OUT";
      const WireType out_type = result_units ? units_wire_type() : to_wire_type(*result);
      const std::optional<std::string> writes =
          rust_wire_write_expr(out_type, port.returns, "out", out_schema, 0);
      if (!writes) continue;
      // The static is declared only if the write expression mentions it, as an unused one would
      // bring a compiler warning.
      if (writes->find(out_schema) != std::string::npos)
        statics.push_back(
            fmt::format("static {}: wire::Schema = {};", out_schema, wire_schema_expr(out_type)));
      call_text = fmt::format("        let out = &{};\n        {}\n", call, *writes);
    } else {
      call_text = fmt::format("        let () = {};\n", call);
    }
    std::string statics_text;
    for (const std::string& line : statics)
      statics_text += line + "\n";
    const std::string escaped_class = jni_escape(java_class);
    JavaWireCall wire_call;
    wire_call.export_fn = *export_fn;
    // The symbol must follow JNI name mangling, where `_` inside a name is written `_1`; hence the
    // literal `w_1` for the Java prefix `w_`. On `Err` the message is reported through the slot
    // and the returned array is null, the pairing that the `check` line in the Java body relies
    // on.
    wire_call.rust = fmt::format(
        "\n{statics}\n/// `{doc}`: binary wire.\n"
        "// SAFETY: the JNI symbol of `zelvane.{cls}.w_{name}`; nothing else defines it.\n"
        "#[unsafe(no_mangle)]\n"
        "pub extern \"system\" fn Java_zelvane_{ecls}_w_1{efn}<'local>(mut env: "
        "jni::JNIEnv<'local>, _class: jni::objects::JClass<'local>, args: "
        "jni::objects::JByteArray<'local>, slot: jni::objects::JObjectArray<'local>) -> "
        "jni::sys::jbyteArray {{\n"
        "    let Ok(input) = env.convert_byte_array(&args) else {{\n"
        "        return std::ptr::null_mut();\n"
        "    }};\n"
        "    let result = run(|| {{\n"
        "        let r = &mut wire::Reader::new(&input);\n"
        "{reads}"
        "        let w = &mut wire::Writer::default();\n"
        "{call}"
        "        Ok(std::mem::take(&mut w.0))\n"
        "    }});\n"
        "    match result {{\n"
        "        Ok(bytes) => env\n"
        "            .byte_array_from_slice(&bytes)\n"
        "            .map_or(std::ptr::null_mut(), jni::objects::JByteArray::into_raw),\n"
        "        Err(message) => {{\n"
        "            report(&mut env, &slot, &message);\n"
        "            std::ptr::null_mut()\n"
        "        }}\n"
        "    }}\n"
        "}}\n",
        fmt::arg("statics", statics_text), fmt::arg("doc", java_doc_name(*export_fn)),
        fmt::arg("cls", java_class), fmt::arg("name", port.name), fmt::arg("ecls", escaped_class),
        fmt::arg("efn", jni_escape(port.name)), fmt::arg("reads", *reads),
        fmt::arg("call", call_text));
    // `call_<fn>` wraps the private native method and has the declared Java signature. The
    // surrogate checks run before the `try`, ahead of any encoding, and a `ZelvaneError` is
    // replaced by what its `real()` returns. The suppression covers the unchecked casts to generic
    // arrays.
    wire_call.java_members = fmt::format(
        "\n    private static native byte[] w_{name}(byte[] args, String[] slot);\n\n"
        "    @SuppressWarnings(\"unchecked\")\n"
        "    public static {ret} call_{name}({params}) {{\n"
        "{checks}"
        "        try {{\n{body}"
        "        }} catch (ZelvaneError {e}) {{\n"
        "            throw {e}.real();\n"
        "        }}\n"
        "    }}\n",
        fmt::arg("name", port.name), fmt::arg("ret", ret),
        fmt::arg("checks", java_lone_surrogate_checks(*export_fn, port)),
        fmt::arg("params", java_param_decls(*export_fn)), fmt::arg("body", body), fmt::arg("e", e));
    out.push_back(std::move(wire_call));
  }
  return out;
}

// Runs the whole wire generation to learn the names, so the answer follows exactly what
// `java_wire_call` emits, including functions dropped late because their Rust half could not be
// built.
std::set<std::string> java_direct_names(const model::Manifest& manifest,
                                        std::span<const model::PortFn> functions) {
  std::set<std::string> names;
  for (const model::PortFn& port : functions)
    if (typed_jni_match(manifest.exports, port) != nullptr) names.insert(port.name);
  for (const JavaWireCall& call : java_wire_call(manifest, functions))
    names.insert(call.export_fn.name);
  return names;
}

}  // namespace zelvane::codegen
