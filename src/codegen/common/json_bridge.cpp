/*
 * Writes the Rust source of a crate that lets a foreign caller run port functions by name with
 * JSON arguments. The dispatcher gets one match arm per function: a plain arm returns the bare
 * result, while a function with a `&mut` parameter gets an effects arm returning an object with
 * result, changed arguments, error and printed text. Both build argument and result expressions
 * from the text of the Rust types, with special forms for PHP bytes. The fixed helper and entry
 * code comes from templates around the arms.
 */
#include "codegen/common/json_bridge.h"

#include <fmt/format.h>

#include <vector>

#include "base/embedded.h"
#include "base/text.h"
#include "codegen/common/port_scan.h"

namespace zelvane::codegen {
namespace {

// Both name and type must match; a `&mut String` under another name is an ordinary argument that
// is handed back after the call.
bool is_stdout_sink(const model::PortParam& param) {
  return param.name == "stdout" && trim(param.ty) == "&mut String";
}

bool is_mut_ref(std::string_view type_text) {
  return trim_start(type_text).starts_with("&mut ");
}

bool has_effects(const model::PortFn& function) {
  for (const model::PortParam& param : function.params)
    if (is_mut_ref(param.ty)) return true;
  return false;
}

std::string_view without_mut_ref(std::string_view type_text) {
  type_text = trim(type_text);
  if (type_text.starts_with("&mut ")) type_text = trim(type_text.substr(5));
  return type_text;
}

// A PHP string is bytes: for a PHP caller a `Vec<u8>` crosses as a string, or as a `$bytes`
// marker when it is not UTF-8, and any other argument that holds such a marker where the port
// takes another type is refused as a `TypeError`.
std::string arg_expr(std::string_view type_text, std::size_t index, bool php) {
  // The `&mut` is dropped first, so a `&mut Vec<u8>` is read from the arguments like a `Vec<u8>`.
  const std::string_view ty = without_mut_ref(type_text);
  if (php && ty == "Vec<u8>") return fmt::format("bytes(args, {})?", index);
  if (php && ty == "Option<Vec<u8>>") return fmt::format("opt_bytes(args, {})?", index);
  std::string expr = json_arg_expr(type_text, index);
  // Only the general helper has a PHP variant: "arg(args, 2)?" becomes "php_arg(args, 2)?", while
  // "num(args, 2)?" stays.
  if (php && expr.starts_with("arg(")) expr.insert(0, "php_");
  return expr;
}

std::string out_value_expr(std::string_view type_text, std::string_view value, bool php) {
  const std::string_view ty = trim(type_text);
  if (php && ty == "Vec<u8>") return fmt::format("out_bytes(&{})", value);
  if (php && ty == "Option<Vec<u8>>")
    return fmt::format("{}.as_deref().map_or(Value::Null, out_bytes)", value);
  return json_out_value_expr(type_text, value);
}

/// The value of a plain function's result `out`.
std::string plain_result_value(std::string_view returns, bool php) {
  // Bytes must be caught before the general case at the end, which would turn them into a JSON
  // array of numbers.
  if (php && (returns == "Vec<u8>" || returns == "Option<Vec<u8>>"))
    return out_value_expr(returns, "out", php);
  if (returns == "()") return "Value::Null";
  // Floats go through out_num, because serde_json's own conversion turns a NaN or an infinity into
  // null. These forms consume `out`, whereas json_out_value_expr iterates over vectors by
  // reference.
  if (returns == "f64") return "out_num(out)";
  if (returns == "Vec<f64>") return "Value::Array(out.into_iter().map(out_num).collect())";
  if (returns == "Option<f64>") return "out.map_or(Value::Null, out_num)";
  if (returns == "Option<Vec<f64>>")
    return "out.map_or(Value::Null, |v| Value::Array(v.into_iter().map(out_num).collect()))";
  return "serde_json::to_value(out).map_err(|e| e.to_string())?";
}

void write_plain_arm(std::string& out, const model::PortFn& function, bool php) {
  std::vector<std::string> args;
  for (const PlainParam& param : params_without_stdout(function.params))
    args.push_back(arg_expr(param.ty, args.size(), php));
  const std::string returns(trim(function.returns));
  // The debug format quotes and escapes the name, making it a string pattern for the Rust match.
  fmt::format_to(std::back_inserter(out), "        {:?} => {{\n", function.name);
  // For a fallible function the `?` sends the port's error straight out of `dispatch`, unlike in
  // the effects arm.
  fmt::format_to(std::back_inserter(out), "            {} port::{}({}){};\n",
                 returns == "()" ? "let () =" : "let out =", function.rust_name,
                 fmt::join(args, ", "), function.fallible ? "?" : "");
  fmt::format_to(std::back_inserter(out), "            Ok({})\n        }}\n",
                 plain_result_value(returns, php));
}

void write_effects_arm(std::string& out, const model::PortFn& function, bool php) {
  fmt::format_to(std::back_inserter(out), "        {:?} => {{\n", function.name);
  // Counts JSON arguments, not parameters: for `a, stdout, b` the caller sends two values, and `b`
  // is read from index 1.
  std::size_t index = 0;
  bool sink = false;
  std::vector<std::string> call_args;
  std::vector<std::string> after;
  for (const model::PortParam& param : function.params) {
    const bool by_mut = is_mut_ref(param.ty);
    // Arguments are bound to locals first, so the call can borrow them mutably and their changed
    // values can be read afterwards.
    call_args.push_back(by_mut ? "&mut " + param.name : param.name);
    if (is_stdout_sink(param)) {
      sink = true;
      continue;
    }
    fmt::format_to(std::back_inserter(out), "            let {}{} = {};\n", by_mut ? "mut " : "",
                   param.name, arg_expr(param.ty, index++, php));
    // Collected in declared order, which is how the caller matches the "after" entries to its own
    // arguments.
    if (by_mut) after.push_back(out_value_expr(without_mut_ref(param.ty), param.name, php));
  }
  if (sink) out += "            let mut stdout = String::new();\n";
  const std::string call =
      fmt::format("port::{}({})", function.rust_name, fmt::join(call_args, ", "));
  const std::string returns(trim(function.returns));
  // The error is matched rather than passed on with `?`, so the changed arguments and the printed
  // text are reported even when the port fails.
  fmt::format_to(std::back_inserter(out),
                 "            let (ret, error): (Value, Option<String>) = match {} {{\n",
                 function.fallible ? call : fmt::format("Ok::<_, String>({})", call));
  if (returns == "()")
    out += "                Ok(_) => (Value::Null, None),\n";
  else
    fmt::format_to(std::back_inserter(out), "                Ok(out) => ({}, None),\n",
                   out_value_expr(returns, "out", php));
  out += "                Err(e) => (Value::Null, Some(e)),\n            };\n";
  // Without a sink the "stdout" field is still present, as an empty string, so the object has the
  // same four keys for every function.
  fmt::format_to(std::back_inserter(out),
                 "            Ok(json!({{\"ret\": ret, \"after\": [{}], \"error\": error, "
                 "\"stdout\": {}}}))\n        }}\n",
                 fmt::join(after, ", "), sink ? "stdout" : "\"\"");
}

}  // namespace

std::string json_effects_arm(const model::PortFn& function) {
  std::string out;
  write_effects_arm(out, function, false);
  return out;
}

std::string json_arg_expr(std::string_view type_text, std::size_t index) {
  const std::string_view ty = without_mut_ref(type_text);
  // The types are matched as exact text; anything else, such as `Vec<Vec<f64>>`, falls back to the
  // general `arg` helper.
  std::string_view helper = "arg";
  if (ty == "f64") helper = "num";
  if (ty == "Option<f64>") helper = "opt_num";
  if (ty == "Vec<f64>") helper = "num_vec";
  if (ty == "Option<Vec<f64>>") helper = "opt_num_vec";
  return fmt::format("{}(args, {})?", helper, index);
}

std::string json_out_value_expr(std::string_view type_text, std::string_view value) {
  const std::string_view ty = trim(type_text);
  if (ty == "f64") return fmt::format("out_num({})", value);
  if (ty == "Option<f64>") return fmt::format("{}.map_or(Value::Null, out_num)", value);
  if (ty == "Vec<f64>")
    return fmt::format("Value::Array({}.iter().map(|n| out_num(*n)).collect())", value);
  if (ty == "Option<Vec<f64>>")
    return fmt::format(
        "{}.as_ref().map_or(Value::Null, |v| Value::Array(v.iter().map(|n| "
        "out_num(*n)).collect()))",
        value);
  return fmt::format("serde_json::to_value({}).map_err(|e| e.to_string())?", value);
}

std::string json_bridge_dispatcher(const model::Manifest& manifest,
                                   std::span<const model::PortFn> functions) {
  // The JVM crates are entered through JNI and need none of the C string types.
  const bool jvm = manifest.language == Language::Java || manifest.language == Language::Kotlin;
  std::string out = fmt::format(
      "//! The {} bridge for `{}`, generated by zelvane from `src/port.rs`: a JSON\n"
      "//! dispatcher over the port, and its entry point. Regenerate with `zelvane refresh`.\n\n"
      "{}use serde_json::{{Value, json}};\n\npub mod port;\n\n",
      display_name(manifest.language), manifest.unit,
      jvm ? "" : "use std::ffi::{CStr, CString, c_char};\n\n");
  out += fill_template(Template::kCodegenCommonJsonBridgeHelpersRs, {{"arg_attribute", ""}});
  const bool php = manifest.language == Language::Php;
  // Added under the same flag that makes the arms call php_arg, bytes, opt_bytes and out_bytes.
  if (php) out += template_text(Template::kCodegenCommonJsonBridgePhpRs);
  out += "\nfn dispatch(name: &str, args: &[Value]) -> Result<Value, String> {\n    match name {\n";
  for (const model::PortFn& function : functions) {
    // This choice also fixes what the caller receives: a bare value, or the object with "ret",
    // "after", "error" and "stdout".
    if (has_effects(function))
      write_effects_arm(out, function, php);
    else
      write_plain_arm(out, function, php);
  }
  // The catch-all arm must come last, since Rust tries match arms in order.
  out += "        _ => Err(format!(\"no function `{name}`\")),\n    }\n}\n\n";
  out += template_text(Template::kCodegenCommonJsonBridgeCallRs);
  return out;
}

std::string json_bridge_source(const model::Manifest& manifest,
                               std::span<const model::PortFn> functions) {
  return json_bridge_dispatcher(manifest, functions) +
         std::string(template_text(Template::kCodegenCommonJsonBridgeEntryRs));
}

}  // namespace zelvane::codegen
