/*
 * Turns a manifest into the text of a Rust source whose functions and methods type-check but panic
 * through `unimplemented!`. `port_stub_source` fills the header template, then appends a stub per
 * exported function and a struct with its `impl` per class, all to one string. Doc lines go to
 * that string at once, while declarations are collected and joined later, because Rust wants `///`
 * lines ahead of the signature. Function types may come from the Go or Swift type the manifest
 * carries; class members go by the TS type alone.
 */
#include "codegen/common/port_stubs.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/embedded.h"
#include "base/text.h"
#include "codegen/common/naming.h"
#include "surface/native_types.h"
#include "surface/type_mapping.h"

namespace zelvane::codegen {
namespace {

bool is_listed(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether a default written in the source fills in an optional parameter of the language, so
// that the port takes the plain type.
bool default_fills_in(Language language, const model::Param& param) {
  // All four conditions must hold, and the test of `default_value` must precede its dereference.
  // In a Python unit `x: int = 3` becomes `x: i64`, while a default of `None` keeps `Option<i64>`.
  return facts_of(language).defaults_fill_in && param.optional && param.default_value &&
         surface::pyo3_value_expr(*param.default_value).has_value();
}

// The Rust type of a parameter as a port signature declares it, without any "&mut ".
std::string param_type(Language language, const model::Param& param, bool native) {
  // A native type that has no mapping leaves `mapped` empty, and the TS type below decides
  // instead.
  if (native && param.native_type) {
    std::optional<std::string> mapped;
    if (language == Language::Go) mapped = surface::rust_type_of_go_type(*param.native_type);
    if (language == Language::Swift) mapped = surface::rust_type_of_swift_type(*param.native_type);
    if (mapped) return *mapped;
  }
  // Mapping `ts_type` by itself drops the `Option`; the last return maps the whole parameter, so
  // optional and rest flags count there.
  if (default_fills_in(language, param)) {
    return surface::render_rust_type(surface::ts_type_to_rust(param.ts_type));
  }
  return surface::render_rust_type(surface::param_rust_type(param));
}

// The Rust type of an exported function's result, without the `Result` around it.
std::string result_type(Language language, const model::ExportedFn& export_fn) {
  std::optional<std::string> mapped;
  // A Go result list is mapped natively when it holds exactly one type. With none or several, the
  // type comes from `returns`.
  if (language == Language::Go) {
    const surface::GoResults results = surface::go_result_types(export_fn);
    if (results.types.size() == 1) mapped = surface::rust_type_of_go_type(results.types[0]);
  } else if (language == Language::Swift && export_fn.native_return) {
    mapped = surface::rust_type_of_swift_type(*export_fn.native_return);
  }
  if (mapped) return *mapped;
  return surface::render_rust_type(surface::ts_type_to_rust(export_fn.returns));
}

// The line that marks every parameter as used, so that a stub builds without warnings.
void append_use_line(std::string& out, std::string_view indent,
                     const std::vector<std::string>& names) {
  if (names.empty()) return;
  out += indent;
  // A lone name goes without parentheses, since rustc warns about needless ones in `let _ =
  // (&a);`. Borrowing with `&` counts as a use and moves nothing.
  if (names.size() == 1) {
    out += fmt::format("let _ = &{};\n", names[0]);
    return;
  }
  out += "let _ = (";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += "&" + names[i];
  }
  out += ");\n";
}

// The parameter declarations of a constructor or method, and their Rust names.
struct Declared {
  // Both lists run in parallel: `names[i]` is the identifier that opens `declarations[i]`. The
  // bare names are kept for the use line.
  std::vector<std::string> declarations;
  std::vector<std::string> names;
};

// Passing `false` keeps native types out, so a constructor or method in a Go or Swift unit is
// typed from `ts_type`.
Declared declare_member_params(Language language, const std::vector<model::Param>& params) {
  Declared declared;
  for (const model::Param& param : params) {
    std::string name = snake_case_ident(param.name);
    declared.declarations.push_back(name + ": " + param_type(language, param, false));
    declared.names.push_back(std::move(name));
  }
  return declared;
}

void append_function_stub(std::string& out, Language language, const model::ExportedFn& export_fn) {
  // The Rust name is a snake_case form, so this line keeps the source name, such as `sayHello`
  // above `say_hello`, even after the body with its `unimplemented!` text is replaced.
  out += fmt::format("\n/// Port of `{}` (`{}:{}`).\n", export_fn.name, export_fn.file,
                     export_fn.line);

  std::vector<std::string> notes;
  if (!export_fn.mutates.empty()) {
    // The separator closes one pair of backticks and opens the next: `items` and `keys` come out
    // as two quoted names.
    notes.push_back(
        fmt::format("changes `{}` in place: this port takes it by `&mut` and must leave it as the "
                    "original does",
                    join(export_fn.mutates, "`, `")));
  }
  if (export_fn.prints) {
    notes.emplace_back("prints: write what it prints to `stdout`, which the caller then prints");
  }
  if (!notes.empty()) {
    out += fmt::format(
        "///\n/// The original {}. `record` keeps the arguments after each call and the output; "
        "`diff` compares both.\n",
        join(notes, ", and "));
  }
  // A Go function returns values beside its error, which `record` keeps and `diff` compares.
  const surface::GoResults go_results = surface::go_result_types(export_fn);
  // Needs at least one value beside the error, as the suggested tuple would otherwise have nothing
  // to carry. Functions that change arguments or print get the note above instead.
  if (go_results.returns_error && !go_results.types.empty() && export_fn.mutates.empty() &&
      !export_fn.prints) {
    out += fmt::format(
        "///\n/// Beside an error the caller gets zero values; to return others, as the original "
        "may,\n/// declare the error as `({}, String)` and answer `Err((values, message))`.\n",
        result_type(language, export_fn));
  }

  // Filled by the loop that also writes the default notes; the signature follows once the last
  // `///` line is out.
  std::vector<std::string> declarations;
  std::vector<std::string> names;
  for (const model::Param& param : export_fn.params) {
    std::string name = snake_case_ident(param.name);
    if (param.default_value) {
      out += fmt::format("///\n/// `{}` defaults to `{}` in the source.\n", name,
                         *param.default_value);
    }
    // `mutates` is matched against the name as the source spells it, so `param.name` is looked up
    // here and not the converted `name`.
    const std::string_view prefix = is_listed(export_fn.mutates, param.name) ? "&mut " : "";
    declarations.push_back(
        fmt::format("{}: {}{}", name, prefix, param_type(language, param, true)));
    // The move comes last because the note and the declaration above still read `name`.
    names.push_back(std::move(name));
  }
  // `stdout` goes last, which leaves the source parameters at their own positions.
  if (export_fn.prints) {
    declarations.emplace_back("stdout: &mut String");
    names.emplace_back("stdout");
  }

  out += fmt::format("pub {}fn {}({}) -> Result<{}, String> {{\n",
                     is_async_export(export_fn) ? "async " : "", snake_case_ident(export_fn.name),
                     join(declarations, ", "), result_type(language, export_fn));
  append_use_line(out, "    ", names);
  // `unimplemented!` has the never type, so the body compiles whatever the result type is.
  out += fmt::format("    unimplemented!(\"port `{}` from {}\")\n}}\n", export_fn.name,
                     export_fn.file);
}

void append_class_stub(std::string& out, Language language, const model::ExportedClass& exported) {
  const std::string& name = exported.name;
  // The class name becomes the Rust type name unchanged, unlike function names, which go through
  // `snake_case_ident`.
  out += fmt::format(
      "\n/// Port of class `{0}` (`{1}:{2}`): holds the instance state.\npub struct {0} {{}}\n\n"
      "impl {0} {{\n",
      name, exported.file, exported.line);

  // `new` is written even when the manifest lists no constructor parameters.
  const Declared constructor = declare_member_params(language, exported.constructor);
  out += fmt::format("    /// Port of `{}` constructor (`{}:{}`).\n", name, exported.file,
                     exported.line);
  out += fmt::format("    pub fn new({}) -> Result<Self, String> {{\n",
                     join(constructor.declarations, ", "));
  append_use_line(out, "        ", constructor.names);
  out += fmt::format("        unimplemented!(\"port the `{}` constructor\")\n    }}\n", name);

  for (const model::ExportedFn& method : exported.methods) {
    const Declared params = declare_member_params(language, method.params);
    // Each method borrows the instance mutably, so a port can change state without a new
    // signature. The comma is added just when parameters follow.
    std::string receiver = "&mut self";
    if (!params.declarations.empty()) receiver += ", " + join(params.declarations, ", ");
    out += fmt::format("\n    /// Port of `{}.{}` (`{}:{}`).\n", name, method.name, method.file,
                       method.line);
    out +=
        fmt::format("    pub fn {}({}) -> Result<{}, String> {{\n", snake_case_ident(method.name),
                    receiver, surface::render_rust_type(surface::ts_type_to_rust(method.returns)));
    append_use_line(out, "        ", params.names);
    out += fmt::format("        unimplemented!(\"port `{}.{}`\")\n    }}\n", name, method.name);
  }
  out += "}\n";
}

}  // namespace

std::string port_stub_source(const model::Manifest& manifest) {
  // The header ends with a single newline and each stub opens with one, which gives the blank line
  // between them. An empty manifest yields the header alone.
  std::string out = fill_template(Template::kCodegenCommonPortHeaderRs, {{"unit", manifest.unit}});
  for (const model::ExportedFn& export_fn : manifest.exports) {
    append_function_stub(out, manifest.language, export_fn);
  }
  for (const model::ExportedClass& exported : manifest.classes) {
    append_class_stub(out, manifest.language, exported);
  }
  return out;
}

// Trimming lets " Promise<string>" count, and matching at the start keeps "MyPromise<string>" out.
bool is_async_export(const model::ExportedFn& export_fn) {
  return export_fn.is_async || trim(export_fn.returns).starts_with("Promise<");
}

}  // namespace zelvane::codegen
