/*
 * Generates the JavaScript that carries calls over the binary wire. `js_wire_glue_source` joins a
 * template for the binding kind, the shared helpers and one block per wire function. In each block
 * `encode` checks and writes the arguments, `wireCall` runs the native export and `decode` reads
 * the result; when encoding or the call answers false, the earlier JSON wrapper takes over. The
 * write and read generators recurse over the same `WireType` tree and must keep to one byte
 * layout, which the Rust side has to match. The blocks share the position `at` and the flag
 * `busy`.
 */
#include "languages/ts/glue/wire_glue.h"

#include <fmt/format.h>

#include <cstddef>
#include <vector>

#include "base/embedded.h"
#include "base/names.h"
#include "base/text.h"
#include "base/utf8.h"
#include "json/write.h"

namespace zelvane::codegen {
namespace {

// Wire types deeper than this never go over the wire (the Rust generator refuses them); the JS
// generator stops there as well.
constexpr int kMaxNesting = 64;

// Every line of `text` with `spaces` more indentation.
std::string indent(std::string_view text, std::size_t spaces) {
  // Blank lines are dropped and each kept line ends in a newline, so `"a\n\n  b\n"` with 2 spaces
  // gives `"  a\n    b\n"`. Quoted names hold their newlines as escapes, so splitting does not cut
  // a literal in two.
  std::string out;
  std::string pad(spaces, ' ');
  for (std::string_view line : split_on(text, '\n')) {
    if (line.empty()) continue;
    out += pad;
    out += line;
    out += '\n';
  }
  return out;
}

// Tells whether an object without this key has to be refused. A `Dyn` field or one that allows
// `undefined` may be missing; one that allows only `null` still has to be there.
bool is_required_field(const WireType& type) {
  if (type.kind == WireKind::Dyn) return false;
  return !(type.kind == WireKind::OptJs && type.undefined_allowed);
}

// Emits code that walks the object's keys and writes a field index and a value for each. The
// number of keys is not known until the walk ends, so a zero byte is reserved at `at{d}` and
// filled in afterwards. For a required number `a` and an optional `b`, `{a: 1}` becomes count 1,
// index 0 and the number, while `{b: 'x'}` is refused because no required key was seen.
std::string write_object(std::string_view e, const WireType& type, int d) {
  std::string out = fmt::format(
      "if ({e} === null || typeof {e} !== 'object' || Array.isArray({e})) return false\n"
      "const at{d} = at\n"
      "wU8(0)\n"
      "let n{d} = 0\n"
      "let r{d} = 0\n"
      "for (const k{d} in {e}) {{\n"
      "  switch (k{d}) {{\n",
      fmt::arg("e", e), fmt::arg("d", d));
  std::size_t required = 0;
  for (std::size_t i = 0; i < type.fields.size(); ++i) {
    const WireField& field = type.fields[i];
    // The index is the field's position in `type.fields`, the same number `read_object` uses for
    // its case labels, so the order of the fields is part of the wire format.
    std::string body = fmt::format("wU8({})\n", i);
    // Required fields are counted twice: here for the type, and by `r{d}` for the actual object. A
    // `for...in` loop visits a key once, so equal counts mean that no required key is missing.
    if (is_required_field(field.type)) {
      body += fmt::format("r{}++\n", d);
      ++required;
    }
    body += fmt::format("const f{d} = {e}[k{d}]\n", fmt::arg("d", d), fmt::arg("e", e));
    body += js_wire_write_code(fmt::format("f{}", d), field.type, d + 1);
    body += "break\n";
    out +=
        fmt::format("    case {}: {{\n{}    }}\n", js_string_literal(field.key), indent(body, 6));
  }
  // An undeclared key refuses the object, so that it goes through JSON instead of losing data. The
  // count has one byte, hence the limit of 255 keys.
  out += fmt::format(
      "    default:\n"
      "      return false\n"
      "  }}\n"
      "  if (++n{d} > 255) return false\n"
      "}}\n"
      "if (r{d} !== {required}) return false\n"
      "iv.setUint8(at{d}, n{d})\n",
      fmt::arg("d", d), fmt::arg("required", required));
  return out;
}

// Emits code that rebuilds an object from its count and its index and value pairs. Keys that were
// not sent are left absent rather than set to `undefined`. An index outside the declared fields is
// followed by the key as a string and a dynamic value.
std::string read_object(std::string_view t, const WireType& type, int d) {
  std::string out = fmt::format(
      "const o{d} = {{}}\n"
      "const n{d} = rU8()\n"
      "for (let j{d} = 0; j{d} < n{d}; j{d}++) {{\n"
      "  switch (rU8()) {{\n",
      fmt::arg("d", d));
  for (std::size_t i = 0; i < type.fields.size(); ++i) {
    const WireField& field = type.fields[i];
    std::string key = js_string_literal(field.key);
    std::string body = fmt::format("let v{}\n", d);
    body += js_wire_read_code(fmt::format("v{}", d), field.type, d + 1);
    // Plain assignment to `__proto__` would set the object's prototype instead of making a
    // property, so that key goes through `put`. The default branch uses `put` too, as its key is
    // known only at run time.
    body += field.key == "__proto__"
                ? fmt::format("put(o{d}, {k}, v{d})\n", fmt::arg("d", d), fmt::arg("k", key))
                : fmt::format("o{d}[{k}] = v{d}\n", fmt::arg("d", d), fmt::arg("k", key));
    body += "break\n";
    out += fmt::format("    case {}: {{\n{}    }}\n", i, indent(body, 6));
  }
  out += fmt::format(
      "    default: {{\n"
      "      const k{d} = rStr()\n"
      "      put(o{d}, k{d}, rDyn())\n"
      "    }}\n"
      "  }}\n"
      "}}\n"
      "{t} = o{d}\n",
      fmt::arg("d", d), fmt::arg("t", t));
  return out;
}

std::string function_block(const WireFunction& function) {
  const std::string& name = function.port.name;
  std::vector<std::string> args;
  for (std::size_t i = 0; i < function.params.size(); ++i)
    args.push_back(fmt::format("a{}", i));
  std::string arg_list = join(args, ", ");

  // The arguments are written one after another in parameter order, with no separator or count
  // between them.
  std::string writes;
  for (std::size_t i = 0; i < function.params.size(); ++i)
    writes += js_wire_write_code(args[i], function.params[i], 0);
  // Without a result `decode` has nothing to read and returns the unset `t`, that is `undefined`.
  std::string reads = function.result ? js_wire_read_code("t", *function.result, 0) : "";
  std::string checks = js_arg_checks(function);

  std::string out = fmt::format(
      "\n// `{}`: binary wire; the JSON version handles inputs of other shapes.\n", name);
  // The braces give each function its own scope, so that `json`, `call`, `encode` and `decode` can
  // be declared again in the next block.
  out += "{\n";
  // The current export must be saved before it is replaced further down, since it is the fallback.
  // For the same reason this text has to run after the JSON wrappers are in place.
  out += fmt::format("  const json = module.exports.{}\n", name);
  out += fmt::format("  const call = native.{}Wire\n", name);
  // `encode` starts again from position 0, so bytes left by an attempt that gave up halfway are
  // overwritten.
  out += fmt::format("  const encode = function ({}) {{\n    at = 0\n{}    return true\n  }}\n",
                     arg_list, indent(writes, 4));
  out += fmt::format("  const decode = function () {{\n    let t\n{}    return t\n  }}\n",
                     indent(reads, 4));
  // A method of an object literal: the wrapper gets the export's name without binding that
  // name inside its body, where it could hide `json` or a helper, and a reserved word is fine.
  out += fmt::format("  module.exports.{0} = {{\n    {0}({1}) {{\n", name, arg_list);
  // The checks stand before the `try`, so their `TypeError` reaches the caller without passing
  // through `jsError`, and they hold for the wire and the JSON route alike.
  out += indent(checks, 4);
  // Surplus arguments go to JSON: with two parameters, a call with three skips the wire. `busy`
  // covers re-entry, as a getter read during `encode` could call another wire function and
  // overwrite the shared buffer; that inner call takes the JSON route. The `finally` clears the
  // flag even when something throws, otherwise later calls would stay on JSON.
  out += fmt::format(
      "      try {{\n"
      "        if (arguments.length <= {k} && !busy) {{\n"
      "          busy = true\n"
      "          try {{\n"
      "            if (encode({args}) && wireCall(call)) return decode()\n"
      "          }} finally {{\n"
      "            busy = false\n"
      "          }}\n"
      "        }}\n"
      "        return json(...arguments)\n"
      "      }} catch (e) {{\n"
      "        throw jsError(e)\n"
      "      }}\n"
      "    }},\n"
      "  }}.{name}\n"
      "}}\n",
      fmt::arg("k", function.params.size()), fmt::arg("args", arg_list), fmt::arg("name", name));
  return out;
}

}  // namespace

std::string js_string_literal(std::string_view name) {
  if (!is_valid_utf8(name)) return "\"\"";
  return json::quote(name);
}

// The emitted code gives up with `return false`, so it has to be placed inside a function, and the
// caller must discard what was written up to then.
std::string js_wire_write_code(std::string_view value, const WireType& type, int depth) {
  std::string_view e = value;
  int d = depth;
  // Stops the recursion of the generator itself; a value whose type is nested this deep is refused
  // at run time.
  if (depth > kMaxNesting) return "return false\n";
  const WireType* item = type.items.empty() ? nullptr : &type.items.front();
  switch (type.kind) {
    case WireKind::Bool:
      return fmt::format("if (typeof {0} !== 'boolean') return false\nwU8({0} ? 1 : 0)\n", e);
    case WireKind::Num:
      return fmt::format("if (typeof {0} !== 'number') return false\nwF64({0})\n", e);
    case WireKind::Str16:
      return fmt::format("if (typeof {0} !== 'string') return false\nwStr({0})\n", e);
    case WireKind::Dyn:
      return fmt::format("if (!wDyn({})) return false\n", e);
    // Writes a presence byte, the length and the items: `[5]` as a list of numbers takes 1 + 4 + 8
    // = 13 bytes. The presence byte is 1 here because `null` has already failed the array test;
    // the reader also knows 0, for a null list.
    case WireKind::List:
      if (item == nullptr) return "return false\n";
      return fmt::format(
          "if (!Array.isArray({e})) return false\n"
          "wU8(1)\n"
          "wU32({e}.length)\n"
          "for (let i{d} = 0; i{d} < {e}.length; i{d}++) {{\n"
          "  const v{d} = {e}[i{d}]\n"
          "{item}"
          "}}\n",
          fmt::arg("e", e), fmt::arg("d", d),
          fmt::arg("item", indent(js_wire_write_code(fmt::format("v{}", d), *item, d + 1), 2)));
    // `Object.keys` takes own enumerable keys only and fixes their number before the length is
    // written. Arrays and `null` need their own tests, as `typeof` calls both of them `object`.
    case WireKind::Map16:
      if (item == nullptr) return "return false\n";
      return fmt::format(
          "if ({e} === null || typeof {e} !== 'object' || Array.isArray({e})) return false\n"
          "const k{d} = Object.keys({e})\n"
          "wU8(1)\n"
          "wU32(k{d}.length)\n"
          "for (const key{d} of k{d}) {{\n"
          "  wStr(key{d})\n"
          "  const v{d} = {e}[key{d}]\n"
          "{item}"
          "}}\n",
          fmt::arg("e", e), fmt::arg("d", d),
          fmt::arg("item", indent(js_wire_write_code(fmt::format("v{}", d), *item, d + 1), 2)));
    // The tag is 0 for `undefined`, 1 for a value and 2 for `null`. A form the type does not allow
    // is refused: for `string | null`, `null` writes 2 and `undefined` returns false. The item is
    // written from the same expression, so only the depth changes.
    case WireKind::OptJs:
      if (item == nullptr) return "return false\n";
      return fmt::format(
          "if ({e} === undefined) {{\n"
          "  {undefined_branch}\n"
          "}} else if ({e} === null) {{\n"
          "  {null_branch}\n"
          "}} else {{\n"
          "  wU8(1)\n"
          "{item}"
          "}}\n",
          fmt::arg("e", e),
          fmt::arg("undefined_branch", type.undefined_allowed ? "wU8(0)" : "return false"),
          fmt::arg("null_branch", type.null_allowed ? "wU8(2)" : "return false"),
          fmt::arg("item", indent(js_wire_write_code(e, *item, d + 1), 2)));
    case WireKind::Obj:
      return write_object(e, type, d);
    // These kinds have no JS encoding, so one of them anywhere in a parameter that is reached
    // sends the call to JSON. They are listed instead of using `default`, which lets the compiler
    // warn when a new kind is not handled.
    case WireKind::I64:
    case WireKind::F64:
    case WireKind::Str:
    case WireKind::Map:
    case WireKind::Struct:
    case WireKind::Opt:
    case WireKind::Tuple:
      return "return false\n";
  }
  return "return false\n";
}

// Values are read in the order they were written, without skipping: a reader that takes too few or
// too many bytes puts all later reads out of step. `target` must already be declared by the
// surrounding code.
std::string js_wire_read_code(std::string_view target, const WireType& type, int depth) {
  std::string_view t = target;
  int d = depth;
  if (depth > kMaxNesting) return fmt::format("{} = undefined\n", t);
  const WireType* item = type.items.empty() ? nullptr : &type.items.front();
  switch (type.kind) {
    case WireKind::Bool:
      return fmt::format("{} = rU8() === 1\n", t);
    case WireKind::Num:
      return fmt::format("{} = rF64()\n", t);
    case WireKind::Str16:
      return fmt::format("{} = rStr()\n", t);
    case WireKind::Dyn:
      return fmt::format("{} = rDyn()\n", t);
    // A leading 0 stands for `null`; otherwise the length and the items follow. `v{d}` is declared
    // inside the loop, so no item can inherit the value of the one before.
    case WireKind::List:
      if (item == nullptr) break;
      return fmt::format(
          "if (rU8() === 0) {{\n"
          "  {t} = null\n"
          "}} else {{\n"
          "  const n{d} = rU32()\n"
          "  const a{d} = new Array(n{d})\n"
          "  for (let i{d} = 0; i{d} < n{d}; i{d}++) {{\n"
          "    let v{d}\n"
          "{item}"
          "    a{d}[i{d}] = v{d}\n"
          "  }}\n"
          "  {t} = a{d}\n"
          "}}\n",
          fmt::arg("t", t), fmt::arg("d", d),
          fmt::arg("item", indent(js_wire_read_code(fmt::format("v{}", d), *item, d + 1), 4)));
    // Keys come from data and may be any string, so they are stored with `put`, which also copes
    // with `__proto__`.
    case WireKind::Map16:
      if (item == nullptr) break;
      return fmt::format(
          "if (rU8() === 0) {{\n"
          "  {t} = null\n"
          "}} else {{\n"
          "  const n{d} = rU32()\n"
          "  const o{d} = {{}}\n"
          "  for (let i{d} = 0; i{d} < n{d}; i{d}++) {{\n"
          "    const k{d} = rStr()\n"
          "    let v{d}\n"
          "{item}"
          "    put(o{d}, k{d}, v{d})\n"
          "  }}\n"
          "  {t} = o{d}\n"
          "}}\n",
          fmt::arg("t", t), fmt::arg("d", d),
          fmt::arg("item", indent(js_wire_read_code(fmt::format("v{}", d), *item, d + 1), 4)));
    // Tags 0 and 2 carry no further bytes; any other tag is read as a value. The item is read
    // straight into the same target, one level deeper so that its variables do not clash with
    // `g{d}`.
    case WireKind::OptJs:
      if (item == nullptr) break;
      return fmt::format(
          "const g{d} = rU8()\n"
          "if (g{d} === 0) {{\n"
          "  {t} = undefined\n"
          "}} else if (g{d} === 2) {{\n"
          "  {t} = null\n"
          "}} else {{\n"
          "{item}"
          "}}\n",
          fmt::arg("t", t), fmt::arg("d", d),
          fmt::arg("item", indent(js_wire_read_code(t, *item, d + 1), 2)));
    case WireKind::Obj:
      return read_object(t, type, d);
    case WireKind::I64:
    case WireKind::F64:
    case WireKind::Str:
    case WireKind::Map:
    case WireKind::Struct:
    case WireKind::Opt:
    case WireKind::Tuple:
      break;
  }
  // Types without a reader, and containers without an item type, end here: the target is set and
  // no byte is consumed.
  return fmt::format("{} = undefined\n", t);
}

std::string js_arg_checks(const WireFunction& function) {
  std::string out;
  for (std::size_t i = 0; i < function.port.params.size(); ++i) {
    // Whitespace is removed first so that the comparison does not depend on how the port spells
    // the type. `Vec<u16>` is not in the list because it holds raw code units, where a lone
    // surrogate is allowed.
    std::string type = strip_whitespace(function.port.params[i].ty);
    if (type != "String" && type != "Option<String>" && type != "Vec<String>") continue;
    // The variable is counted from 0 and the message from 1, so the second parameter is `a1` and
    // `argument 2`. The port's parameters must be in the same order as the wrapper's for the names
    // to fit.
    out += fmt::format(
        "  if (illFormed(a{})) throw new TypeError('argument {} of {} has a lone surrogate, "
        "which a Rust String cannot hold')\n",
        i, i + 1, function.port.name);
  }
  return out;
}

std::string js_wire_glue_source(const model::Manifest& manifest,
                                std::span<const model::PortFn> functions) {
  return js_wire_glue_source(manifest, napi_export_signatures(manifest, functions));
}

std::string js_wire_glue_source(const model::Manifest& manifest,
                                std::span<const WireFunction> wire_functions) {
  // Without wire functions not even the templates are added.
  if (wire_functions.empty()) return {};
  std::string text(template_text(manifest.kind == model::BindingKind::Wasm
                                     ? Template::kLanguagesTsGlueWireWasmJs
                                     : Template::kLanguagesTsGlueWireNapiJs));
  // The function blocks come last, since they rely on names they do not declare themselves, such
  // as `at`, `busy` and `wireCall`.
  text += template_text(Template::kLanguagesTsGlueWireHelpersJs);
  for (const WireFunction& function : wire_functions)
    text += function_block(function);
  return text;
}

}  // namespace zelvane::codegen
