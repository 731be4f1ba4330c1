/*
 * Writes the JavaScript loader of a ported crate: it requires the native module and wraps the
 * exports whose values need converting. Signatures from the port scan are turned into small JS
 * tables, which are placed beside embedded template code that reads them. The package loader joins
 * the base loader, wire glue, batch block, error mapping and rest-parameter gathering in a fixed
 * order. A second group of functions follows relative imports from the unit's modules to find its
 * error classes, which feed both the error mapping and the notes for the port's author.
 */
#include "languages/ts/glue/loader.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "base/embedded.h"
#include "base/names.h"
#include "base/regex.h"
#include "base/text.h"
#include "codegen/common/naming.h"
#include "codegen/common/port_scan.h"
#include "codegen/common/wire_codegen.h"
#include "json/write.h"
#include "languages/ts/front/error_classes.h"
#include "languages/ts/glue/batch_glue.h"
#include "languages/ts/glue/needs_json.h"
#include "languages/ts/glue/wire_glue.h"
#include "paths/guarded_read.h"
#include "surface/type_mapping.h"

namespace zelvane::codegen {
namespace {

// Keys that fail here are quoted instead, so a strict answer costs nothing. Reserved words such as
// `default` pass, which is fine because JS allows them as property keys.
bool is_js_identifier(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) != 0) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    // The cast matters: `isalnum` has undefined behaviour for a negative `char`, which a UTF-8
    // byte can be.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
  });
}

/// A property key of a JS object literal: the name itself, or its quoted form.
std::string js_key(std::string_view name) {
  return is_js_identifier(name) ? std::string(name) : json::quote(name);
}

std::string_view js_bool(bool value) {
  return value ? "true" : "false";
}

// One flag per parameter in order, 1 where the argument crosses as JSON text. A JSON parameter
// followed by a plain one gives `[1, 0]`.
std::string flag_list(std::span<const model::PortParam> params) {
  std::vector<std::string> flags;
  for (const model::PortParam& p : params)
    flags.push_back(surface::wire_kind_of_rust_type(p.ty) == 1 ? "1" : "0");
  return "[" + join(flags, ", ") + "]";
}

// Kind 1 must mean JSON here just as in the flag lists, since both sides of a call go by the same
// wire kinds.
std::string_view result_kind(std::string_view returns) {
  switch (surface::wire_kind_of_rust_type(returns)) {
    case 1:
      return "'json'";
    case 2:
      return "'units'";
    default:
      return "'raw'";
  }
}

// One `&mut ` parameter is enough, and a stdout sink of type `&mut String` counts as well, because
// the check looks at the type and not at the name.
bool is_effect_fn(const model::PortFn& function) {
  return std::any_of(function.params.begin(), function.params.end(), [](const model::PortParam& p) {
    return trim_start(p.ty).starts_with("&mut ");
  });
}

// Entries bring their own indent and trailing comma. An empty list still gives a valid empty
// object, so template code can refer to the constant in either case.
std::string table(std::string_view name, std::span<const std::string> entries) {
  std::string out = fmt::format("const {} = {{\n", name);
  for (const std::string& entry : entries)
    out += entry + "\n";
  return out + "}\n";
}

/// The crate's file name in a JS string literal: plain quotes for the usual crate names.
std::string module_path_literal(std::string_view path) {
  bool plain = std::all_of(path.begin(), path.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '/' ||
           c == '-';
  });
  return plain ? fmt::format("'{}'", path) : json::quote(path);
}

}  // namespace

