/*
 * Writes the Rust source through which Go calls the port. A port function can get a typed extern,
 * a wire extern, an arm of the JSON entry, or an effects arm when it changes its arguments.
 * go_wire_exports runs first and its result is passed to go_rust_exports, which leaves those
 * functions out of the plain JSON arms; both need the same manifest and scan, or the routes no
 * longer fit together. The Rust is only put together as text, so a wrong type or helper name shows
 * up when the crate is built, not here.
 */
#include "languages/go/glue/rust_exports.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "base/embedded.h"
#include "base/names.h"
#include "base/text.h"
#include "codegen/common/json_bridge.h"
#include "codegen/common/port_scan.h"
#include "codegen/common/wire_codegen.h"
#include "json/write.h"
#include "languages/go/glue/batch_glue.h"
#include "languages/go/glue/go_types.h"
#include "surface/native_types.h"

namespace zelvane::codegen {
namespace {

// Collects the parameters, a prologue that rebuilds the strings, and a match on the call.
// `export_fn` must come from go_typed_export for this port function, because the scalar pairs are
// dereferenced unchecked and both parameter lists are read by one index. For `Join(string, int)
// (string, error)` the extern takes zv_arg0_ptr, zv_arg0_len, zv_arg1, out, out_cap, out_len, held
// and err, in that order, and the Go caller has to pass them so.
std::string typed_extern(const model::ExportedFn& export_fn, const model::PortFn& port_fn) {
  std::vector<std::string> params;
  std::string prologue;
  std::string args;
  for (size_t i = 0; i < export_fn.params.size(); ++i) {
    const GoScalarPair pair = *go_rust_type_pairs(*export_fn.params[i].native_type);
    const std::string arg = fmt::format("zv_arg{}", i);
    // A string crosses as two C parameters, and the prologue binds the rebuilt value to the plain
    // `zv_arg<i>`. The call below can then name its arguments alike, whether string or scalar.
    if (pair.c_type == "string") {
      params.push_back(fmt::format("{0}_ptr: *const u8, {0}_len: usize", arg));
      // Bytes are taken as they come, while `go_str` can refuse the text; in that case the extern
      // returns through `fail` before the port function runs.
      if (go_port_takes_bytes(port_fn.params[i].ty)) {
        prologue += fmt::format(
            "    // SAFETY: Go passes the string's bytes and length.\n"
            "    let {0} = unsafe {{ go_bytes({0}_ptr, {0}_len) }};\n",
            arg);
      } else {
        prologue += fmt::format(
            "    // SAFETY: Go passes the string's bytes and length.\n"
            "    let {0} = match unsafe {{ go_str({0}_ptr, {0}_len, {1}) }} {{\n"
            "        Ok(text) => text,\n"
            "        // SAFETY: Go passes a valid `err`.\n"
            "        Err(message) => return unsafe {{ fail(err, message) }},\n"
            "    }};\n",
            arg, json::quote(export_fn.params[i].name));
      }
    } else {
      params.push_back(fmt::format("{}: {}", arg, pair.rust_type));
    }
    if (i != 0) args += ", ";
    args += arg;
  }
  // The `error` result is not among these types: `(string, error)` leaves one entry, and a lone
  // `error` leaves none and takes the empty branch.
  const std::vector<std::string> results = surface::go_result_types(export_fn).types;
  std::string success;
  // The pattern `()` matches the unit type alone, so the crate fails to build if the port returns
  // a value that the Go function does not have.
  if (results.empty()) {
    success = "{\n            let () = value;\n            0\n        }";
  } else if (go_rust_type_pairs(results[0])->c_type == "string") {
    params.emplace_back(
        "out: *mut u8, out_cap: usize, out_len: *mut usize, held: *mut *mut std::ffi::c_void");
    success =
        "{\n            // SAFETY: Go passes a buffer of `out_cap` bytes and valid `out_len` and "
        "`held`.\n            unsafe { give(" +
        std::string(go_port_takes_bytes(port_fn.returns) ? "value" : "value.into_bytes()") +
        ", out, out_cap, out_len, held) }\n        }";
  } else {
    // A scalar result needs no buffer: it is written straight through one `out` pointer of its
    // Rust type, and 0 reports success.
    params.push_back(fmt::format("out: *mut {}", go_rust_type_pairs(results[0])->rust_type));
    success =
        "{\n            // SAFETY: Go passes a valid `out`.\n            unsafe { *out = value };\n"
        "            0\n        }";
  }
  params.emplace_back("err: *mut *mut c_char");
  const std::string& ident = port_fn.rust_name;
  std::string call;
  // `run` takes something callable that gives a `Result`. A fallible function without arguments is
  // that already, so its path is passed bare, since clippy reports a closure that only calls it;
  // an infallible one has its value wrapped in `Ok`.
  if (args.empty())
    call = port_fn.fallible ? fmt::format("run(port::{})", ident)
                            : fmt::format("run(|| Ok(port::{}()))", ident);
  else
    call = port_fn.fallible ? fmt::format("run(|| port::{}({}))", ident, args)
                            : fmt::format("run(|| Ok(port::{}({})))", ident, args);
  std::string joined;
  for (size_t i = 0; i < params.size(); ++i)
    joined += (i == 0 ? "" : ", ") + params[i];
  const std::string display = export_fn.prototype.value_or(export_fn.name);
  // Inserted values are not scanned for braces again: `prologue`, `call` and `success` already
  // hold single Rust braces, while the braces of this format string must be doubled.
  return fmt::format(
      "\n/// `{display}`: a typed call.\n///\n/// # Safety\n///\n"
      "/// Called by the generated Go wrapper with valid pointers.\n"
      "// SAFETY: exported unmangled under a name only zelvane defines.\n#[unsafe(no_mangle)]\n"
      "// SAFETY: callers uphold the contract under `# Safety`.\n"
      "pub unsafe extern \"C\" fn zelvane_t_{name}({joined}) -> i32 {{\n{prologue}"
      "    match {call} {{\n        Ok(value) => {success}\n"
      "        // SAFETY: Go passes a valid `err`.\n"
      "        Err(message) => unsafe {{ fail(err, message) }},\n    }}\n}}\n",
      fmt::arg("display", display), fmt::arg("name", port_fn.name), fmt::arg("joined", joined),
      fmt::arg("prologue", prologue), fmt::arg("call", call), fmt::arg("success", success));
}

// The owned type a JSON argument decodes into, and whether the port borrows it.
std::pair<std::string, bool> owned_arg_type(std::string_view ty) {
  // `&str` gives `String` and true, `&[i64]` gives `Vec<i64>` and true, `&Item` gives `Item` and
  // true, and a plain `Item` comes back with false. A `&mut T` must not get here, as "mut " would
  // stay in the type; the callers work on ports that mutate no argument.
  if (!ty.starts_with('&')) return {std::string(ty), false};
  std::string_view inner = trim(ty.substr(1));
  if (inner == "str") return {"String", true};
  if (inner.starts_with('[') && inner.ends_with(']'))
    return {fmt::format("Vec<{}>", inner.substr(1, inner.size() - 2)), true};
  return {std::string(inner), true};
}

// Floats JSON cannot carry (NaN, the infinities, -0) cross as `$num` markers, which serde does
// not read or write; these types go through the JSON bridge's marker helpers instead.
bool is_float_type(std::string_view ty) {
  // The spellings are compared exactly, so callers strip whitespace from the type first.
  return ty == "f64" || ty == "Option<f64>" || ty == "Vec<f64>" || ty == "Option<Vec<f64>>";
}

// `export_fn` is the Go function of `port_fn`, with as many parameters.
std::string json_arm(const model::PortFn& port_fn, const model::ExportedFn& export_fn) {
  // Each argument is decoded into a local `a<i>`, then the port is called and its result encoded.
  // A port function `join` taking `&str` and `i64` reads a0 as a `String` and a1 as an `i64`, and
  // is called as `port::join(&a0, a1)`.
  std::string out = fmt::format("        {} => {{\n", json::quote(port_fn.name));
  std::string args;
  for (size_t i = 0; i < port_fn.params.size(); ++i) {
    const auto [owned, borrowed] = owned_arg_type(port_fn.params[i].ty);
    // A Go string the port takes as its bytes arrives as JSON text or, when it is not UTF-8,
    // as the `$bytes` marker: serde reads neither as a `Vec<u8>`.
    const std::optional<std::string>& native = export_fn.params[i].native_type;
    // The port type alone does not settle this: a Go `[]byte` can meet a `Vec<u8>` too, and the
    // text-or-marker reader is meant for Go strings.
    const bool string_bytes =
        native && trim(*native) == "string" && go_port_takes_bytes(port_fn.params[i].ty);
    const std::string read = is_float_type(strip_whitespace(owned)) ? json_arg_expr(owned, i)
                             : string_bytes ? fmt::format("zelvane_string_bytes(args, {})?", i)
                                            : fmt::format("zelvane_arg(args, {})?", i);
    // The owned value gets a local of its own, so that a parameter the port borrows can be lent
    // `&a<i>` for the whole call.
    out += fmt::format("            let a{}: {} = {};\n", i, owned, read);
    args += fmt::format("{}{}a{}", i == 0 ? "" : ", ", borrowed ? "&" : "", i);
  }
  // Values beside an error arrive as a tuple, which `zelvane_beside` turns into the entry's error.
  // This case is tested before the plain fallible one, whose bare `?` would pass the tuple on
  // unconverted.
  const std::string call = fmt::format("port::{}({}){}", port_fn.rust_name, args,
                                       go_port_returns_beside(port_fn) ? ".map_err(zelvane_beside)?"
                                       : port_fn.fallible              ? "?"
                                                                       : "");
  // The bridge's expression refers to the result by the name `out`, so a float result is bound to
  // that name first; other results go straight into `zelvane_ok`.
  if (is_float_type(strip_whitespace(port_fn.returns)))
    out += fmt::format("            let out = {};\n            Ok({})\n        }}\n", call,
                       json_out_value_expr(port_fn.returns, "out"));
  else
    out += fmt::format("            zelvane_ok({})\n        }}\n", call);
  return out;
}

// The extern of a wire-form function, or none when the wire cannot carry its Rust types.
std::optional<std::string> wire_extern(const model::ExportedFn& export_fn,
                                       const model::PortFn& port_fn,
                                       const std::vector<GoWireSchema>& params,
                                       const std::optional<GoWireSchema>& result,
                                       const std::string& base) {
  // The function gives up at the first type the wire cannot read or write, and no partial extern
  // gets out. `params` and the port's parameters are read by the same index, so the caller must
  // have checked that their counts agree.
  std::vector<std::string> statics;
  std::string reads;
  std::vector<std::string> args;
  for (size_t i = 0; i < params.size(); ++i) {
    const auto [owned, borrowed] = owned_arg_type(port_fn.params[i].ty);
    const std::string schema_name = fmt::format("{}_{}", base, i);
    const WireType type = go_wire_type(params[i]);
    std::optional<std::string> read = rust_wire_read_value(type, owned, schema_name);
    if (!read) return std::nullopt;
    // The read expression names its schema static only if it needs one. Looking for the name in
    // the text keeps statics that nothing refers to out of the crate.
    if (read->find(schema_name) != std::string::npos)
      statics.push_back(
          fmt::format("static {}: wire::Schema = {};\n", schema_name, wire_schema_expr(type)));
    reads += fmt::format("        let zv_arg{}: {} = {};\n", i, owned, *read);
    args.push_back(fmt::format("{}zv_arg{}", borrowed ? "&" : "", i));
  }
  const std::string call = fmt::format("port::{}({}){}", port_fn.rust_name, fmt::join(args, ", "),
                                       port_fn.fallible ? "?" : "");
  std::string body;
  // Without a Go result the reply is an empty byte vector, so a port that returns something would
  // lose its value; such a function is turned down instead.
  if (!result) {
    if (port_fn.returns != "()") return std::nullopt;
    body = fmt::format("        let () = {};\n        Ok(Vec::new())\n", call);
  } else {
    const std::string schema_name = base + "_OUT";
    const WireType type = go_wire_type(*result);
    std::optional<std::string> write =
        rust_wire_write_expr(type, port_fn.returns, "out", schema_name, 0);
    if (!write) return std::nullopt;
    if (write->find(schema_name) != std::string::npos)
      statics.push_back(
          fmt::format("static {}: wire::Schema = {};\n", schema_name, wire_schema_expr(type)));
    // The call's result is borrowed under the name `out`, the same name that was given to
    // rust_wire_write_expr above, so the two must change together. The bytes gathered in the
    // writer are then taken out as the reply.
    body = fmt::format(
        "        let w = &mut wire::Writer::default();\n        let out = &{};\n        {}\n"
        "        Ok(std::mem::take(&mut w.0))\n",
        call, *write);
  }
  const std::string display = export_fn.prototype.value_or(export_fn.name);
  // The generated body treats `in_len` 0 apart because `from_raw_parts` needs a non-null pointer
  // even for an empty slice. Decoding runs inside the closure given to `run`, so a failed read
  // leaves by `?` and ends in `fail` like an error from the port. A reader without parameters to
  // read is named `_r`, which keeps Rust from warning about an unused variable.
  return fmt::format(
      "\n{statics}/// `{display}`: binary wire.\n///\n/// # Safety\n///\n"
      "/// Called by the generated Go wrapper with valid pointers.\n"
      "// SAFETY: exported unmangled under a name only zelvane defines.\n#[unsafe(no_mangle)]\n"
      "// SAFETY: callers uphold the contract under `# Safety`.\n"
      "pub unsafe extern \"C\" fn zelvane_w_{name}(\n    in_ptr: *const u8,\n    in_len: usize,\n"
      "    out: *mut u8,\n    out_cap: usize,\n    out_len: *mut usize,\n"
      "    held: *mut *mut std::ffi::c_void,\n    err: *mut *mut c_char,\n) -> i32 {{\n"
      "    let input: &[u8] = if in_len == 0 {{\n        &[]\n    }} else {{\n"
      "        // SAFETY: Go passes its buffer and length.\n"
      "        unsafe {{ std::slice::from_raw_parts(in_ptr, in_len) }}\n    }};\n"
      "    match run(|| {{\n        let {reader} = &mut wire::Reader::new(input);\n{reads}{body}"
      "    }}) {{\n"
      "        // SAFETY: Go passes a buffer of `out_cap` bytes and valid `out_len` and `held`.\n"
      "        Ok(bytes) => unsafe {{ give(bytes, out, out_cap, out_len, held) }},\n"
      "        // SAFETY: Go passes a valid `err`.\n"
      "        Err(message) => unsafe {{ fail(err, message) }},\n    }}\n}}\n",
      fmt::arg("statics", fmt::join(statics, "")), fmt::arg("display", display),
      fmt::arg("name", export_fn.name), fmt::arg("reader", params.empty() ? "_r" : "r"),
      fmt::arg("reads", reads), fmt::arg("body", body));
}

// One `&mut` parameter is enough to keep a function off the wire: the wire reply holds results
// alone, so changes to an argument would not get back to Go.
bool mutates_an_argument(const model::PortFn& port_fn) {
  return std::any_of(port_fn.params.begin(), port_fn.params.end(), [](const model::PortParam& p) {
    return trim_start(p.ty).starts_with("&mut ");
  });
}

bool on_the_wire(const std::vector<GoWireFn>& wire, const model::PortFn& port_fn) {
  return std::any_of(wire.begin(), wire.end(),
                     [&](const GoWireFn& fn) { return fn.name == port_fn.name; });
}

}  // namespace

// A function that fails one of the tests is skipped without a message; go_rust_exports then
// considers it for the JSON entry.
std::vector<GoWireFn> go_wire_exports(const model::Manifest& manifest,
                                      const model::PortScan& scan) {
  std::vector<GoWireFn> out;
  std::vector<std::string> sources;
  bool read_sources = false;
  std::set<std::string> bases;
  for (const model::PortFn& port_fn : scan.functions) {
    if (go_typed_export(manifest.exports, port_fn) || mutates_an_argument(port_fn) ||
        go_port_returns_beside(port_fn))
      continue;
    const auto found =
        std::find_if(manifest.exports.begin(), manifest.exports.end(),
                     [&](const model::ExportedFn& e) { return e.name == port_fn.name; });
    if (found == manifest.exports.end() || found->params.size() != port_fn.params.size()) continue;
    // The sources are read once, when the first candidate gets this far, so a unit whose functions
    // all stop earlier reads no files. The flag is separate because an empty list is also a
    // possible outcome of reading.
    if (!read_sources) {
      sources = go_package_sources(manifest);
      read_sources = true;
    }
    std::optional<std::vector<GoWireSchema>> params = go_param_schemas(*found, sources);
    if (!params) continue;
    const surface::GoResults results = surface::go_result_types(*found);
    std::vector<GoWireSchema> result_schemas;
    // A `continue` in the inner loop would only move to the next type, so `all` carries the
    // failure out to skip the whole function.
    bool all = true;
    for (const std::string& type : results.types) {
      std::optional<GoWireSchema> schema = go_wire_schema(type, sources, 0);
      if (!schema) all = false;
      if (!all) break;
      result_schemas.push_back(std::move(*schema));
    }
    if (!all) continue;
    // `(int, string, error)` becomes one Tuple of two schemas, `(int, error)` stays a bare schema,
    // and a function without results leaves this empty.
    std::optional<GoWireSchema> result;
    if (result_schemas.size() == 1)
      result = std::move(result_schemas[0]);
    else if (result_schemas.size() > 1)
      result = GoWireSchema{GoWireKind::Tuple, {}, std::move(result_schemas), {}};
    // Statics are named after the function; names that differ only in case get a number.
    std::string base = "S_" + to_upper(port_fn.name);
    // `insert` reports false for a name already taken: after `Foo` has claimed S_FOO, `FOO` is
    // refused and gets S_FOO_2. A base stays taken even if wire_extern then gives nothing, which
    // leaves a gap in the numbers but no clash.
    for (int n = 2; !bases.insert(base).second; ++n)
      base = fmt::format("S_{}_{}", to_upper(port_fn.name), n);
    std::optional<std::string> text = wire_extern(*found, port_fn, *params, result, base);
    if (!text) continue;
    // The schemas are moved only here, since wire_extern still had to read them.
    out.push_back({*found, port_fn.name, std::move(*params), std::move(result), std::move(*text)});
  }
  return out;
}

std::string go_rust_exports(const model::Manifest& manifest, const model::PortScan& scan,
                            const std::vector<GoWireFn>& wire) {
  std::string out(template_text(Template::kLanguagesGoGlueSupportRs));
  for (const model::PortFn& port_fn : scan.functions)
    if (const model::ExportedFn* export_fn = go_typed_export(manifest.exports, port_fn))
      out += typed_extern(*export_fn, port_fn);
  for (const GoWireFn& fn : wire)
    out += fn.rust_text;
  std::string arms;
  std::string refusals;
  // go_json_export knows nothing of the wire, so a wire function would pass it as well; the
  // on_the_wire check keeps such a function from getting a second route.
  for (const model::PortFn& port_fn : scan.functions) {
    if (const model::ExportedFn* export_fn = go_json_export(manifest.exports, port_fn);
        export_fn && !on_the_wire(wire, port_fn))
      arms += json_arm(port_fn, *export_fn);
    if (go_effects_export(manifest.exports, port_fn)) {
      // `compile_error!` stops the build of the crate with this message, so the unsupported
      // pairing comes to light before any call. The text is kept apart from `arms` because it is
      // an item of the file, not an arm of the match.
      if (go_port_returns_beside(port_fn))
        refusals += fmt::format(
            "\ncompile_error!({});\n",
            debug_quote(fmt::format("`{}` changes its arguments, so its error is a bare `String`: "
                                    "values beside an error come back only from a port that "
                                    "changes none",
                                    port_fn.rust_name)));
      else
        arms += json_effects_arm(port_fn);
    }
  }
  if (!arms.empty()) {
    // Effects arms and float arguments decode with the JSON bridge's helpers.
    out += "\nuse serde_json::{Value, json};\n\n" +
           fill_template(Template::kCodegenCommonJsonBridgeHelpersRs,
                         {{"arg_attribute", "#[allow(dead_code)]\n"}});
  }
  std::string entry = fill_template(Template::kLanguagesGoGlueJsonEntryRs, {{"arms", arms}});
  if (arms.empty()) {
    // A match with the catch-all arm alone is one clippy refuses.
    const std::string_view match =
        "    match name {\n        _ => Err(format!(\"no port function `{name}`\").into()),\n"
        "    }\n";
    // The search needs the template's exact text, blanks included, so an edit to its catch-all arm
    // must be repeated in `match`. A mismatch is noticed only for a unit without arms, where
    // generation then stops with the exception.
    const size_t at = entry.find(match);
    if (at == std::string::npos)
      throw std::logic_error("the Go JSON entry template lost its catch-all match");
    entry.replace(at, match.size(), "    Err(format!(\"no port function `{name}`\").into())\n");
  }
  out += entry;
  out += refusals;
  if (!manifest.batches.empty()) {
    // The batch glue is either Rust text or a refusal, and a refusal also becomes a build error
    // rather than a missing batch entry.
    auto glue = cgo_batch_glue(manifest, scan);
    if (auto* text = std::get_if<std::string>(&glue))
      out += *text;
    else
      out +=
          fmt::format("\ncompile_error!({});\n", debug_quote(std::get<BatchRefusal>(glue).message));
  }
  return out;
}

}  // namespace zelvane::codegen
