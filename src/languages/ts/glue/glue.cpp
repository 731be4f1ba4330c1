/*
 * Writes the Rust source of a napi or wasm crate that exposes a scanned port to JS.
 * `js_binding_glue_source` drives the work: the file head first, then a wrapper for each function
 * and class, then the batch classes. A plain wrapper decodes its JSON arguments, calls into `port`
 * and encodes the result, while a function with a `&mut` parameter takes the `effect_body` path
 * and answers with one JSON object. Under napi the body runs in a closure given to a helper; under
 * wasm it sits in an inner function with `String` errors, which the exported one turns into
 * `JsError`. `BodyStyle` carries the choices that the signature and the body must share.
 */
#include "languages/ts/glue/glue.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "base/embedded.h"
#include "base/error.h"
#include "base/names.h"
#include "base/text.h"
#include "codegen/common/port_scan.h"
#include "front_end/common/type_text.h"
#include "front_end/common/unit_walk.h"
#include "languages/ts/glue/batch_glue.h"
#include "surface/type_mapping.h"

namespace zelvane::codegen {
namespace {

// How deep a result type may nest for its `null` to be read.
constexpr int kMaxNullableDepth = 7;
// How many `Option` layers a value conversion unwraps.
constexpr int kMaxOptionDepth = 64;

// `r#` is legal only at the start of a Rust identifier, so `r#type` must become `type` before it
// is built into a name such as `Foo_type_inner`.
std::string_view without_raw_prefix(std::string_view ident) {
  while (ident.starts_with("r#"))
    ident.remove_prefix(2);
  return ident;
}

/// A Rust string literal of `text`, each ASCII control character written as `\u{..}`.
std::string rust_literal_with_unicode_escapes(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Judged by the text alone, after leading blanks: `&mut Vec<f64>` matches, `&str` does not.
bool is_by_mut(std::string_view type_text) {
  return trim_start(type_text).starts_with("&mut ");
}

// One `&mut` parameter is enough, the stdout sink included. Such a function exports `String` as
// its result type, because the changed arguments have to travel back beside the result.
bool is_effect_fn(const model::PortFn& function) {
  return std::any_of(function.params.begin(), function.params.end(),
                     [](const model::PortParam& p) { return is_by_mut(p.ty); });
}

// Name and type must both match; a `&mut String` under another name is an ordinary changed
// argument.
bool is_stdout_sink(const model::PortParam& param) {
  return param.name == "stdout" && trim(param.ty) == "&mut String";
}

/// The inner type of "Option<T>" (white space around it allowed), or none.
std::optional<std::string> option_inner(std::string_view type_text) {
  // The stripped copy serves only the test, so `Option < T >` is recognised too. The answer is cut
  // from the original text, which keeps blanks inside the type, and runs to the last `>`:
  // `Option<Vec<f64>>` gives `Vec<f64>`.
  std::string compact = strip_whitespace(type_text);
  if (!compact.starts_with("Option<") || !compact.ends_with(">")) return std::nullopt;
  std::string_view text = trim(type_text);
  size_t open = text.find('<');
  size_t close = text.rfind('>');
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open)
    return std::nullopt;
  return std::string(trim(text.substr(open + 1, close - open - 1)));
}

// Whether the result type of a manifest export is nullable-by-null: its flattened union has a
// `null` member, no `undefined`/`void` member and no reference that stays unresolved.
class NullableByNull {
 public:
  explicit NullableByNull(const model::Manifest& manifest) : manifest_(manifest) {}

  // The first export of that name decides. An unknown name counts as not nullable, so `None` is
  // then treated as `undefined`.
  bool of_function(std::string_view name) {
    for (const model::ExportedFn& export_fn : manifest_.exports) {
      if (export_fn.name == name) return of_type(export_fn.returns, export_fn.file);
    }
    return false;
  }

  // A method that records no file of its own has its result type resolved in the file of its
  // class.
  bool of_method(std::string_view class_name, std::string_view method) {
    for (const model::ExportedClass& exported : manifest_.classes) {
      if (exported.name != class_name) continue;
      for (const model::ExportedFn& m : exported.methods) {
        if (m.name == method) return of_type(m.returns, m.file.empty() ? exported.file : m.file);
      }
    }
    return false;
  }

