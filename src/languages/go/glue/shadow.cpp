/*
 * Generates a Go package to import in place of the original. Its functions call the original, the
 * port or both, depending on `mode`: "old" uses the original, "new" the port, and other values run
 * both, return the original's results and pass the two sets to `compare`. The original's types,
 * sentinels and other declarations are forwarded, and `convert` carries values across because Go
 * treats equal types of two packages as different. go_shadow_source puts the pieces together, and
 * go_shadow_mod_text writes the go.mod that ties the three modules.
 */
#include "languages/go/glue/shadow.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "base/embedded.h"
#include "base/error.h"
#include "json/write.h"
#include "languages/go/front/package.h"
#include "languages/go/glue/go_types.h"
#include "surface/native_types.h"

namespace zelvane::codegen {
namespace {

// `map[string]*Item` is first qualified to `map[string]*pkg.Item` and then becomes
// `map[string]*port.Item`, matching the import name in the generated file.
std::string port_type(std::string_view type) {
  std::string text = go_qualify_type(type);
  // The new prefix has five characters, so the search goes on at `at + 5`, just behind it.
  for (size_t at = text.find("pkg."); at != std::string::npos; at = text.find("pkg.", at + 5))
    text.replace(at, 4, "port.");
  return text;
}

// `names("o", 3)` gives "o0, o1, o2". A count of 0 gives an empty text, for which callers must
// also leave out the " := ".
std::string names(std::string_view prefix, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i)
    out += fmt::format("{}{}{}", i == 0 ? "" : ", ", prefix, i);
  return out;
}

// The port has sentinel variables of its own, so a caller's `errors.Is` against the original's
// would fail on its errors. The generated function swaps in the original's sentinel and keeps the
// words around it: with a sentinel text "not found", the port's "open: not found" becomes an error
// of the same text that wraps `orig`'s sentinel. Sentinels are tried in the given order and the
// first match returns; where the sentinel's text is at neither end of the message, the bare
// original sentinel is returned.
std::string remap_block(const std::vector<front_end::GoSentinelError>& sentinels) {
  std::string out = "\nfunc remapErr(err error) error {\n\tif err == nil {\n\t\treturn nil\n\t}\n";
  for (const front_end::GoSentinelError& s : sentinels)
    out += fmt::format(
        "\tif err == port.{0} {{\n\t\treturn orig.{0}\n\t}}\n"
        "\tif errors.Is(err, port.{0}) {{\n\t\tmsg, text := err.Error(), port.{0}.Error()\n"
        "\t\tif rest, ok := strings.CutPrefix(msg, text+\": \"); ok {{\n"
        "\t\t\treturn fmt.Errorf(\"%w: %s\", orig.{0}, rest)\n\t\t}}\n"
        "\t\tif before, ok := strings.CutSuffix(msg, \": \"+text); ok {{\n"
        "\t\t\treturn fmt.Errorf(\"%s: %w\", before, orig.{0})\n\t\t}}\n"
        "\t\treturn orig.{0}\n\t}}\n",
        s.name);
  return out + "\treturn err\n}\n";
}

// In the generated Go, `o<j>` are the original's results, `n<j>` the port's and `rc<i>` converted
// arguments. `expected` and `actual` become two lists compared with each other, so an entry added
// to one needs its partner at the same position in the other.
std::string shadow_function(const model::ExportedFn& fn, bool remap) {
  const surface::GoResults results = surface::go_result_types(fn);
  std::vector<std::string> types = results.types;
  // `results.types` leaves the error out, so it is added last, where Go functions return it:
  // `(string, error)` gives o0 and o1.
  if (results.returns_error) types.emplace_back("error");
  const size_t n = types.size();
  std::string params;
  std::string orig_args;
  std::vector<std::string> port_args;
  std::string copies;
  std::vector<std::string> expected_mut;
  std::vector<std::string> actual_mut;
  for (size_t i = 0; i < fn.params.size(); ++i) {
    const model::Param& p = fn.params[i];
    const std::string type = p.native_type ? *p.native_type : "any";
    const bool variadic = go_is_variadic(p);
    // Inside a Go function a variadic parameter is a slice, so conversions work on `[]T`, and the
    // call spreads the slice again with "...".
    const std::string full = variadic ? "[]" + type : type;
    params += fmt::format("{}{} {}{}", i == 0 ? "" : ", ", p.name, variadic ? "..." : "", type);
    const std::string spread = variadic ? "..." : "";
    orig_args += fmt::format("{}{}{}", i == 0 ? "" : ", ", p.name, spread);
    // A type that mentions a local name is a different Go type in the port, so the argument must
    // be converted; `[]int` is the same type in both and is passed as it stands.
    const bool local = !go_type_local_names(full).empty();
    std::string port_arg = local ? fmt::format("convert[{}]({})", port_type(full), p.name) : p.name;
    if (std::find(fn.mutates.begin(), fn.mutates.end(), p.name) != fn.mutates.end()) {
      // The copy is made before the original runs, because the original changes its argument in
      // place and the port has to start from the same value. Afterwards the changed argument is
      // compared with the changed copy: for a mutated `xs` at position 0, `xs` against `rc0`.
      copies += fmt::format("\trc{} := convert[{}]({})\n", i, port_type(full), p.name);
      port_arg = fmt::format("rc{}", i);
      expected_mut.push_back(p.name);
      actual_mut.push_back(port_arg);
    }
    port_args.push_back(port_arg + spread);
  }
  std::vector<std::string> port_results;
  std::vector<std::string> expected;
  std::vector<std::string> actual;
  for (size_t j = 0; j < n; ++j) {
    std::string value = fmt::format("n{}", j);
    // `error` is one type for both packages and needs no conversion; remapErr may be called only
    // when remap_block is part of the output, which is what `remap` says.
    if (types[j] == "error") {
      if (remap) value = fmt::format("remapErr({})", value);
    } else if (!go_type_local_names(types[j]).empty()) {
      value = fmt::format("convert[{}]({})", types[j], value);
    }
    port_results.push_back(value);
    // Errors are compared by their text, since the port's error values are never the same objects
    // as the original's.
    expected.push_back(types[j] == "error" ? fmt::format("errText(o{})", j)
                                           : fmt::format("o{}", j));
    actual.push_back(types[j] == "error" ? fmt::format("errText({})", value) : value);
  }
  expected.insert(expected.end(), expected_mut.begin(), expected_mut.end());
  actual.insert(actual.end(), actual_mut.begin(), actual_mut.end());
  std::string result_text;
  if (n == 1) result_text = " " + types[0];
  if (n > 1) result_text = fmt::format(" ({})", fmt::join(types, ", "));
  const std::string port_call = fmt::format("port.{}({})", fn.name, fmt::join(port_args, ", "));
  const std::string n_assign = n == 0 ? "" : names("n", n) + " := ";
  const std::string o_assign = n == 0 ? "" : names("o", n) + " := ";
  std::string out = fmt::format("\n// {0} shadows the original `{0}`.\nfunc {0}({1}){2} {{\n",
                                fn.name, params, result_text);
  out += fmt::format("\tif mode == \"new\" {{\n\t\t{}{}\n\t\treturn{}\n\t}}\n", n_assign, port_call,
                     n == 0 ? "" : " " + fmt::format("{}", fmt::join(port_results, ", ")));
  out += copies;
  // The original runs outside the closure that recovers, so its own panic still reaches the
  // caller.
  out += fmt::format("\t{}orig.{}({})\n", o_assign, fn.name, orig_args);
  // The port runs in a closure with its own `recover`, so a panic there is reported to `compare`
  // and the caller still gets the original's results. The test is for "not old", so an unknown
  // mode acts like "shadow". The closure also keeps the `n<j>` names out of the outer scope.
  out += fmt::format(
      "\tif mode != \"old\" {{\n\t\tfunc() {{\n\t\t\tdefer func() {{\n"
      "\t\t\t\tif r := recover(); r != nil {{\n"
      "\t\t\t\t\tcompare(\"{0}\", []any{{\"no panic\"}}, []any{{r}})\n\t\t\t\t}}\n\t\t\t}}()\n"
      "\t\t\t{1}{2}\n\t\t\tcompare(\"{0}\", []any{{{3}}}, []any{{{4}}})\n\t\t}}()\n\t}}\n",
      fn.name, n_assign, port_call, fmt::join(expected, ", "), fmt::join(actual, ", "));
  out += fmt::format("\treturn{}\n}}\n", n == 0 ? "" : " " + names("o", n));
  return out;
}

// Whether every word of the type texts resolves in the shadow package: its type parameters,
// predeclared types and exported names (which it forwards); a package qualifier or another
// unexported name does not.
bool resolves_in_shadow(const front_end::GoExportedDecl& decl) {
  static const std::set<std::string, std::less<>> kPredeclared = {
      "any",     "bool",    "byte", "comparable", "complex64", "complex128", "error",
      "float32", "float64", "int",  "int8",       "int16",     "int32",      "int64",
      "rune",    "string",  "uint", "uint8",      "uint16",    "uint32",     "uint64",
      "uintptr", "func",    "map",  "chan",       "struct",    "interface"};
  // These are views into `decl`. Parameter names are left out, since only the types have to
  // resolve.
  std::vector<std::string_view> texts = {decl.type_params, decl.result};
  for (const front_end::GoExportedDecl::Param& p : decl.params)
    texts.push_back(p.type);
  for (std::string_view text : texts) {
    for (size_t i = 0; i < text.size();) {
      const auto word_char = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
      };
      // A dot means a package qualifier, as in `constraints.Ordered`, whose import the shadow
      // package does not have. Bytes from 0x80 up belong to non-ASCII names, which the ASCII case
      // tests below cannot sort, so they are turned down too.
      if (text[i] == '.' || static_cast<unsigned char>(text[i]) >= 0x80) return false;
      if (!word_char(text[i])) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < text.size() && word_char(text[end]))
        ++end;
      const std::string_view word = text.substr(i, end - i);
      i = end;
      // A word that starts with a digit is a number such as the 4 in `[4]T`, not a name.
      if (std::isdigit(static_cast<unsigned char>(word.front())) != 0) continue;
      if (std::isupper(static_cast<unsigned char>(word.front())) != 0) continue;
      if (kPredeclared.contains(word)) continue;
      // Type parameters in upper case have passed already; this catches lower-case ones, such as
      // `t` in `[t any]`.
      if (std::find(decl.type_param_names.begin(), decl.type_param_names.end(), word) !=
          decl.type_param_names.end())
        continue;
      // A parameter name inside a function type ("func(x T)") or a field name is a word too:
      // without a parser for those, the function is not forwarded.
      return false;
    }
  }
  return true;
}

