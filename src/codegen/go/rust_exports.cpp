/*
 * Writes the Rust source that Go calls into, by appending to an embedded support template. A
 * function with a typed export gets a C entry point of its own, and one with a JSON export gets a
 * match arm in a shared entry template. Both forms call the function in `port`, and both follow
 * the order of the scan.
 */
#include "codegen/go/rust_exports.h"

#include <fmt/format.h>

#include "base/embedded.h"
#include "base/text.h"
#include "codegen/go/go_types.h"
#include "json/write.h"
#include "surface/native_types.h"

namespace zelvane::codegen {
namespace {

// Builds one extern from parts that must agree: the C parameters, the prologue that makes Rust
// values of them, and the arm that stores the result. Parameter types and their type pairs have to
// exist, as they are dereferenced directly; the caller below gets here only after
// `go_typed_export` has returned an export.
std::string typed_extern(const model::ExportedFn& export_fn, const model::PortFn& port_fn) {
  std::vector<std::string> params;
  std::string prologue;
  std::string args;
  for (size_t i = 0; i < export_fn.params.size(); ++i) {
    const GoScalarPair pair = *go_rust_type_pairs(*export_fn.params[i].native_type);
    const std::string arg = fmt::format("zv_arg{}", i);
    if (pair.c_type == "string") {
      // A string takes two C parameters but stays one argument: the first one arrives as
      // `zv_arg0_ptr` and `zv_arg0_len`, and the prologue binds `zv_arg0` from them, so the call
      // uses one naming scheme for strings and scalars.
      params.push_back(fmt::format("{0}_ptr: *const u8, {0}_len: usize", arg));
      prologue += fmt::format(
          "    // SAFETY: Go passes the string's bytes and length.\n"
          "    let {0} = unsafe {{ go_str({0}_ptr, {0}_len) }};\n",
          arg);
    } else {
      params.push_back(fmt::format("{}: {}", arg, pair.rust_type));
    }
    if (i != 0) args += ", ";
    args += arg;
  }
  const std::vector<std::string> results = surface::go_result_types(export_fn).types;
  std::string success;
  // Without a Go result there is no `out` parameter. `let () = value;` compiles only if the port
  // returns unit too, so a mismatch shows when the crate is built.
  if (results.empty()) {
    success = "{\n            let () = value;\n            0\n        }";
  } else if (go_rust_type_pairs(results[0])->c_type == "string") {
    // The value of `give` becomes the extern's status here, whereas the other two success arms end
    // in a literal 0.
    params.emplace_back(
        "out: *mut u8, out_cap: usize, out_len: *mut usize, held: *mut *mut std::ffi::c_void");
    success =
        "{\n            // SAFETY: Go passes a buffer of `out_cap` bytes and valid `out_len` and "
        "`held`.\n            unsafe { give(value.into_bytes(), out, out_cap, out_len, held) }\n"
        "        }";
  } else {
    params.push_back(fmt::format("out: *mut {}", go_rust_type_pairs(results[0])->rust_type));
    success =
        "{\n            // SAFETY: Go passes a valid `out`.\n            unsafe { *out = value };\n"
        "            0\n        }";
  }
  // `err` follows any `out` parameters. C passes arguments by position, so the Go declaration has
  // to keep the same order.
  params.emplace_back("err: *mut *mut c_char");
  const std::string& ident = port_fn.rust_name;
  std::string call;
  // A fallible port already returns a `Result` and goes to `run` unwrapped, without a closure if
  // it takes no arguments. Any other port is wrapped in `Ok`, so that one `match` serves both
  // kinds.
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
  // Doubled braces come out as single ones, but text put in through an argument is not parsed
  // again, which is why `success` is written with plain braces.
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
  // `i64` stays `i64`, `&str` gives `String`, `&[f64]` gives `Vec<f64>` and `&Foo` gives `Foo`,
  // the last three marked as borrowed. Decoding needs an owned value to fill, which the call can
  // then lend to the port.
  if (!ty.starts_with('&')) return {std::string(ty), false};
  std::string_view inner = trim(ty.substr(1));
  if (inner == "str") return {"String", true};
  if (inner.starts_with('[') && inner.ends_with(']'))
    return {fmt::format("Vec<{}>", inner.substr(1, inner.size() - 2)), true};
  return {std::string(inner), true};
}

// For `f(text: &str, n: i64)` the arm decodes `a0` as `String` and `a1` as `i64`, then calls
// `port::f(&a0, a1)`, where Rust coerces `&String` to `&str`. The `?` after each decode leaves
// before the port is called with a bad argument.
std::string json_arm(const model::PortFn& port_fn) {
  std::string out = fmt::format("        {} => {{\n", json::quote(port_fn.name));
  std::string args;
  for (size_t i = 0; i < port_fn.params.size(); ++i) {
    const auto [owned, borrowed] = owned_arg_type(port_fn.params[i].ty);
    out += fmt::format("            let a{0}: {1} = zelvane_arg(&args, {0})?;\n", i, owned);
    args += fmt::format("{}{}a{}", i == 0 ? "" : ", ", borrowed ? "&" : "", i);
  }
  out += fmt::format("            zelvane_ok(port::{}({}){})\n        }}\n", port_fn.rust_name,
                     args, port_fn.fallible ? "?" : "");
  return out;
}

}  // namespace

std::string go_rust_exports(const model::Manifest& manifest, const model::PortScan& scan) {
  std::string out(embedded_file("codegen/go/templates/support.rs"));
  for (const model::PortFn& port_fn : scan.functions)
    if (const model::ExportedFn* export_fn = go_typed_export(manifest.exports, port_fn))
      out += typed_extern(*export_fn, port_fn);
  std::string arms;
  for (const model::PortFn& port_fn : scan.functions)
    if (go_json_export(manifest.exports, port_fn)) arms += json_arm(port_fn);
  std::string entry(embedded_file("codegen/go/templates/json_entry.rs"));
  // The entry template must contain this marker, since `replace` throws when `find` returns npos.
  // Without JSON exports the marker is replaced by nothing and the entry is still written.
  const std::string_view marker = "// ARMS\n";
  entry.replace(entry.find(marker), marker.size(), arms);
  return out + entry;
}

}  // namespace zelvane::codegen
