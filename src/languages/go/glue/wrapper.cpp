/*
 * Builds the source text of the Go package that reaches the Rust port through cgo, and names the
 * exports that no port function serves. go_binding_source sorts the port functions into typed,
 * JSON and effects calls beside the wire list it is given, writes the C declarations, imports,
 * types, error values and helper templates, and then one Go function per export. The C prototype
 * and the Go body of a call come from separate functions, so a change to names, argument order or
 * status codes must be made in both. In the typed and wire bodies, status 1 means an error with
 * its text in errp, and status 2 means the result did not fit the caller's buffer.
 */
#include "languages/go/glue/wrapper.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/embedded.h"
#include "base/error.h"
#include "base/text.h"
#include "codegen/common/port_scan.h"
#include "json/write.h"
#include "languages/go/front/package.h"
#include "languages/go/glue/batch_glue.h"
#include "languages/go/glue/go_types.h"
#include "surface/native_types.h"

namespace zelvane::codegen {
namespace {

// An export with the port function that serves it, used for effects calls as well as typed ones.
// Both pointers borrow from the manifest and the scan, which must outlive the pair with their
// vectors unchanged, because go_binding_source finds a pair again by the address of its export.
struct Typed {
  const model::ExportedFn* export_fn;
  const model::PortFn* port_fn;
};

// Builds the C prototype that typed_body calls, so parameter order here must match the argument
// order there. Each type is looked up and dereferenced unchecked: the function must have a scalar
// pair for every parameter and for its first result. A string parameter and a bool result give
// `int zelvane_t_f(const uint8_t *zv_arg0_ptr, size_t zv_arg0_len, bool *out, char **err);` for a
// port function f.
std::string c_declaration(const Typed& typed) {
  std::vector<std::string> params;
  const model::ExportedFn& fn = *typed.export_fn;
  for (size_t i = 0; i < fn.params.size(); ++i) {
    const GoScalarPair pair = *go_rust_type_pairs(*fn.params[i].native_type);
    // "string" is a marker rather than a C type: the text crosses as a pointer and a length, so it
    // needs no terminating zero byte.
    if (pair.c_type == "string")
      params.push_back(fmt::format("const uint8_t *zv_arg{0}_ptr, size_t zv_arg{0}_len", i));
    else
      params.push_back(fmt::format("{} zv_arg{}", pair.c_type, i));
  }
  const std::vector<std::string> results = surface::go_result_types(fn).types;
  if (!results.empty()) {
    const GoScalarPair pair = *go_rust_type_pairs(results[0]);
    // A string result needs four parameters: the caller's buffer, its capacity, the real length,
    // and a handle through which a longer text can be fetched afterwards.
    if (pair.c_type == "string")
      params.emplace_back("uint8_t *out, size_t out_cap, size_t *out_len, void **held");
    else
      params.push_back(fmt::format("{} *out", pair.c_type));
  }
  // The error slot comes last whatever the function returns, which lets typed_body end its
  // argument list with `&errp` in every case.
  params.emplace_back("char **err");
  std::string joined;
  for (size_t i = 0; i < params.size(); ++i)
    joined += (i == 0 ? "" : ", ") + params[i];
  return fmt::format("int zelvane_t_{}({});\n", typed.port_fn->name, joined);
}

// Gives the result part of a Go signature with its leading space, so the caller can put it
// straight after the closing parenthesis. No results give an empty string, a lone int gives `
// int`, and int with an error gives ` (int, error)`.
std::string result_list(const surface::GoResults& results) {
  std::vector<std::string> types = results.types;
  if (results.returns_error) types.emplace_back("error");
  if (types.empty()) return "";
  if (types.size() == 1) return " " + types[0];
  std::string out = " (";
  for (size_t i = 0; i < types.size(); ++i)
    out += (i == 0 ? "" : ", ") + types[i];
  return out + ")";
}

// Go code for status 1. A function without an error result can report the failure only by a panic.
// An empty `zero` means there is no value to return beside the error; otherwise it is the Go
// literal for that value, so `0` gives `return 0, zelvaneToErr(...)`.
std::string status_check(bool returns_error, std::string_view zero) {
  if (!returns_error) return "\tif status == 1 {\n\t\tpanic(zelvaneErr(errp))\n\t}\n";
  if (zero.empty()) return "\tif status == 1 {\n\t\treturn zelvaneToErr(zelvaneErr(errp))\n\t}\n";
  return fmt::format("\tif status == 1 {{\n\t\treturn {}, zelvaneToErr(zelvaneErr(errp))\n\t}}\n",
                     zero);
}

// Writes the Go body for a typed call in one of three shapes: no result, a string result read
// through a buffer, or a scalar written to `out`. Only the first result type is read, as in
// c_declaration.
std::string typed_body(const Typed& typed) {
  const model::ExportedFn& fn = *typed.export_fn;
  const surface::GoResults results = surface::go_result_types(fn);
  // Every piece added here ends in ", ", so the result and error arguments can follow directly,
  // and an empty list needs no special case.
  std::string args;
  for (size_t i = 0; i < fn.params.size(); ++i) {
    const GoScalarPair pair = *go_rust_type_pairs(*fn.params[i].native_type);
    if (pair.c_type == "string")
      args += fmt::format("zelvaneStr(zvArg{0}), C.size_t(len(zvArg{0})), ", i);
    else
      args += fmt::format("C.{}(zvArg{}), ", pair.c_type, i);
  }
  const std::string& name = typed.port_fn->name;
  const std::string tail = results.returns_error ? ", nil" : "";
  std::string body = "\tvar errp *C.char\n";
  if (results.types.empty()) {
    body += fmt::format("\tstatus := C.zelvane_t_{}({}&errp)\n", name, args);
    body += status_check(results.returns_error, "");
    if (results.returns_error) body += "\treturn nil\n";
    return body;
  }
  const std::string& go_type = results.types[0];
  const GoScalarPair pair = *go_rust_type_pairs(go_type);
  // The first try uses a 256-byte stack buffer. A 300-byte result comes back as status 2 with n =
  // 300 and `held` set; a slice of 300 bytes is then made, zelvane_take fills it, and the status
  // returns to 0 so that the shared ending `buf[:n]` serves both paths.
  if (pair.c_type == "string") {
    body += fmt::format(
        "\tvar stack [256]byte\n\tbuf := stack[:]\n\tvar n C.size_t\n\tvar held unsafe.Pointer\n"
        "\tstatus := C.zelvane_t_{}({}(*C.uint8_t)(unsafe.Pointer(&buf[0])), C.size_t(len(buf)), "
        "&n, &held, &errp)\n"
        "\tif status == 2 {{\n\t\tbuf = make([]byte, int(n))\n"
        "\t\tC.zelvane_take(held, (*C.uint8_t)(unsafe.Pointer(&buf[0])))\n\t\tstatus = 0\n\t}}\n",
        name, args);
    body += status_check(results.returns_error, "\"\"");
    body += fmt::format("\treturn {}(buf[:n]){}\n", go_type, tail);
    return body;
  }
  body += fmt::format("\tvar out C.{}\n\tstatus := C.zelvane_t_{}({}&out, &errp)\n", pair.c_type,
                      name, args);
  // The zero value must suit the Go result type: `0` does not compile as a bool, nor `false` as a
  // number.
  body += status_check(results.returns_error, pair.c_type == "bool" ? "false" : "0");
  body += fmt::format("\treturn {}(out){}\n", go_type, tail);
  return body;
}

// The start of an effects call: the port's answer taken apart, the mutated arguments copied back
// into the caller's values and the printed text printed, in that order, before the error.
std::string effects_prologue(const model::ExportedFn& fn, const model::PortFn& port_fn,
                             const std::string& args) {
  std::string body = fmt::format(
      "\tanswer, err := zelvaneCall({}{})\n\tzelvaneMust(err)\n\tvar fx zelvaneEffects\n"
      "\tzelvaneMust(json.Unmarshal(answer, &fx))\n",
      json::quote(fn.name), args);
  std::string copies;
  size_t k = 0;
  // The stdout parameter has no counterpart in the Go signature, so it is left out before
  // positions are compared with fn.params.
  const std::vector<PlainParam> params = params_without_stdout(port_fn.params);
  for (size_t i = 0; i < params.size(); ++i) {
    if (!params[i].by_mut) continue;
    // Without a known Go type the changed value is decoded into `any`.
    const bool known = i < fn.params.size() && fn.params[i].native_type;
    // Two indexes run here: k counts the mutated parameters and picks the entry of fx.After, while
    // i is the position in the Go signature. For (a, mut b, mut c), after0 is copied into zvArg1
    // and after1 into zvArg2.
    copies +=
        fmt::format("\tvar after{0} {1}\n\tzelvaneMust(zelvaneDecode(fx.After[{0}], &after{0}))\n",
                    k, known ? std::string(trim(*fn.params[i].native_type)) : "any");
    if (i < fn.params.size()) copies += fmt::format("\tzelvaneCopyBack(zvArg{}, after{})\n", i, k);
    ++k;
  }
  // This check goes into the body ahead of the copies, so a short answer panics with a clear
  // message instead of an index error at fx.After.
  if (k > 0)
    body += fmt::format(
        "\tif len(fx.After) != {0} {{\n\t\tpanic(\"zelvane: expected {0} changed arguments\")\n"
        "\t}}\n",
        k);
  body += copies;
  // The error goes into err2 because `err` already holds the outcome of the call itself. `_ = raw`
  // is there for functions without results, where nothing else reads raw and Go rejects an unused
  // variable.
  body +=
      "\tif ZelvaneStdout != nil {\n\t\tZelvaneStdout.Write([]byte(fx.Stdout))\n\t} else {\n"
      "\t\tos.Stdout.WriteString(fx.Stdout)\n\t}\n\tvar raw json.RawMessage = fx.Ret\n"
      "\tvar err2 error\n\tif fx.Error != nil {\n\t\terr2 = zelvaneToErr(*fx.Error)\n\t}\n"
      "\t_ = raw\n";
  return body;
}

// The body of a JSON-form function; `effects` is the port function of an effects call.
std::string json_body(const model::ExportedFn& fn, const model::PortFn* effects) {
  const surface::GoResults results = surface::go_result_types(fn);
  const size_t n = results.types.size();
  std::string args;
  for (size_t i = 0; i < fn.params.size(); ++i)
    args += fmt::format(", zvArg{}", i);
  // Declarations for the error branch alone, hence the two tabs. That block has its own scope, so
  // the same r0, r1 can be declared again after it for the successful path. `names` keeps a
  // trailing ", " so that the error or nil can follow.
  std::string decls;
  std::string names;
  for (size_t i = 0; i < n; ++i) {
    decls += fmt::format("\t\tvar r{} {}\n", i, results.types[i]);
    names += fmt::format("r{}, ", i);
  }
  std::string body;
  std::string_view err = "err";
  if (effects) {
    body = effects_prologue(fn, *effects, args);
    err = "err2";
  } else {
    // With no results the answer is dropped into `_`, since a named but unused raw would not
    // compile in Go.
    body = fmt::format("\t{}, err := zelvaneCall({}{})\n", n == 0 ? "_" : "raw",
                       json::quote(fn.name), args);
  }
  // A failed plain call brings back the values the port returns beside its error.
  if (!effects && n > 0) {
    std::string targets;
    for (size_t i = 0; i < n; ++i)
      targets += fmt::format(", &r{}", i);
    decls += fmt::format("\t\tzelvaneReturned(raw{})\n", targets);
  }
  // With an error result the failure is returned beside r0, r1 and so on; without one, zelvaneMust
  // takes it. For one result the branch ends in `return r0, err`.
  if (results.returns_error)
    body += fmt::format("\tif {1} != nil {{\n{0}\t\treturn {2}{1}\n\t}}\n", decls, err, names);
  else
    body += fmt::format("\tzelvaneMust({})\n", err);
  for (size_t i = 0; i < n; ++i)
    body += fmt::format("\tvar r{} {}\n", i, results.types[i]);
  // A single result is the whole answer, while several arrive as a JSON array whose length is
  // checked before its parts are decoded by position.
  if (n == 1) {
    body += "\tzelvaneMust(zelvaneDecode(raw, &r0))\n";
  } else if (n > 1) {
    body += fmt::format(
        "\tvar parts []json.RawMessage\n\tzelvaneMust(json.Unmarshal(raw, &parts))\n"
        "\tif len(parts) != {0} {{\n\t\tpanic(\"zelvane: expected {0} results\")\n\t}}\n",
        n);
    for (size_t i = 0; i < n; ++i)
      body += fmt::format("\tzelvaneMust(zelvaneDecode(parts[{0}], &r{0}))\n", i);
  }
  if (n > 0 || results.returns_error)
    body += fmt::format("\treturn {}{}\n", names, results.returns_error ? "nil" : "");
  // Without a nil after them the names end in a stray comma. The text ends in ", " and a newline,
  // so erasing two characters from the third last on turns `return r0, r1, ` into `return r0, r1`
  // and keeps the newline.
  if (n > 0 && !results.returns_error) body.erase(body.size() - 3, 2);  // the last ", "
  return body;
}

// Wire functions share one C shape whatever their Go signature, since the arguments travel as one
// byte buffer and the results as another. The parameter order must match the call in wire_body.
std::string wire_declaration(const GoWireFn& fn) {
  return fmt::format(
      "int zelvane_w_{}(const uint8_t *in, size_t in_len, uint8_t *out, size_t out_cap, "
      "size_t *out_len, void **held, char **err);\n",
      fn.export_fn.name);
}

// Generated statements indented by their braces, starting one tab in, as gofmt would.
std::string indent_block(std::string_view statements) {
  std::string out;
  int level = 1;
  for (std::string_view line : split_on(statements, '\n')) {
    if (line.empty()) continue;
    if (line.starts_with('}')) --level;
    out.append(static_cast<size_t>(std::max(level, 0)), '\t');
    out.append(line);
    out += '\n';
    if (line.ends_with('{')) ++level;
  }
  return out;
}

// The body of a wire-form function.
std::string wire_body(const GoWireFn& fn) {
  const surface::GoResults results = surface::go_result_types(fn.export_fn);
  std::string body = "\tcwb := make([]byte, 0, 128)\n";
  for (size_t i = 0; i < fn.params.size(); ++i)
    body += indent_block(go_wire_writer(fmt::format("zvArg{}", i), fn.params[i], 0));
  std::vector<std::string> names;
  for (size_t i = 0; i < results.types.size(); ++i) {
    // The results are declared before the call so that the status 1 branch can return them with
    // their zero values beside the error.
    body += fmt::format("\tvar r{} {}\n", i, results.types[i]);
    names.push_back(fmt::format("r{}", i));
  }
  // Same buffer scheme as in typed_body, with 512 bytes on the stack: status 2 means n bytes wait
  // behind `held` and are taken into a slice of that size before anything is decoded.
  body += fmt::format(
      "\tvar cwStack [512]byte\n\tcwOut := cwStack[:]\n\tvar n C.size_t\n\tvar errp *C.char\n"
      "\tvar held unsafe.Pointer\n"
      "\tstatus := C.zelvane_w_{}(cwPtr(cwb), C.size_t(len(cwb)), "
      "(*C.uint8_t)(unsafe.Pointer(&cwOut[0])), C.size_t(len(cwOut)), &n, &held, &errp)\n"
      "\tif status == 2 {{\n\t\tcwOut = make([]byte, int(n))\n"
      "\t\tC.zelvane_take(held, (*C.uint8_t)(unsafe.Pointer(&cwOut[0])))\n\t\tstatus = 0\n\t}}\n",
      fn.export_fn.name);
  if (results.returns_error) {
    std::vector<std::string> list = names;
    list.emplace_back("zelvaneToErr(zelvaneErr(errp))");
    body += fmt::format("\tif status == 1 {{\n\t\treturn {}\n\t}}\n", fmt::join(list, ", "));
  } else {
    body += "\tif status == 1 {\n\t\tpanic(zelvaneErr(errp))\n\t}\n";
  }
  if (fn.result) {
    // One reader walks the whole answer, so the items of a tuple must be read in order, the first
    // into r0, the second into r1. A result of another kind goes into r0 alone, and no reader is
    // made when there is no result.
    body += "\tcwr := &cwReader{b: cwOut[:n]}\n";
    if (fn.result->kind == GoWireKind::Tuple) {
      for (size_t i = 0; i < fn.result->items.size(); ++i)
        body += indent_block(go_wire_reader(fmt::format("r{}", i), fn.result->items[i], 0));
    } else {
      body += indent_block(go_wire_reader("r0", *fn.result, 0));
    }
  }
  if (results.returns_error) names.emplace_back("nil");
  if (!names.empty()) body += fmt::format("\treturn {}\n", fmt::join(names, ", "));
  return body;
}

// Writes the package's error values and zelvaneToErr, which turns an error text from Rust into a
// Go error. Without sentinels a plain errors.New is enough; otherwise the template receives one
// table row per sentinel.
std::string sentinel_block(const std::vector<front_end::GoSentinelError>& sentinels) {
  if (sentinels.empty())
    return "\nfunc zelvaneToErr(msg string) error {\n\treturn errors.New(msg)\n}\n";
  std::string out = "\n";
  for (const front_end::GoSentinelError& s : sentinels) {
    // An alias is assigned from the other variable instead of getting its own errors.New, because
    // two errors.New values never compare equal, even with the same text.
    if (s.alias_of)
      out += fmt::format("var {} = {}\n", s.name, *s.alias_of);
    else
      out +=
          fmt::format("var {} = errors.New({})\n", s.name, json::quote(s.message.value_or(s.name)));
  }
  std::string rows;
  // A sentinel without a known message has hasText false and an empty text here, though its
  // variable was made with its own name as the message.
  for (const front_end::GoSentinelError& s : sentinels)
    rows += fmt::format("\t{{name: {}, text: {}, hasText: {}, err: {}}},\n", json::quote(s.name),
                        json::quote(s.message.value_or("")), s.message ? "true" : "false", s.name);
  return out + fill_template(Template::kLanguagesGoGlueWrapperSentinelsGo, {{"rows", rows}});
}

}  // namespace

std::vector<std::string> go_unbridged_exports(const model::Manifest& manifest,
                                              const model::PortScan& scan) {
  std::vector<std::string> names;
  for (const model::ExportedFn& fn : manifest.exports) {
    // The lookups are given manifest.exports itself and their results are compared by address, so
    // an export counts as served only when a lookup picks that very entry.
    const bool served =
        std::any_of(scan.functions.begin(), scan.functions.end(), [&](const model::PortFn& p) {
          return go_typed_export(manifest.exports, p) == &fn ||
                 go_json_export(manifest.exports, p) == &fn ||
                 go_effects_export(manifest.exports, p) == &fn;
        });
    if (!served) names.push_back(fn.name);
  }
  return names;
}

std::string go_binding_source(const model::Manifest& manifest, const model::PortScan& scan,
                              const std::vector<GoWireFn>& wire) {
  const std::vector<std::string> sources = go_package_sources(manifest);
  std::vector<front_end::GoSentinelError> sentinels;
  std::vector<std::string> type_decls;
  try {
    sentinels = front_end::go_sentinel_errors(sources);
    type_decls = front_end::go_type_decls(sources, go_signature_type_names(manifest));
  } catch (const Error&) {
    // A source that does not parse contributes neither sentinels nor types.
  }
  std::vector<Typed> typed;
  std::vector<const model::ExportedFn*> json_form;
  std::vector<Typed> effects;
  // A port function may land in more than one list here; the order of the branches that write the
  // bodies below decides which form is used. A function in `wire` is kept out of the JSON list by
  // its port name.
  for (const model::PortFn& port_fn : scan.functions) {
    if (const model::ExportedFn* export_fn = go_effects_export(manifest.exports, port_fn))
      effects.push_back({export_fn, &port_fn});
    if (const model::ExportedFn* export_fn = go_typed_export(manifest.exports, port_fn))
      typed.push_back({export_fn, &port_fn});
    const model::ExportedFn* export_fn = go_json_export(manifest.exports, port_fn);
    if (export_fn && std::none_of(wire.begin(), wire.end(),
                                  [&](const GoWireFn& fn) { return fn.name == port_fn.name; }))
      json_form.push_back(export_fn);
  }

  std::string lib = manifest.crate_name;
  // Cargo replaces hyphens in the library's file name, so crate `my-app` must be linked as
  // `-lmy_app`.
  std::replace(lib.begin(), lib.end(), '-', '_');
  std::string decls;
  for (const Typed& t : typed)
    decls += c_declaration(t);
  for (const GoWireFn& fn : wire)
    decls += wire_declaration(fn);
  decls += c_batch_header(manifest, scan);
  std::string batch_text;
  // When go_batch_glue answers with something other than text, batch_text stays empty and nothing
  // is added at the end.
  if (auto glue = go_batch_glue(manifest, scan); auto* text = std::get_if<std::string>(&glue))
    batch_text = std::move(*text);
  // cgo reads the C declarations from the comment directly above `import "C"`, so no blank line
  // may come between them. Go refuses unused imports: the `var _` lines keep some in use whatever
  // the package holds, and fmt, strings and os are imported only when there are sentinels or
  // effects calls.
  std::string out = fmt::format(
      "// Package {pkg} is the Rust port of `{unit}`, generated by zelvane: the same API, each\n"
      "// function calling the Rust library. Regenerate with `zelvane refresh`.\n"
      "package {pkg}\n\n/*\n"
      "#cgo LDFLAGS: -L${{SRCDIR}}/../target/release -l{lib} "
      "-Wl,-rpath,${{SRCDIR}}/../target/release\n"
      "#include <stdbool.h>\n#include <stdint.h>\n#include <stdlib.h>\n"
      "char *zelvane_call(const char *name, const char *args);\nvoid zelvane_free(char *ptr);\n"
      "void zelvane_take(void *held, uint8_t *out);\n"
      "{decls}*/\nimport \"C\"\n\nimport "
      "(\n\t\"bytes\"\n\t\"encoding/binary\"\n\t\"encoding/json\"\n\t\"errors\"\n"
      "{extra}\t\"math\"\n\t\"reflect\"\n\t\"runtime\"\n\t\"sync\"\n\t\"unsafe\"\n)\n\n"
      "var _ = binary.LittleEndian\nvar _ = runtime.KeepAlive\nvar _ sync.RWMutex\n\n"
      "var ZelvaneStdout interface{{ Write([]byte) (int, error) }}\n",
      fmt::arg("pkg", go_wrapper_package(sources)), fmt::arg("unit", manifest.unit),
      fmt::arg("lib", lib), fmt::arg("decls", decls),
      fmt::arg("extra", fmt::format("{}{}{}", sentinels.empty() ? "" : "\t\"fmt\"\n",
                                    effects.empty() ? "" : "\t\"os\"\n",
                                    sentinels.empty() ? "" : "\t\"strings\"\n")));
  for (const std::string& decl : type_decls)
    out += "\n" + decl + "\n";
  out += sentinel_block(sentinels);
  out += template_text(Template::kLanguagesGoGlueWrapperSupportGo);
  out += template_text(Template::kLanguagesGoGlueWrapperJsonGo);
  out += template_text(Template::kLanguagesGoGlueCodecGo);
  if (!effects.empty()) out += template_text(Template::kLanguagesGoGlueWrapperEffectsGo);
  if (!wire.empty()) out += template_text(Template::kLanguagesGoGlueWireHelpersGo);

  for (const model::ExportedFn& fn : manifest.exports) {
    const auto found = std::find_if(typed.begin(), typed.end(),
                                    [&](const Typed& t) { return t.export_fn == &fn; });
    const auto wired = std::find_if(wire.begin(), wire.end(),
                                    [&](const GoWireFn& w) { return w.export_fn.name == fn.name; });
    // A typed call wins over the wire form when an export has both; the note in the generated
    // comment and the body chosen below rely on the same test.
    const bool is_wired = found == typed.end() && wired != wire.end();
    const auto effects_call = std::find_if(effects.begin(), effects.end(),
                                           [&](const Typed& t) { return t.export_fn == &fn; });
    const std::string display = fn.prototype.value_or(fn.name);
    out += fmt::format("\n// {} is the Rust port of `{}` (`{}:{}`){}.\n", fn.name, display, fn.file,
                       fn.line,
                       found != typed.end() ? ": a typed call, no JSON"
                       : is_wired           ? ": binary wire, no JSON"
                                            : "");
    out += fmt::format("func {}({}){} {{\n", fn.name, go_param_list(fn.params),
                       result_list(surface::go_result_types(fn)));
    if (found != typed.end())
      out += typed_body(*found);
    else if (is_wired)
      out += wire_body(*wired);
    else if (std::find(json_form.begin(), json_form.end(), &fn) != json_form.end())
      out += json_body(fn, nullptr);
    else if (effects_call != effects.end())
      out += json_body(fn, effects_call->port_fn);
    else
      out += fmt::format(
          "\tpanic(\"zelvane: {} is not bridged: its port function is missing or takes another "
          "number of arguments\")\n",
          fn.name);
    out += "}\n";
  }
  return out + batch_text;
}

}  // namespace zelvane::codegen