// A generic function forwarded by a generic function of the same signature, or, where its
// signature names what the shadow package cannot, a note to call the original's.
std::string generic_forward(const front_end::GoExportedDecl& decl) {
  // Without the type parameters' names the forwarding call could not list its type arguments, so
  // that case gets the note as well.
  if (decl.type_param_names.empty() || !resolves_in_shadow(decl)) {
    return fmt::format(
        "\n// {0} is the original's generic function, whose signature names types this package "
        "cannot:\n// call orig.{0}.\n",
        decl.name);
  }
  std::vector<std::string> params;
  std::vector<std::string> args;
  for (const front_end::GoExportedDecl::Param& p : decl.params) {
    params.push_back(fmt::format("{} {}{}", p.name, p.variadic ? "..." : "", p.type));
    args.push_back(p.variadic ? p.name + "..." : p.name);
  }
  // `Map` with `[T any]`, a parameter `xs []T` and a result `[]T` becomes a function whose body is
  // `return orig.Map[T](xs)`. The type arguments are spelled out because Go cannot infer a type
  // parameter that appears only in the result.
  return fmt::format(
      "\n// {0} stays in Go: it is the original's.\nfunc {0}{1}({2}){3} "
      "{{\n\t{4}orig.{0}[{5}]({6})\n}}\n",
      decl.name, decl.type_params, fmt::join(params, ", "),
      decl.result.empty() ? "" : " " + decl.result, decl.result.empty() ? "" : "return ",
      fmt::join(decl.type_param_names, ", "), fmt::join(args, ", "));
}