 private:
  // Walks the type with a work list instead of recursion. `string | null` starts at depth 0, puts
  // its two members on the list at depth 1, and the `null` sets the flag. Each refusal ends the
  // walk at once and the flag is read only when the list is empty, so the order of the members
  // does not matter.
  bool of_type(std::string_view text, const std::string& file) {
    struct Item {
      ts::TsType type;
      int depth;
    };
    std::vector<Item> work{{ts::parse_ts_type(text), 0}};
    bool has_null = false;
    while (!work.empty()) {
      Item item = std::move(work.back());
      work.pop_back();
      // Stops references that keep resolving to further references. Passing the limit refuses the
      // whole type, even if a `null` has been seen.
      if (item.depth > kMaxNullableDepth) return false;
      switch (item.type.kind) {
        case ts::TsTypeKind::Union:
          for (ts::TsType& member : item.type.items)
            work.push_back({std::move(member), item.depth + 1});
          break;
        case ts::TsTypeKind::Null:
          has_null = true;
          break;
        case ts::TsTypeKind::Undefined:
          return false;
        case ts::TsTypeKind::Reference: {
          ts::TsType resolved = ts::resolve_type_reference(item.type, declarations_of(file));
          // A reference that comes back unchanged could not be resolved and might stand for a type
          // with `undefined` in it, so the answer is no.
          if (resolved == item.type) return false;
          work.push_back({std::move(resolved), item.depth + 1});
          break;
        }
        // Other kinds are not entered: a `null` inside an array's element type does not make the
        // result itself null.
        default:
          break;
      }
    }
    return has_null;
  }

  // Parses a file on first use and keeps the answer, an empty one after a failure included, so no
  // file is tried twice. The returned reference stays valid when later files are added, as
  // `std::map` does not move its elements.
  const std::vector<model::TypeDecl>& declarations_of(const std::string& file) {
    auto it = declarations_.find(file);
    if (it == declarations_.end()) {
      std::vector<model::TypeDecl> found;
      try {
        found = ts::collect_unit_types(manifest_.root, file, std::nullopt);
      } catch (const Error&) {
        // A file that cannot be parsed resolves nothing.
      }
      it = declarations_.emplace(file, std::move(found)).first;
    }
    return it->second;
  }