// The result is a script that runs from top to bottom, so the order of the pieces is part of its
// meaning: `native` comes first, and each table precedes the template that follows it.
std::string js_loader_source(const model::Manifest& manifest, const model::PortScan& scan) {
  std::string out;
  std::string crate = crate_ident(manifest);
  switch (manifest.kind) {
    case model::BindingKind::Wasm:
      out = fmt::format(
          "// Loads the wasm-bindgen (nodejs target) output built by `zelvane build`.\n"
          "const native = require({})\n",
          module_path_literal("./pkg/" + crate + ".js"));
      break;
    // Every kind but wasm shares the `.node` path; listing the kinds without a default lets the
    // compiler warn when a new one is added.
    case model::BindingKind::Napi:
    case model::BindingKind::Pyo3:
    case model::BindingKind::CAbi:
    case model::BindingKind::Ffi:
      out = fmt::format(
          "// Loads the native module built by `zelvane build`.\nconst native = require({})\n",
          module_path_literal("./" + crate + ".node"));
      break;
  }
  std::vector<std::string> specs;
  std::vector<std::string> effects;
  for (const model::PortFn& function : scan.functions) {
    // This test comes first, so a function that changes its arguments goes to `effects` even if it
    // also needs JSON, and no function lands in both tables. One that fits neither is exported as
    // the native module has it.
    if (is_effect_fn(function)) {
      // The sink is removed before counting, so positions match the arguments a JS caller passes.
      // For `mean(xs: &mut Vec<f64>, stdout: &mut String)` the changed list is `[0]`.
      std::vector<PlainParam> params = params_without_stdout(function.params);
      std::vector<std::string> flags;
      std::vector<std::string> changed;
      for (size_t i = 0; i < params.size(); ++i) {
        flags.push_back(surface::wire_kind_of_rust_type(params[i].ty) == 1 ? "1" : "0");
        if (params[i].by_mut) changed.push_back(std::to_string(i));
      }
      effects.push_back(fmt::format("  {}: [[{}], [{}], {}],", js_key(function.name),
                                    join(flags, ", "), join(changed, ", "),
                                    js_bool(function.is_async)));
    } else if (fn_needs_json(function)) {
      specs.push_back(fmt::format("  {}: [{}, {}, {}],", js_key(function.name),
                                  flag_list(function.params), result_kind(function.returns),
                                  js_bool(function.is_async)));
    }
  }
  std::vector<std::string> classes;
  for (const model::PortClass& port_class : scan.classes) {
    if (!class_needs_json(port_class)) continue;
    std::vector<std::string> methods;
    for (const model::PortMethod& method : port_class.methods) {
      // Unlike functions, methods carry no async flag: the entry is just the argument flags and
      // the result kind.
      methods.push_back(fmt::format("{}: [{}, {}]", js_key(method.function.name),
                                    flag_list(method.function.params),
                                    result_kind(method.function.returns)));
    }
    classes.push_back(fmt::format("  {}: [{}, {}],", js_key(port_class.name),
                                  flag_list(port_class.constructor.params),
                                  methods.empty() ? "{}" : "{ " + join(methods, ", ") + " }"));
  }
  // With nothing to wrap, the native module itself is exported and the codec is left out.
  // Otherwise a fresh object receives a copy of its exports, which leaves the native module
  // unchanged.
  if (specs.empty() && classes.empty() && effects.empty()) return out + "module.exports = native\n";
  out += template_text(Template::kLanguagesTsGlueLoaderCodecJs);
  out += "\nmodule.exports = { ...native }\n\n";
  out += table("specs", specs);
  out += table("classes", classes);
  out += template_text(Template::kLanguagesTsGlueLoaderWrappersJs);
  out += "\n";
  // Being a `const`, `effects` cannot be read before this point, so top-level code placed earlier
  // must not use it.
  out += table("effects", effects);
  out += template_text(Template::kLanguagesTsGlueLoaderEffectsJs);
  return out;
}

// Maps a function to the index of its rest parameter: `f(a, b, ...more)` has three parameters and
// gives 2. Exports without a port of the same name are skipped, and with no entry left the result
// is empty.
std::string js_rest_gathering_source(const model::Manifest& manifest, const model::PortScan& scan) {
  json::Object rest;
  for (const model::ExportedFn& f : manifest.exports) {
    if (f.params.empty() || !f.params.back().rest) continue;
    const bool ported = std::any_of(scan.functions.begin(), scan.functions.end(),
                                    [&](const model::PortFn& p) { return p.name == f.name; });
    if (ported)
      rest.insert_or_assign(f.name, json::Value(static_cast<int64_t>(f.params.size() - 1)));
  }
  if (rest.empty()) return {};
  return fill_template(Template::kLanguagesTsGlueLoaderRestJs,
                       {{"rest", json::to_string(json::Value(std::move(rest)))}});
}