// What the package declares beside the shadowed functions, forwarded to the original so that
// code written against the original (its own tests too) builds against the shadow package.
std::string forwarded_decls(const model::Manifest& manifest,
                            const std::vector<std::string>& sources,
                            const std::vector<front_end::GoSentinelError>& sentinels) {
  // Go rejects a second declaration of a name in a package, so this set collects the exported
  // names that go_shadow_source writes by other means. An exported declaration added to the
  // generated text must be entered here too.
  std::set<std::string, std::less<>> written = {"Calls", "Mismatches"};
  for (const std::string& name : go_signature_type_names(manifest))
    written.insert(name);
  for (const front_end::GoSentinelError& s : sentinels)
    written.insert(s.name);
  for (const model::ExportedFn& fn : manifest.exports)
    written.insert(fn.name);
  std::vector<front_end::GoExportedDecl> decls;
  try {
    decls = front_end::go_exported_decls(sources);
  } catch (const Error&) {
    // A source that does not parse forwards nothing; the Go build names the fault.
  }
  std::string out;
  for (const front_end::GoExportedDecl& decl : decls) {
    if (written.contains(decl.name)) continue;
    switch (decl.kind) {
      case front_end::GoDeclKind::Type:
        // Leaves the switch and moves on to the next declaration, so no alias is written for a
        // generic type.
        if (!decl.type_params.empty()) {
          out += fmt::format(
              "\n// {0} is the original's generic type, which Go before 1.24 cannot alias: use "
              "orig.{0}.\n",
              decl.name);
          continue;
        }
        out += fmt::format("\n// {0} is the original's type.\ntype {0} = orig.{0}\n", decl.name);
        break;
      case front_end::GoDeclKind::Constant:
        out +=
            fmt::format("\n// {0} is the original's constant.\nconst {0} = orig.{0}\n", decl.name);
        break;
      case front_end::GoDeclKind::Variable:
        out += fmt::format(
            "\n// {0} is the original's variable as it was at start-up: Go cannot alias a "
            "variable.\nvar {0} = orig.{0}\n",
            decl.name);
        break;
      case front_end::GoDeclKind::Function:
        if (!decl.type_params.empty()) {
          out += generic_forward(decl);
          continue;
        }
        // A variable takes over the function's type without spelling it, so types the shadow
        // package cannot name do no harm. A generic function has no value until it is
        // instantiated, which is why it was handled above.
        out += fmt::format("\n// {0} stays in Go: it is the original's.\nvar {0} = orig.{0}\n",
                           decl.name);
        break;
    }
  }
  return out;
}

}  // namespace