  // Held by reference, so the manifest must outlive this object.
  const model::Manifest& manifest_;
  std::map<std::string, std::vector<model::TypeDecl>> declarations_;
};

std::string arg_names(std::span<const model::PortParam> params) {
  std::vector<std::string> names;
  for (const model::PortParam& p : params)
    names.push_back(p.name);
  return join(names, ", ");
}

// Marker mode holds for the whole port, the JSON value test for one parameter; either one selects
// `from_json`.
std::string json_reader(const model::PortParam& param, bool marker_mode) {
  return marker_mode || surface::mentions_json_value(param.ty) ? "from_json" : "from_plain_json";
}

/// The exported result type of a plain function or method.
std::string export_result_type(const model::PortFn& function, model::BindingKind kind,
                               bool none_is_null) {
  // Must stay in step with `result_expr`, which builds the value for the type chosen here. Under
  // napi an `Option<f64>` becomes `Either<f64, ()>`, so that `None` reaches JS as `undefined`.
  // With `none_is_null` the `Option` is kept, and napi turns its `None` into `null`.
  int wire = surface::wire_kind_of_rust_type(function.returns);
  if (wire == 1) return "String";
  if (kind != model::BindingKind::Napi) return std::string(trim(function.returns));
  if (wire == 2) return "napi::bindgen_prelude::Uint16Array";
  if (std::optional<std::string> inner = option_inner(function.returns); inner && !none_is_null)
    return fmt::format("napi::bindgen_prelude::Either<{}, ()>", *inner);
  return std::string(trim(function.returns));
}

std::string result_expr(const model::PortFn& function, const BodyStyle& style) {
  // Tested before the return type, which plays no part for a constructor. The napi body stands in
  // the class's own `new` and builds `Self`; the wasm body stands in a free function and hands
  // back the bare port object for `new` to wrap.
  if (style.constructor)
    return style.kind == model::BindingKind::Napi ? "Ok(Self { inner: out })" : "Ok(out)";
  int wire = surface::wire_kind_of_rust_type(function.returns);
  // These calls end the body without an `Ok(..)` around them, so the writers must themselves
  // return a `Result`.
  if (wire == 1) {
    return style.marker_mode || surface::mentions_json_value(function.returns)
               ? "crate::js::to_json(&out)"
               : "crate::js::to_plain_json(&out)";
  }
  if (style.kind != model::BindingKind::Napi) return "Ok(out)";
  if (wire == 2) return "Ok(napi::bindgen_prelude::Uint16Array::new(out))";
  if (option_inner(function.returns) && !style.none_is_null) {
    return "Ok(out.map_or(napi::bindgen_prelude::Either::B(()), "
           "napi::bindgen_prelude::Either::A))";
  }
  return "Ok(out)";
}

// Exported async functions await the port's future. Constructors and methods are exported as plain
// `fn`, where `.await` is not allowed, so they ask for `block_on_async`.
std::string call_text(const model::PortFn& function, std::string_view callee, std::string_view args,
                      bool block_on_async) {
  std::string call = fmt::format("{}({})", callee, args);
  if (function.is_async)
    call = block_on_async ? fmt::format("futures::executor::block_on({})", call) : call + ".await";
  return call;
}

/// `name`, or `crate::name` where a parameter of that name would hide the function `name`.
std::string helper_call(std::string_view name, const std::vector<model::PortParam>& params) {
  const bool hidden = std::any_of(params.begin(), params.end(),
                                  [&](const model::PortParam& p) { return p.name == name; });
  return hidden ? fmt::format("crate::{}", name) : std::string(name);
}

/// `base`, or `base` followed by the first number from 2 on, that names no parameter.
std::string free_local(std::string_view base, const std::vector<model::PortParam>& params) {
  // With parameters `ret` and `ret2`, the base `ret` gives `ret3`.
  std::string name(base);
  for (int k = 2; std::any_of(params.begin(), params.end(),
                              [&](const model::PortParam& p) { return p.name == name; });
       ++k)
    name = fmt::format("{}{}", base, k);
  return name;
}

// Writes the body for a function with `&mut` parameters: decode the arguments, call the port, put
// result and error in a pair, then read the changed arguments back into one JSON object. An error
// from the port goes into the `error` field instead of ending the body, so that changes made
// before the failure still reach JS.
std::string effect_body(const model::PortFn& function, bool none_is_null) {
  std::vector<PlainParam> exported = params_without_stdout(function.params);
  bool has_sink = std::any_of(function.params.begin(), function.params.end(), is_stdout_sink);
  std::string out;
  auto line = [&](std::string_view text) {
    out += "        ";
    out += text;
    out += '\n';
  };
  for (const PlainParam& p : exported) {
    // An argument of wire kind 1 arrives as a JSON string and is replaced by its decoded value
    // under the same name. Others already have their Rust type and need a new binding only to
    // become mutable.
    if (surface::wire_kind_of_rust_type(p.ty) == 1) {
      line(fmt::format("let {}{} = crate::js::from_json(&{})?;", p.by_mut ? "mut " : "", p.name,
                       p.name));
    } else if (p.by_mut) {
      line(fmt::format("let mut {0} = {0};", p.name));
    }
  }
  // The port writes into this local through `&mut stdout`, and the text goes back in the `stdout`
  // field.
  if (has_sink) line("let mut stdout = String::new();");
  std::vector<std::string> args;
  // Runs over the port's own parameter list, the sink included, because the call has to match the
  // port's signature.
  for (const model::PortParam& p : function.params) {
    bool by_mut = is_by_mut(p.ty);
    args.push_back(by_mut ? "&mut " + p.name : p.name);
  }
  // Awaiting is right for async here: both wrappers that hold this body are written as async
  // whenever the function is.
  std::string call =
      call_text(function, fmt::format("port::{}", function.rust_name), join(args, ", "), false);
  // The locals that hold the answer are named apart from the parameters read after them.
  const std::string ret = free_local("ret", function.params);
  const std::string error = free_local("error", function.params);
  const std::string after = free_local("after", function.params);
  // The type is spelled out because a bare `None` does not tell Rust what its `Option` holds.
  const std::string pair =
      fmt::format("let ({}, {}): (serde_json::Value, Option<String>) = ", ret, error);
  bool unit = strip_whitespace(function.returns) == "()";
  // The `Err` arm moves the port's error into the pair, so it must be a `String`. No `?` follows
  // the call, as that would leave before the changed arguments are read.
  if (function.fallible) {
    line(pair + fmt::format("match {} {{", call));
    if (unit) {
      line("    Ok(()) => (crate::js::undefined(), None),");
    } else {
      line(fmt::format("    Ok(out) => ({}, None),",
                       rust_value_to_json_expr(function.returns, "out", none_is_null)));
    }
    line("    Err(e) => (crate::js::undefined(), Some(e)),");
    line("};");
  } else if (unit) {
    line(call + ";");
    line(pair + "(crate::js::undefined(), None);");
  } else {
    line(fmt::format("let out = {};", call));
    line(pair + fmt::format("({}, None);",
                            rust_value_to_json_expr(function.returns, "out", none_is_null)));
  }
  // Keys count the exported parameters from 0, in the order JS passes them. If only the second one
  // is `&mut`, the map has the single key "1".
  std::vector<std::string> inserts;
  for (size_t i = 0; i < exported.size(); ++i) {
    if (!exported[i].by_mut) continue;
    inserts.push_back(
        fmt::format("{}.insert(\"{}\".to_string(), {});", after, i,
                    rust_value_to_json_expr(exported[i].ty, exported[i].name, false)));
  }
  // Without inserts the map is not changed, and a `mut` on it would draw a warning from rustc.
  line(fmt::format("let {}{} = serde_json::Map::new();", inserts.empty() ? "" : "mut ", after));
  for (const std::string& insert : inserts)
    line(insert);
  line(
      fmt::format("crate::js::to_json(&serde_json::json!({{ \"ret\": {}, \"after\": {}, \"error\": "
                  "{}, \"stdout\": {} }}))",
                  ret, after, error, has_sink ? "stdout" : "String::new()"));
  return out;
}

// Works on a copy of the function with a reduced parameter list, so that `export_params` applies
// the same type rule here as for plain functions.
std::string effect_params(const model::PortFn& function) {
  model::PortFn exported = function;
  exported.params.clear();
  for (const PlainParam& p : params_without_stdout(function.params))
    exported.params.push_back({p.name, p.ty});
  return export_params(exported);
}

// Must keep the order of `effect_params`, since the wasm export passes these names to its inner
// function by position.
std::string effect_arg_names(const model::PortFn& function) {
  std::vector<std::string> names;
  for (const PlainParam& p : params_without_stdout(function.params))
    names.push_back(p.name);
  return join(names, ", ");
}

/// A napi export whose body runs in `run`, or in `run_async` for an async function; `params`
/// are the export's parameters.
std::string napi_wrapped_fn(std::string_view head, std::string_view body, bool is_async,
                            const std::vector<model::PortParam>& params) {
  // `head` must already end with the opening brace and a line break. The text starts at column 0
  // with the body at eight blanks, so class members are shifted afterwards with `indent_lines`.
  std::string out(head);
  out += is_async ? fmt::format("    {}(async move {{\n", helper_call("run_async", params))
                  : fmt::format("    {}(move || {{\n", helper_call("run", params));
  out += body;
  out += is_async ? "    })\n    .await\n}\n" : "    })\n}\n";
  return out;
}

std::string napi_function(const model::PortFn& function, const BodyStyle& style) {
  bool effect = is_effect_fn(function);
  std::string params = effect ? effect_params(function) : export_params(function);
  std::string result =
      effect ? "String" : export_result_type(function, style.kind, style.none_is_null);
  std::string body =
      effect ? effect_body(function, style.none_is_null)
             : glue_fn_body(function, fmt::format("port::{}", function.rust_name), style);
  // JS sees the original name through `js_name`, while the Rust item keeps the identifier of the
  // port function.
  std::string head = fmt::format(
      "\n/// `{0}`.\n#[napi(js_name = {1})]\npub {2}fn {3}({4}) -> napi::Result<{5}> {{\n",
      function.name, rust_literal_with_unicode_escapes(function.name),
      function.is_async ? "async " : "", function.rust_name, params, result);
  return napi_wrapped_fn(head, body, function.is_async, function.params);
}

// Writes two Rust functions. The inner one returns `Result<_, String>`, so the body can use `?` on
// string errors; the exported one calls it and maps the error to `JsError`. With no closure around
// it, the body moves four blanks to the left.
std::string wasm_function(const model::PortFn& function, const BodyStyle& style) {
  bool effect = is_effect_fn(function);
  std::string params = effect ? effect_params(function) : export_params(function);
  std::string names = effect ? effect_arg_names(function) : arg_names(function.params);
  std::string result =
      effect ? "String" : export_result_type(function, style.kind, style.none_is_null);
  std::string body =
      effect ? effect_body(function, style.none_is_null)
             : glue_fn_body(function, fmt::format("port::{}", function.rust_name), style);
  std::string_view async = function.is_async ? "async " : "";
  std::string inner = fmt::format("{}_inner", without_raw_prefix(function.rust_name));
  std::string out = fmt::format("\n/// `{}`.\n{}fn {}({}) -> Result<{}, String> {{\n{}}}\n",
                                function.name, async, inner, params, result, reindent_lines(body));
  out += fmt::format("#[wasm_bindgen(js_name = {})]\npub {}fn {}({}) -> Result<{}, JsError> {{\n",
                     rust_literal_with_unicode_escapes(function.name), async, function.rust_name,
                     params, result);
  // The inner name goes through `helper_call` too: in a function `f`, a parameter called `f_inner`
  // would otherwise hide the function to be called.
  out += fmt::format("    {}({}){}.map_err(|e| JsError::new(&e))\n}}\n",
                     helper_call(inner, function.params), names, function.is_async ? ".await" : "");
  return out;
}

// The port object the glue of `method` calls through: "inner", or "inner2" and so on when a
// parameter of the method is named so.
std::string method_receiver(const model::PortMethod& method) {
  return free_local("inner", method.function.params);
}

std::string method_callee(const model::PortMethod& method) {
  return fmt::format("{}.{}", method_receiver(method), method.function.rust_name);
}

// Writes a struct that owns the port object and an impl whose methods reach it through a borrow.
// `style` comes by value and is copied again for the constructor and for each method, so a flag
// set for one does not leak into the next.
std::string napi_class(const model::PortClass& port_class, BodyStyle style,
                       NullableByNull& nullable) {
  std::string out = fmt::format(
      "\n/// Class `{0}`.\n#[napi(js_name = {1})]\npub struct {2} {{\n    inner: port::{2},\n}}\n",
      port_class.name, rust_literal_with_unicode_escapes(port_class.name), port_class.rust_name);
  out += fmt::format("\n#[napi]\nimpl {} {{\n", port_class.rust_name);
  BodyStyle ctor = style;
  ctor.constructor = true;
  ctor.block_on_async = true;
  std::string ctor_body = glue_fn_body(port_class.constructor,
                                       fmt::format("port::{}::new", port_class.rust_name), ctor);
  out += indent_lines(
      napi_wrapped_fn(fmt::format("#[napi(constructor)]\npub fn new({}) -> napi::Result<Self> {{\n",
                                  export_params(port_class.constructor)),
                      ctor_body, false, port_class.constructor.params));
  for (const model::PortMethod& method : port_class.methods) {
    BodyStyle m = style;
    m.block_on_async = true;
    // The TypeScript type is looked up only for an `Option` result, the one case where `None`
    // needs a choice between `null` and `undefined`.
    m.none_is_null = option_inner(method.function.returns).has_value() &&
                     nullable.of_method(port_class.name, method.function.name);
    std::string params = export_params(method.function);
    std::string receiver = method.mut_self ? "&mut self" : "&self";
    if (!params.empty()) receiver += ", " + params;
    // Borrowed before the arguments are decoded, under a name no parameter has. With a parameter
    // `inner`, the body starts with `let inner2 = &self.inner;` and the call goes through
    // `inner2`.
    std::string body = fmt::format("        let {} = {}self.inner;\n", method_receiver(method),
                                   method.mut_self ? "&mut " : "&") +
                       glue_fn_body(method.function, method_callee(method), m);
    out += "\n";
    out += indent_lines(napi_wrapped_fn(
        fmt::format("#[napi(js_name = {})]\npub fn {}({}) -> napi::Result<{}> {{\n",
                    rust_literal_with_unicode_escapes(method.function.name),
                    method.function.rust_name, receiver,
                    export_result_type(method.function, style.kind, m.none_is_null)),
        body, false, method.function.params));
  }
  out += "}\n";
  return out;
}

// Writes the free inner functions first, then an impl whose methods only call them and map the
// errors. The methods are therefore walked twice, and names, argument order and result types must
// agree between the two passes.
std::string wasm_class(const model::PortClass& port_class, BodyStyle style,
                       NullableByNull& nullable) {
  std::string_view ident = port_class.rust_name;
  std::string bare(without_raw_prefix(ident));
  std::string out = fmt::format(
      "\n/// Class `{0}`.\n#[wasm_bindgen(js_name = {1})]\npub struct {2} {{\n    inner: "
      "port::{2},\n}}\n",
      port_class.name, rust_literal_with_unicode_escapes(port_class.name), ident);
  BodyStyle ctor = style;
  ctor.constructor = true;
  ctor.block_on_async = true;
  out += fmt::format("\nfn {}_new_inner({}) -> Result<port::{}, String> {{\n{}}}\n", bare,
                     export_params(port_class.constructor), ident,
                     reindent_lines(glue_fn_body(port_class.constructor,
                                                 fmt::format("port::{}::new", ident), ctor)));
  // Filled in method order by the first pass and read by index in the second, so both give
  // `export_result_type` the same flag.
  std::vector<bool> nullable_methods;
  for (const model::PortMethod& method : port_class.methods) {
    BodyStyle m = style;
    m.block_on_async = true;
    m.none_is_null = option_inner(method.function.returns).has_value() &&
                     nullable.of_method(port_class.name, method.function.name);
    nullable_methods.push_back(m.none_is_null);
    std::string params = export_params(method.function);
    // The inner function is not a method, so the port object comes as an ordinary first parameter,
    // as in `fn Foo_get_inner(inner: &port::Foo, key: String)`.
    std::string receiver = fmt::format("{}: {}port::{}", method_receiver(method),
                                       method.mut_self ? "&mut " : "&", ident);
    if (!params.empty()) receiver += ", " + params;
    out += fmt::format("\nfn {}_{}_inner({}) -> Result<{}, String> {{\n{}}}\n", bare,
                       without_raw_prefix(method.function.rust_name), receiver,
                       export_result_type(method.function, style.kind, m.none_is_null),
                       reindent_lines(glue_fn_body(method.function, method_callee(method), m)));
  }
  out += fmt::format("\n#[wasm_bindgen(js_class = {})]\nimpl {} {{\n",
                     rust_literal_with_unicode_escapes(port_class.name), ident);
  // A constructor parameter called `inner` does no harm: it is passed on before the `let` takes
  // over the name for the finished port object.
  out += fmt::format(
      "    #[wasm_bindgen(constructor)]\n    pub fn new({}) -> Result<{}, JsError> {{\n        "
      "let inner = {}_new_inner({}).map_err(|e| JsError::new(&e))?;\n        Ok(Self {{ inner "
      "}})\n    }}\n",
      export_params(port_class.constructor), ident, bare, arg_names(port_class.constructor.params));
  for (size_t i = 0; i < port_class.methods.size(); ++i) {
    const model::PortMethod& method = port_class.methods[i];
    std::string params = export_params(method.function);
    std::string names = arg_names(method.function.params);
    std::string receiver = method.mut_self ? "&mut self" : "&self";
    if (!params.empty()) receiver += ", " + params;
    // The borrow must match the mutability of the inner function's first parameter, which also
    // follows `mut_self`.
    std::string args = method.mut_self ? "&mut self.inner" : "&self.inner";
    if (!names.empty()) args += ", " + names;
    out += fmt::format(
        "\n    #[wasm_bindgen(js_name = {})]\n    pub fn {}({}) -> Result<{}, JsError> {{\n        "
        "{}_{}_inner({}).map_err(|e| JsError::new(&e))\n    }}\n",
        rust_literal_with_unicode_escapes(method.function.name), method.function.rust_name,
        receiver, export_result_type(method.function, style.kind, nullable_methods[i]), bare,
        without_raw_prefix(method.function.rust_name), args);
  }
  out += "}\n";
  return out;
}

// One async function, constructor or method is enough; the answer decides whether the async helper
// text goes into a napi crate.
bool any_async(const model::PortScan& scan) {
  if (std::any_of(scan.functions.begin(), scan.functions.end(),
                  [](const model::PortFn& f) { return f.is_async; }))
    return true;
  for (const model::PortClass& c : scan.classes) {
    if (c.constructor.is_async) return true;
    for (const model::PortMethod& m : c.methods)
      if (m.function.is_async) return true;
  }
  return false;
}

}  // namespace

// Writes a Rust expression that turns `value` into a `serde_json::Value`. It peels the `Option`
// layers off the type, converts what is left, then puts one `match` per layer around that. For
// `out` of type `Option<f64>` it gives `match &out { Some(v) => crate::js::number(*v), None => ..
// }`, the last arm being `none`.
std::string rust_value_to_json_expr(std::string_view type_text, std::string_view value,
                                    bool none_is_null) {
  std::string type = strip_whitespace(type_text);
  std::string_view none = none_is_null ? "serde_json::Value::Null" : "crate::js::undefined()";
  int layers = 0;
  while (layers < kMaxOptionDepth && type.starts_with("Option<") && type.ends_with(">")) {
    // Drops the seven characters of `Option<` and the closing bracket: `Option<f64>` has 11
    // characters, and 3 are taken from position 7.
    type = type.substr(7, type.size() - 8);
    ++layers;
  }
  // Inside a `match` on a reference `v` is a reference too, so it is dereferenced. The brackets
  // make a following `.iter()` apply to the value.
  std::string inner_value = layers == 0 ? std::string(value) : "(*v)";
  std::string expr;
  // Floats, alone or in a `Vec`, go through `crate::js::number` because `serde_json` would turn
  // NaN and the infinities into `null`.
  if (type == "f64") {
    // A lone argument needs no brackets around it.
    expr = fmt::format("crate::js::number({})", layers == 0 ? inner_value : "*v");
  } else if (type == "()") {
    expr = "crate::js::undefined()";
  } else if (type == "Vec<f64>") {
    expr =
        fmt::format("serde_json::Value::Array({}.iter().map(|n| crate::js::number(*n)).collect())",
                    inner_value);
  } else {
    // The `?` means this text can stand only inside a function or closure whose error type accepts
    // a `String`.
    expr = fmt::format("serde_json::to_value(&{}).map_err(|e| e.to_string())?",
                       layers == 0 ? inner_value : "*v");
  }
  // Builds from the innermost layer outwards. With two layers, the first round matches on `(*v)`
  // and the second puts the `match` on `value` around it. Each `None` gives the same text, so the
  // depth at which a value was missing is lost.
  for (int layer = layers - 1; layer >= 0; --layer) {
    std::string_view matched = layer == 0 ? value : std::string_view("(*v)");
    expr = fmt::format("match &{} {{ Some(v) => {}, None => {} }}", matched, expr, none);
  }
  return expr;
}

// Writes the body of a plain export: decode, call, return. Each decoded argument shadows the
// string it came from, as in `let key = crate::js::from_plain_json(&key)?;`, so the call can use
// the port's parameter names. The eight-blank indent suits the napi closure; the wasm callers take
// four off.
std::string glue_fn_body(const model::PortFn& function, std::string_view callee,
                         const BodyStyle& style) {
  std::string out;
  auto line = [&](std::string_view text) {
    out += "        ";
    out += text;
    out += '\n';
  };
  std::vector<std::string> args;
  for (const model::PortParam& p : function.params) {
    args.push_back(p.name);
    if (surface::wire_kind_of_rust_type(p.ty) != 1) continue;
    // A borrowed parameter is decoded into its owned form, which the port then borrows.
    if (const std::optional<std::string> owned = surface::owned_form_of_borrow(p.ty)) {
      // The owned type is written out because the later `&name` may be coerced, and so would not
      // tell the reader which type to produce.
      line(fmt::format("let {0}: {2} = crate::js::{1}(&{0})?;", p.name,
                       json_reader(p, style.marker_mode), *owned));
      args.back() = "&" + p.name;
      continue;
    }
    line(
        fmt::format("let {0} = crate::js::{1}(&{0})?;", p.name, json_reader(p, style.marker_mode)));
  }
  std::string call = call_text(function, callee, join(args, ", "), style.block_on_async);
  // Added after `call_text`, so the `?` acts on the finished result, as in `port::f(a).await?`,
  // and not on the future.
  if (function.fallible) call += "?";
  // A unit result leaves nothing to convert. Constructors are kept out of this branch because
  // their body must end with the new object, whatever `returns` says.
  if (strip_whitespace(function.returns) == "()" && !style.constructor) {
    line(call + ";");
    line("Ok(())");
  } else {
    line(fmt::format("let out = {};", call));
    line(result_expr(function, style));
  }
  return out;
}

// A parameter of wire kind 1 crosses as a JSON `String`; others keep their Rust type and are
// converted by the binding. The names stay as they are, because the bodies decode each parameter
// under its own name.
std::string export_params(const model::PortFn& function) {
  std::vector<std::string> params;
  for (const model::PortParam& p : function.params) {
    params.push_back(surface::wire_kind_of_rust_type(p.ty) == 1
                         ? fmt::format("{}: String", p.name)
                         : fmt::format("{}: {}", p.name, p.ty));
  }
  return join(params, ", ");
}

// Lists the parameters of free functions that cross with their Rust type. There is no note when
// all of them cross as JSON.
std::optional<std::string> napi_refused_inputs_note(const model::PortScan& scan) {
  std::vector<std::string> typed;
  for (const model::PortFn& function : scan.functions) {
    for (const model::PortParam& p : function.params) {
      if (surface::wire_kind_of_rust_type(p.ty) != 1)
        typed.push_back(fmt::format("`{}` of {} ({})", p.name, function.name, trim(p.ty)));
    }
  }
  if (typed.empty()) return std::nullopt;
  constexpr std::size_t kShown = 6;
  // `first` may not ask for more elements than the span has, hence the `min`. With eight
  // parameters, six are named and " and 2 more" follows.
  std::string listed = join(std::span(typed).first(std::min(typed.size(), kShown)), ", ");
  if (typed.size() > kShown) listed += fmt::format(" and {} more", typed.size() - kShown);
  return fmt::format(
      "The binding converts {} to the signature's Rust type itself: a caller's value of another "
      "type, or a string with a lone surrogate, gets the binding's TypeError before the port runs, "
      "not the original's answer, and `diff` counts that as a difference unless the texts agree. "
      "Give such a parameter `serde_json::Value` (then run `zelvane refresh`) to take what the "
      "original takes.",
      listed);
}

namespace {

// Applies `change` to every line of `text`, keeping its line breaks.
template <typename Change>
std::string map_lines(std::string_view text, Change change) {
  // `change` gets a line without its break and appends to `out` itself. The text "a\nb\n" gives
  // two calls, not a third for an empty last line, and a final line without a break is not given
  // one.
  std::string out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    change(line, out);
    if (end == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

std::string reindent_lines(std::string_view text) {
  return map_lines(text, [](std::string_view line, std::string& out) {
    // Lines with fewer than four leading blanks stay as they are.
    if (line.starts_with("    ")) line.remove_prefix(4);
    out += line;
  });
}

std::string indent_lines(std::string_view text) {
  return map_lines(text, [](std::string_view line, std::string& out) {
    // Empty lines stay empty, so the generated text gets no trailing blanks.
    if (!line.empty()) out += "    ";
    out += line;
  });
}

// Assembles the whole crate root as one string; the caller gets either the full text or an
// exception. `modules` says which of the optional `js` and `utf16` modules are declared.
std::string js_binding_glue_source(const model::Manifest& manifest, const model::PortScan& scan,
                                   model::CrateModules modules) {
  bool napi = false;
  switch (manifest.kind) {
    case model::BindingKind::Napi:
      napi = true;
      break;
    case model::BindingKind::Wasm:
      break;
    // The remaining kinds are refused before any text is built, so from here on a false `napi`
    // means wasm.
    case model::BindingKind::Pyo3:
    case model::BindingKind::CAbi:
    case model::BindingKind::Ffi:
      bail("the JS glue is for napi and wasm crates, not {}",
           model::binding_kind_name(manifest.kind));
  }
  // Rust accepts `//!` comments only before the first item, so these lines must come ahead of the
  // `use` and `mod` lines.
  std::string out = fmt::format(
      "//! JS bindings for `{}`: generated from the signatures in `port.rs` by zelvane.\n"
      "//! Regenerate with `zelvane refresh` after changing them.\n\n",
      manifest.unit);
  out += napi ? "use napi_derive::napi;\n\n" : "use wasm_bindgen::prelude::*;\n\n";
  if (modules.js) out += "pub mod js;\n";
  out += "pub mod port;\n";
  if (modules.utf16) out += "pub mod utf16;\n";
  if (napi) {
    // The napi wrappers call helpers by bare name or as `crate::run`, so this text has to sit in
    // the crate root.
    out += template_text(Template::kLanguagesTsGlueNapiRunRs);
    if (any_async(scan)) out += template_text(Template::kLanguagesTsGlueNapiRunAsyncRs);
  }
  // Shared by the functions and the classes, so a file that declares types for both is parsed
  // once.
  NullableByNull nullable(manifest);
  // Holds what is common to the crate; functions and class members set their own flags on copies.
  BodyStyle style;
  style.kind = manifest.kind;
  style.marker_mode = scan.marker_mode;
  for (const model::PortFn& function : scan.functions) {
    BodyStyle fn_style = style;
    bool optional_result = option_inner(function.returns).has_value();
    fn_style.none_is_null = optional_result && nullable.of_function(function.name);
    out += napi ? napi_function(function, fn_style) : wasm_function(function, fn_style);
  }
  for (const model::PortClass& port_class : scan.classes)
    out += napi ? napi_class(port_class, style, nullable) : wasm_class(port_class, style, nullable);
  if (!manifest.batches.empty()) {
    auto batches = napi_wasm_batch_glue(manifest, scan);
    // A refused batch stops the whole generation, so no source with a batch class left out is
    // returned.
    if (batches.index() == 1) throw Error(std::get<1>(batches));
    out += std::get<0>(batches);
  }
  return out;
}

}  // namespace zelvane::codegen