namespace {

// The files of the repository that `text` (the file `file`) imports or requires by a relative
// path, as paths relative to the root; a path that names no file is left out.
std::vector<std::string> relative_imports(const std::filesystem::path& root,
                                          const std::string& file, std::string_view text) {
  // The path must begin with `./` or `../`, so package names such as `'fs'` never match. Being
  // static, the pattern is compiled once.
  static const Regex kImport(R"((?:\bfrom|\bimport|\brequire\s*\()\s*['"](\.{1,2}/[^'"\n]*)['"])");
  std::vector<std::string> out;
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  for (const Captures& c : kImport.captures_all(text)) {
    // Resolved as text against the importing file's folder: `../errors` in `src/a/b.ts` becomes
    // `src/errors`.
    const std::filesystem::path base = (folder / std::string(c.text(1))).lexically_normal();
    // The first hit wins. The path as written is tried before any added extension, and the index
    // file of a folder comes last.
    for (std::string_view suffix :
         {"", ".js", ".mjs", ".cjs", ".ts", ".mts", ".cts", "/index.js", "/index.ts"}) {
      const std::string candidate = base.generic_string() + std::string(suffix);
      // The path leaves the repository, and no suffix can change its beginning, so the remaining
      // ones are not tried.
      if (candidate.starts_with("../")) break;
      std::error_code error;
      // This overload reports trouble through `error` instead of throwing, so an unreadable path
      // just counts as no file.
      if (std::filesystem::is_regular_file(root / candidate, error)) {
        out.push_back(candidate);
        break;
      }
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> js_error_class_files(const model::Manifest& manifest) {
  // The unit's modules and those they import by a relative path, a few steps deep: an error
  // class is often declared in a module of errors of its own.
  constexpr std::size_t kMostFiles = 64;
  constexpr int kSteps = 3;
  std::vector<std::string> pending;
  // A file with several exports is queued several times; `seen` drops the repeats below.
  for (const model::ExportedFn& f : manifest.exports)
    pending.push_back(f.file);
  for (const model::ExportedClass& c : manifest.classes)
    pending.push_back(c.file);
  std::set<std::string> seen;
  std::vector<std::string> files;
  // A breadth-first walk: round 0 reads the unit's own modules and rounds 1 to 3 their imports, so
  // nearer files come first in the result and are the last to be cut by the file limit.
  for (int step = 0; step <= kSteps && !pending.empty(); ++step) {
    std::vector<std::string> next;
    for (const std::string& file : pending) {
      // The size is tested before the insert, so `seen` never grows past the limit. Import cycles
      // end here too, as a file already seen is not read again.
      if (seen.size() >= kMostFiles || !seen.insert(file).second) continue;
      paths::RepoTextRead read = paths::read_repo_text_file(manifest.root, file);
      // A file that cannot be read as text still uses up one place of the limit, but it is not
      // returned and its imports are unknown.
      if (read.kind != paths::RepoTextRead::Kind::Text) continue;
      for (std::string& imported : relative_imports(manifest.root, file, read.text))
        next.push_back(std::move(imported));
      files.push_back(file);
    }
    pending = std::move(next);
  }
  return files;
}

std::vector<std::string> js_unit_error_classes(const model::Manifest& manifest) {
  std::vector<std::string> texts;
  for (const std::string& file : js_error_class_files(manifest)) {
    // The walk returned paths only, so the text is read again; a file that has stopped being
    // readable in between is skipped.
    paths::RepoTextRead read = paths::read_repo_text_file(manifest.root, file);
    if (read.kind == paths::RepoTextRead::Kind::Text) texts.push_back(std::move(read.text));
  }
  return ts::unit_error_classes(texts);
}

// Returns lines of a Rust `//!` comment, or nothing when the unit has no error class. The first
// class found serves as the example throughout.
std::string js_port_notes(const model::Manifest& manifest) {
  const std::vector<std::string> classes = js_unit_error_classes(manifest);
  if (classes.empty()) return {};
  const std::string& first = classes.front();
  // Doubled braces are literal ones in a fmt string: `{{}}` reaches the reader as `{}`, the
  // placeholder of the Rust `format!` being shown.
  return fmt::format(
      "//!\n"
      "//! The unit's own error classes ({}) are named the same way: `Err(\"{}: text\")` gives\n"
      "//! the caller `new {}(\"text\")`. Where the source passes its constructor more than the\n"
      "//! message, give the arguments as a JSON array after the class and \": \", as in\n"
      "//! `Err(format!(\"{}: {{}}\", json!({{\"$args\": [404, \"Not found\"]}})))`: the caller\n"
      "//! gets `new {}(404, \"Not found\")`, and `zelvane diff` compares the fields the\n"
      "//! constructor sets (`code`, `status`, ...) with the source's.\n",
      join(classes, ", "), first, first, first, first);
}

// Writes one guard per function, except those in `wire_names`. A guard holds the async flag and
// the positions of string arguments, so `(n: f64, s: String, tags: Vec<String>)` gives `[false,
// [1, 2]]` when synchronous.
std::string js_error_mapping_source(const model::PortScan& scan,
                                    std::span<const std::string> wire_names,
                                    std::span<const std::string> error_classes) {
  // A port with classes but no functions gets no error mapping at all.
  if (scan.functions.empty()) return {};
  std::vector<std::string> guards;
  for (const model::PortFn& function : scan.functions) {
    if (std::find(wire_names.begin(), wire_names.end(), function.name) != wire_names.end())
      continue;
    std::vector<std::string> strings;
    std::vector<PlainParam> params = params_without_stdout(function.params);
    for (size_t i = 0; i < params.size(); ++i) {
      // Types are compared as exact text, so whitespace goes first; otherwise `Option< String >`
      // would be missed.
      std::string ty = strip_whitespace(params[i].ty);
      if (ty == "String" || ty == "Option<String>" || ty == "Vec<String>")
        strings.push_back(std::to_string(i));
    }
    guards.push_back(fmt::format("  {}: [{}, [{}]],", js_key(function.name),
                                 js_bool(function.is_async), join(strings, ", ")));
  }
  std::vector<std::string> classes;
  for (const std::string& name : error_classes)
    classes.push_back(fmt::format("'{}'", name));
  // `guards` and `ownErrors` are written even when empty, because the names have to exist for the
  // script text appended after them.
  return "\n" + table("guards", guards) +
         fmt::format("const ownErrors = [{}]\n\n", join(classes, ", ")) +
         std::string(template_text(Template::kLanguagesTsGlueErrorMappingJs));
}

std::string js_package_loader(const model::Manifest& manifest, const model::PortScan& scan) {
  return js_package_loader(manifest, scan, napi_export_signatures(manifest, scan.functions));
}

// Takes the wire functions from the caller, so one that has already worked them out need not do so
// twice; the overload above derives them itself.
std::string js_package_loader(const model::Manifest& manifest, const model::PortScan& scan,
                              std::span<const WireFunction> wire_functions) {
  // Must stay first: it declares `native` and sets `module.exports`, and everything appended later
  // runs after that.
  std::string out = js_loader_source(manifest, scan);
  out += js_wire_glue_source(manifest, wire_functions);
  out += js_loader_batch_block(manifest, scan);
  std::vector<std::string> wire_names;
  for (const WireFunction& function : wire_functions)
    wire_names.push_back(function.port.name);
  // Functions with wire glue are passed by name so that the mapping leaves them out of its guards.
  out += js_error_mapping_source(scan, wire_names, js_unit_error_classes(manifest));
  out += js_rest_gathering_source(manifest, scan);
  return out;
}

}  // namespace zelvane::codegen