std::string go_shadow_source(const model::Manifest& manifest,
                             std::string_view original_import_path) {
  const std::vector<std::string> sources = go_package_sources(manifest);
  std::vector<front_end::GoSentinelError> sentinels;
  try {
    sentinels = front_end::go_sentinel_errors(sources);
  } catch (const Error&) {
    // A source that does not parse contributes no sentinels.
  }
  const bool returns_error = std::any_of(
      manifest.exports.begin(), manifest.exports.end(),
      [](const model::ExportedFn& fn) { return surface::go_result_types(fn).returns_error; });
  // This one flag decides the extra imports, the remap block and the calls to remapErr. Go rejects
  // an unused import as well as a missing one, so the three must stay in step.
  const bool remap = !sentinels.empty() && returns_error;
  // The package takes the name found in the original's sources, so the qualifiers in importing
  // code still fit.
  std::string out = fmt::format(
      "// Package {0} runs the Go original and the Rust port of `{1}` side by side. Generated\n"
      "// by zelvane: import it in place of {2}. ZELVANE_MODE=old|shadow|new.\npackage {0}\n\n"
      "import (\n\t\"encoding/json\"\n{3}\t\"log\"\n\t\"os\"\n\t\"reflect\"\n\t\"sync/atomic\"\n\n"
      "\torig \"{2}\"\n\tport \"{4}\"\n)\n\n",
      go_wrapper_package(sources), manifest.unit, original_import_path,
      remap ? "\t\"errors\"\n\t\"fmt\"\n\t\"strings\"\n" : "", go_wrapper_import_path(manifest));
  // `mode` is set once, when the package is initialized; a later change of the environment has no
  // effect, and an unset or empty variable means "shadow".
  out +=
      "var mode = func() string {\n\tif m := os.Getenv(\"ZELVANE_MODE\"); m != \"\" {\n"
      "\t\treturn m\n\t}\n\treturn \"shadow\"\n}()\n\n"
      "// Calls and Mismatches count shadowed calls.\nvar Calls, Mismatches atomic.Int64\n";
  out += template_text(Template::kLanguagesGoGlueShadowSupportGo);
  // An alias, not a new type, so a caller's values already have the original's type and reach
  // `orig` without conversion.
  for (const std::string& name : go_signature_type_names(manifest))
    out += fmt::format("\n// {0} is the original's type.\ntype {0} = orig.{0}\n", name);
  // The variable holds the same error value as the original's, so both `==` and `errors.Is` keep
  // working for callers.
  for (const front_end::GoSentinelError& s : sentinels)
    out += fmt::format("\n// {0} is the original's sentinel error.\nvar {0} = orig.{0}\n", s.name);
  out += forwarded_decls(manifest, sources, sentinels);
  if (remap) out += remap_block(sentinels);
  // Outside "new" mode the port's output is thrown away, so it does not appear a second time
  // beside the original's. Write claims the full length because an io.Writer that reports less
  // must also return an error. Go initializes package variables before it runs `init`, so `mode`
  // is ready here.
  out +=
      "\ntype zelvaneHeld struct{}\n\nfunc (zelvaneHeld) Write(p []byte) (int, error) { return "
      "len(p), nil }\n\nfunc init() {\n\tif mode != \"new\" {\n\t\tport.ZelvaneStdout = "
      "zelvaneHeld{}\n\t}\n}\n";
  for (const model::ExportedFn& fn : manifest.exports)
    out += shadow_function(fn, remap);
  // Returning `any` lets a nil error stay nil, which keeps it apart from an error whose text is
  // empty.
  out +=
      "\nfunc errText(err error) any {\n\tif err == nil {\n\t\treturn nil\n\t}\n"
      "\treturn err.Error()\n}\n";
  return out;
}

std::string go_shadow_mod_text(std::string_view module_path, std::string_view go_version,
                               std::string_view original_module, std::string_view original_version,
                               std::string_view original_folder, std::string_view port_module,
                               std::string_view port_folder) {
  // Both modules are listed under `require` and then replaced by local folders, so v0.0.0 only
  // fills the place where go.mod demands a version. The folders are quoted because a path may
  // contain blanks. The arguments are all string views matched by position, so the compiler would
  // not notice two of them swapped.
  return fmt::format(
      "module {}\n\ngo {}\n\nrequire (\n\t{} {}\n\t{} v0.0.0\n)\n\nreplace (\n\t{} => {}\n"
      "\t{} => {}\n)\n",
      module_path, go_version, original_module, original_version, port_module, original_module,
      json::quote(original_folder), port_module, json::quote(port_folder));
}

}  // namespace zelvane::codegen
