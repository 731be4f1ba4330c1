/*
 * Writes the source text of a Python front door: the Rust library that exposes a port through
 * PyO3, and the package's init module that re-exports it. For a port function or method the
 * library gets two Rust functions: an inner one that converts arguments, calls the port and
 * reports errors as String, and a wrapper that carries the Python signature and turns those errors
 * into exceptions. Functions with a `&mut` parameter take a second form that also returns changed
 * arguments and printed text. Both outputs walk the same scan and make that choice with
 * has_effects, so they have to be generated from the same scan and manifest.
 */
#include "languages/python/glue/front_door.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <variant>

#include "base/embedded.h"
#include "base/names.h"
#include "base/text.h"
#include "base/utf8.h"
#include "codegen/common/naming.h"
#include "languages/python/glue/batch_glue.h"
#include "surface/type_mapping.h"

namespace zelvane::codegen {
namespace {

// `r#type` becomes `type`. This is needed where the name follows other text, since `one_r#type` is
// no Rust identifier, and where a Python caller reads it.
std::string_view without_raw_prefix(std::string_view name) {
  if (name.starts_with("r#")) name.remove_prefix(2);
  return name;
}

// This test decides how a value travels: a JSON-kind type enters as a Python object and is
// converted in the inner function, while any other type is written straight into the PyO3
// signature.
bool crosses_as_json(std::string_view type_text) {
  return surface::wire_kind_of_rust_type(type_text) == 1;
}

/// A JSON-kind type that `pyconv` cannot convert directly: it travels as a `serde_json::Value`.
bool needs_json_value(std::string_view type_text) {
  return crosses_as_json(type_text) && !pyconv_handles_type(type_text);
}

// Compares the text as it stands: with a leading space or a full path before `Option` the answer
// is false.
bool is_option_text(std::string_view type_text) {
  return type_text.starts_with("Option<") && type_text.ends_with(">");
}

bool is_mut_ref(std::string_view type_text) {
  return trim_start(type_text).starts_with("&mut ");
}

// Both name and type must match. A `&mut String` under another name is a changed argument, not
// captured output.
bool is_stdout_sink(const model::PortParam& param) {
  return param.name == "stdout" && trim(param.ty) == "&mut String";
}

/// The function changes its arguments or prints: some parameter is taken by `&mut`.
bool has_effects(const model::PortFn& function) {
  // The stdout sink is itself a `&mut String`, so a function that only prints counts as having
  // effects.
  for (const model::PortParam& param : function.params) {
    if (is_mut_ref(param.ty)) return true;
  }
  return false;
}

/// The Rust path of a type name, each segment made an identifier.
std::string escape_rust_path(std::string_view path) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t end = path.find("::", start);
    // The second argument of substr is a length. For `a::b` the first `end` is 1, giving `a`;
    // `start` then moves to 3 and the last segment runs to the end of the text.
    out += escape_rust_ident(path.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    out += "::";
    start = end + 2;
  }
  return out;
}

/// One line of text: line breaks become spaces, so that a value cannot leave a comment.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

// The scan holds Rust identifiers and the manifest the original names, so the manifest's name is
// escaped before comparing. The result points into the manifest's own data; null means the
// parameter is undeclared, which the signature text treats as required.
const model::Param* manifest_param(std::span<const model::Param> params, std::string_view name) {
  for (const model::Param& param : params) {
    if (escape_rust_ident(param.name) == name) return &param;
  }
  return nullptr;
}

// Returns a view into the manifest, which must outlive it. An unknown function gives an empty
// view, so all its parameters count as undeclared.
std::span<const model::Param> manifest_fn_params(const model::Manifest& manifest,
                                                 std::string_view name) {
  for (const model::ExportedFn& exported : manifest.exports) {
    if (exported.name == name) return exported.params;
  }
  return {};
}

const model::ExportedClass* manifest_class(const model::Manifest& manifest, std::string_view name) {
  for (const model::ExportedClass& exported : manifest.classes) {
    if (exported.name == name) return &exported;
  }
  return nullptr;
}

/// The manifest's parameters of a method of `class_name`, or of its constructor for `new`.
std::span<const model::Param> manifest_method_params(const model::Manifest& manifest,
                                                     std::string_view class_name,
                                                     std::string_view method_name) {
  const model::ExportedClass* exported = manifest_class(manifest, class_name);
  if (exported == nullptr) return {};
  if (method_name == "new") return exported->constructor;
  for (const model::ExportedFn& method : exported->methods) {
    if (method.name == method_name) return method.params;
  }
  return {};
}

/// An integer default: optional sign and digits that fit 64 bits.
std::optional<int64_t> integer_default(std::string_view expr) {
  std::string_view digits = expr;
  // std::from_chars accepts a leading minus but no plus, so the plus is removed by hand.
  if (digits.starts_with("+")) digits.remove_prefix(1);
  std::string_view unsigned_part = digits.starts_with("-") ? digits.substr(1) : digits;
  // Refuses an empty text, a lone sign and anything that is not plain digits, such as `1.0` or
  // `1_000`.
  if (unsigned_part.empty() ||
      unsigned_part.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int64_t value = 0;
  // Digits beyond the range make from_chars report an error: 9223372036854775807 is accepted and
  // 9223372036854775808 gives no value.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// pyo3_signature_text asks this because Rust does not take a bare `5` as an f64; a default for
// such a type needs the `_f64` suffix.
bool is_float_type(std::string_view type_text) {
  std::string compact = strip_whitespace(type_text);
  return compact == "f64" || compact == "Option<f64>";
}

// The names serve as the argument list of the port call. They stay valid after the conversions
// because each conversion rebinds its value under the same name.
std::string param_names(std::span<const PlainParam> params) {
  std::string out;
  for (const PlainParam& param : params) {
    if (!out.empty()) out += ", ";
    out += param.name;
  }
  return out;
}

/// "name: type" of each parameter as a Python-facing function takes it.
std::string inner_params(std::span<const PlainParam> params) {
  // JSON-kind parameters are declared here as Python objects, not with the port's type;
  // pyo3_arg_conversion turns them into that type in the body.
  std::string out;
  for (const PlainParam& param : params) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{}: {}", param.name, pyo3_param_type(param.ty));
  }
  return out;
}

/// `text` as a Rust string literal.
std::string quoted_rust_text(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

/// Whether `param` is optional in the original with a default that has no Rust form while its
/// Rust type cannot hold `None`: the wrapper then takes it as an `Option` and refuses a call that
/// leaves it out, rather than making up a value.
bool default_has_no_rust_form(const PlainParam& param, const model::Param* declared) {
  // A parameter that is undeclared or required has no default to lose.
  if (declared == nullptr || !declared->optional) return false;
  // These types can carry an absent value themselves, so `=None` in the signature is enough for
  // them.
  if (crosses_as_json(param.ty) || is_option_text(strip_whitespace(param.ty))) return false;
  return !declared->default_value || !surface::pyo3_value_expr(*declared->default_value);
}

/// The arguments a Python-facing wrapper passes on: the parameters' names, those whose default
/// has no Rust form unwrapped with a TypeError when left out.
std::string wrapper_args(std::span<const PlainParam> params,
                         std::span<const model::Param> manifest_params) {
  // Relies on the same test as pyo3_param_decls: a parameter declared there as an `Option` for
  // want of a Rust default is unwrapped here, and the two have to agree for the wrapper to
  // compile.
  std::string out;
  for (const PlainParam& param : params) {
    if (!out.empty()) out += ", ";
    const model::Param* declared = manifest_param(manifest_params, param.name);
    if (!default_has_no_rust_form(param, declared)) {
      out += param.name;
      continue;
    }
    const std::string_view shown = without_raw_prefix(param.name);
    // The `?` leaves the wrapper before the inner function runs. An explicit None gets the same
    // TypeError as a missing argument, since both arrive as `None`.
    out += fmt::format(
        "{}.ok_or_else(|| pyo3::exceptions::PyTypeError::new_err({}))?", param.name,
        quoted_rust_text(fmt::format(
            "`{}` must be given: its default `{}` in the original has no Rust value", shown,
            declared->default_value ? trim(*declared->default_value) : std::string_view("?"))));
  }
  return out;
}

/// The declarations of a Python-facing function's parameters, with the attribute that reads
/// each where one is needed.
std::string pyo3_param_decls(std::span<const PlainParam> params,
                             std::span<const model::Param> manifest_params, Language language) {
  std::string out;
  for (const PlainParam& param : params) {
    std::string type = pyo3_param_type(param.ty);
    std::string attribute;
    const model::Param* declared = manifest_param(manifest_params, param.name);
    // For an `i64` parameter whose default has no Rust form this writes `Option<i64>`, to go with
    // the `=None` that pyo3_signature_text gives it.
    if (default_has_no_rust_form(param, declared)) {
      if (!out.empty()) out += ", ";
      out += fmt::format("{}: Option<{}>", param.name, type);
      continue;
    }
    // The signature writes `=None` for a JSON-kind parameter whatever its real default is. When
    // that default is not None, an explicit None and a missing argument differ, so the given value
    // goes through a reader of its own; a default of None needs no such care.
    bool given_default = declared != nullptr && declared->optional && declared->default_value &&
                         trim(*declared->default_value) != "None";
    if (language == Language::Python && crosses_as_json(param.ty) && is_option_text(param.ty) &&
        given_default) {
      attribute = "#[pyo3(from_py_with = crate::pyconv::given)] ";
    } else if (std::optional<std::string_view> word = param_arity_word(type)) {
      // Names a reader such as `one_title` for a parameter `title`. py_str_module writes the
      // function, so the spelling here has to match the one there.
      attribute = fmt::format("#[pyo3(from_py_with = crate::py_str::{}_{})] ", *word,
                              without_raw_prefix(param.name));
    }
    if (!out.empty()) out += ", ";
    out += fmt::format("{}{}: {}", attribute, param.name, type);
  }
  return out;
}

/// The body of an inner function: the conversions, the call of `callee` and its result.
std::string pyo3_inner_body(const model::PortFn& function, std::span<const PlainParam> params,
                            std::string_view callee, bool constructor) {
  // Conversions come first and shadow the parameters, so the call below can use the plain names. A
  // fallible call ends in `?`, which hands the port's error on as the inner function's own.
  std::string body;
  for (const PlainParam& param : params)
    body += pyo3_arg_conversion(param.name, param.ty, false);
  std::string call =
      fmt::format("{}({}){}", callee, param_names(params), function.fallible ? "?" : "");
  // A constructor's result is bound and returned as the port object, whatever the scan says of its
  // return type. For a function returning `()` there is nothing to bind, so the body ends in
  // `Ok(())`.
  if (constructor || function.returns != "()") {
    body += fmt::format("    let out = {};\n", call);
    body += fmt::format("    {}\n", !constructor && needs_json_value(function.returns)
                                        ? "serde_json::to_value(&out).map_err(|e| e.to_string())"
                                        : "Ok(out)");
  } else {
    body += fmt::format("    {};\n    Ok(())\n", call);
  }
  return body;
}

/// The result type of an inner function and of its Python-facing wrapper.
std::string inner_return_type(std::string_view returns) {
  // Must follow the same rule as the end of pyo3_inner_body: `serde_json::Value` exactly where
  // that body finishes with to_value.
  return needs_json_value(returns) ? "serde_json::Value" : std::string(returns);
}

std::string wrapper_return_type(std::string_view returns) {
  return crosses_as_json(returns) ? "Py<PyAny>" : std::string(returns);
}

/// `base`, or `base` followed by the first number from 2 on, that names none of `params`.
std::string free_name(std::string_view base, std::span<const PlainParam> params) {
  // With parameters `py` and `py2`, the base `py` gives `py3`. The search ends because the
  // parameters are finite in number.
  std::string name(base);
  for (int k = 2; std::any_of(params.begin(), params.end(),
                              [&](const PlainParam& p) { return p.name == name; });
       ++k)
    name = fmt::format("{}{}", base, k);
  return name;
}

/// `name`, or `crate::name` where one of `params` is named so and would hide the function.
std::string by_path_if_hidden(std::string_view name, std::span<const PlainParam> params) {
  // In Rust a parameter shadows a function of the same name, while a `crate::` path cannot be
  // shadowed. A parameter called `error` therefore turns the helper into `crate::error`.
  return free_name(name, params) == name ? std::string(name) : fmt::format("crate::{}", name);
}

/// What follows the inner call of a Python-facing wrapper with `params`, `py` naming its
/// interpreter token.
std::string wrapper_suffix(std::string_view returns, std::span<const PlainParam> params,
                           std::string_view py) {
  // The String error becomes a Python exception first, so that the conversion chained after it can
  // fail with the same error type. The JSON form uses the interpreter token, so the wrapper must
  // declare it under the name given as `py`.
  const std::string error = by_path_if_hidden("error", params);
  return crosses_as_json(returns)
             ? fmt::format(".map_err({}).and_then(|v| crate::pyconv::ToPy::into_py(v, {}))", error,
                           py)
             : fmt::format(".map_err({})", error);
}

// Writes the pair for a function without `&mut` parameters. For a fallible `f(a: i64) -> i64`,
// `f_inner` holds `let out = port::f(a)?;` and `Ok(out)`, and the wrapper's body is
// `f_inner(a).map_err(error)`.
std::string plain_form(const model::Manifest& manifest, const model::PortFn& function) {
  std::vector<PlainParam> params = params_without_stdout(function.params);
  std::string inner = fmt::format("{}_inner", without_raw_prefix(function.rust_name));
  std::span<const model::Param> declared = manifest_fn_params(manifest, function.name);
  std::string out = fmt::format(
      "\nfn {}({}) -> Result<{}, String> {{\n{}}}\n\n", inner, inner_params(params),
      inner_return_type(function.returns),
      pyo3_inner_body(function, params, fmt::format("port::{}", function.rust_name), false));
  out += fmt::format("/// `{}`.\n#[pyfunction]\n#[pyo3(name = \"{}\", signature = ({}))]\n",
                     function.name, function.name, pyo3_signature_text(params, declared));
  // Only a JSON-kind result needs the interpreter token, so other wrappers do not declare one.
  bool json_result = crosses_as_json(function.returns);
  // The token and the helpers take names no parameter has: the parameters are Python's keywords.
  const std::string py = free_name("py", params);
  out += fmt::format("fn {}({}{}) -> PyResult<{}> {{\n", function.rust_name,
                     json_result ? py + ": Python<'_>, " : "",
                     pyo3_param_decls(params, declared, manifest.language),
                     wrapper_return_type(function.returns));
  out += fmt::format("    {}({}){}\n}}\n", by_path_if_hidden(inner, params),
                     wrapper_args(params, declared), wrapper_suffix(function.returns, params, py));
  return out;
}

// The braces are doubled because the text passes through fmt; the single pair receives the printed
// text. A failure is returned as the last item of the tuple and not raised, so that changes and
// output made before it still reach Python.
constexpr std::string_view kEffectsTail =
    "    let exception: Py<PyAny> = match failure {{\n"
    "        Some(message) => error(message).into_value(py).into_any(),\n"
    "        None => py.None(),\n"
    "    }};\n"
    "    let result = (ret, after, {}, exception)\n"
    "        .into_pyobject(py)\n"
    "        .map_err(|e| e.to_string())?;\n"
    "    Ok(result.into_any().unbind())\n";

// Writes the pair for a function that changes arguments or prints. The inner function returns one
// tuple of result, changed values, printed text and exception, which the package's `_effects`
// receives. An Err from the port is part of that tuple; only a failed conversion makes the inner
// function itself fail.
std::string effects_form(const model::Manifest& manifest, const model::PortFn& function) {
  std::vector<PlainParam> params = params_without_stdout(function.params);
  // The filtered list is shorter only when a stdout sink was taken out.
  bool has_sink = params.size() != function.params.size();
  std::string inner = fmt::format("{}_inner", without_raw_prefix(function.rust_name));
  std::span<const model::Param> declared = manifest_fn_params(manifest, function.name);

  // The inner function takes its arguments by position: a parameter named like one of its own
  // values or helpers is renamed there. The stdout sink is its own buffer and keeps its name.
  std::set<std::string> taken = {"py",     "ret",   "failure", "after", "exception",
                                 "result", "error", "e",       "out",   "message"};
  // Only the copy is renamed. The wrapper keeps the original names, which are Python's keywords,
  // and passes its arguments by position.
  model::PortFn renamed = function;
  for (model::PortParam& param : renamed.params) {
    if (is_stdout_sink(param)) continue;
    const std::string base = param.name;
    // Each chosen name is also marked as taken. For parameters `ret` and `ret_2`, the first
    // becomes `ret_2` and the second, finding that name used, becomes `ret_2_2`.
    for (int k = 2; taken.contains(param.name); ++k)
      param.name = fmt::format("{}_{}", base, k);
    taken.insert(param.name);
  }
  const std::vector<PlainParam> inner_plain = params_without_stdout(renamed.params);

  std::string body;
  for (const PlainParam& param : inner_plain) {
    body += pyo3_arg_conversion(param.name, param.ty, param.by_mut);
  }
  if (has_sink) body += "    let mut stdout = String::new();\n";
  std::string args;
  // Walks the full list, sink included, because the port expects its arguments in the declared
  // order, for example `x, &mut items, &mut stdout`.
  for (const model::PortParam& param : renamed.params) {
    if (!args.empty()) args += ", ";
    args += is_mut_ref(param.ty) || is_stdout_sink(param) ? fmt::format("&mut {}", param.name)
                                                          : param.name;
  }
  std::string call = fmt::format("port::{}({})", function.rust_name, args);
  // Wrapping an infallible call in Ok lets one `match` serve both cases; the written error type is
  // needed because nothing else would fix it.
  if (!function.fallible) call = fmt::format("Ok::<_, String>({})", call);
  bool unit = function.returns == "()";
  body += fmt::format(
      "    let (ret, failure): (Py<PyAny>, Option<String>) = match {} {{\n"
      "        Ok({}) => ({}, None),\n"
      "        Err(e) => (py.None(), Some(e)),\n"
      "    }};\n",
      call, unit ? "_" : "out",
      unit ? std::string("py.None()")
           : fmt::format("{}?", pyo3_return_conversion(function.returns, "out")));
  // Changed values are converted after the call, in parameter order. changed_param_pairs lists the
  // same parameters in the same order, which lets Python pair values with arguments. The sink is
  // absent here because its text has its own place in the tuple.
  std::string after;
  for (const PlainParam& param : inner_plain) {
    if (!param.by_mut) continue;
    if (!after.empty()) after += ", ";
    after += fmt::format("{}?", pyo3_return_conversion(param.ty, param.name));
  }
  body += fmt::format("    let after: Vec<Py<PyAny>> = vec![{}];\n", after);
  body += fmt::format(fmt::runtime(kEffectsTail), has_sink ? "&stdout" : "\"\"");

  // The wrapper's parameters are Python's keywords: its token moves aside, its helpers go by path.
  const std::string py = free_name("py", params);
  // The inner function always calls its token `py`, as the conversion text expects. The wrapper's
  // token may be `py2` when a parameter is named `py`, and is passed on first.
  return fmt::format(
      "\nfn {}(py: Python<'_>, {}) -> Result<Py<PyAny>, String> {{\n{}}}\n\n"
      "/// `{}`.\n#[pyfunction]\n#[pyo3(name = \"{}\", signature = ({}))]\n"
      "fn {}({}: Python<'_>, {}) -> PyResult<Py<PyAny>> {{\n    {}({}, {}).map_err({})\n}}\n",
      inner, inner_params(inner_plain), body, function.name, function.name,
      pyo3_signature_text(params, declared), function.rust_name, py,
      pyo3_param_decls(params, declared, manifest.language), by_path_if_hidden(inner, params), py,
      wrapper_args(params, declared), by_path_if_hidden("error", params));
}

// Writes the inner functions of the constructor and methods as free functions, then the class that
// holds the port object, then its `#[pymethods]` block. The block calls the free functions by the
// names built from `ident`, so both places must form them alike.
std::string class_wrapper(const model::Manifest& manifest, const model::PortClass& ported) {
  std::string ident = escape_rust_path(ported.rust_name);
  const model::PortFn& constructor = ported.constructor;
  std::vector<PlainParam> ctor_params = params_without_stdout(constructor.params);
  std::string out =
      fmt::format("\nfn {}_new_inner({}) -> Result<port::{}, String> {{\n{}}}\n", ident,
                  inner_params(ctor_params), ported.rust_name,
                  pyo3_inner_body(constructor, ctor_params,
                                  fmt::format("port::{}::new", ported.rust_name), true));
  for (const model::PortMethod& method : ported.methods) {
    const model::PortFn& function = method.function;
    std::vector<PlainParam> params = params_without_stdout(function.params);
    // The port object takes a name no parameter has.
    const std::string object = free_name("inner", params);
    // The port object is borrowed the way the port method takes its receiver, and the wrapper
    // below passes `&mut self.inner` or `&self.inner` to match.
    std::string receiver =
        fmt::format("{}: &{}port::{}", object, method.mut_self ? "mut " : "", ported.rust_name);
    std::string listed = inner_params(params);
    out += fmt::format(
        "\nfn {}_{}_inner({}) -> Result<{}, String> {{\n{}}}\n", ident,
        without_raw_prefix(function.rust_name),
        listed.empty() ? receiver : receiver + ", " + listed, inner_return_type(function.returns),
        pyo3_inner_body(function, params, fmt::format("{}.{}", object, function.rust_name), false));
  }

  out += fmt::format(
      "\n/// Class `{}`.\n#[pyclass(name = \"{}\")]\npub struct {} {{\n    inner: "
      "port::{},\n}}\n\n",
      ported.name, ported.name, ported.rust_name, ported.rust_name);
  out += fmt::format("#[pymethods]\nimpl {} {{\n", ported.rust_name);
  const model::ExportedClass* exported = manifest_class(manifest, ported.name);
  // Without a manifest entry the constructor's parameters have no declarations and are listed in
  // the signature by bare name, as required ones.
  std::span<const model::Param> ctor_declared =
      exported != nullptr ? std::span<const model::Param>(exported->constructor)
                          : std::span<const model::Param>();
  out += fmt::format(
      "    #[new]\n    #[pyo3(signature = ({}))]\n    fn new({}) -> PyResult<Self> {{\n"
      "        {}({}).map(|inner| Self {{ inner }}).map_err({})\n    }}\n",
      pyo3_signature_text(ctor_params, ctor_declared),
      pyo3_param_decls(ctor_params, ctor_declared, manifest.language),
      by_path_if_hidden(fmt::format("{}_new_inner", ident), ctor_params),
      wrapper_args(ctor_params, ctor_declared), by_path_if_hidden("error", ctor_params));
  // A second pass over the methods is needed because these wrappers stand inside the impl block,
  // while the inner functions had to be finished before it opened.
  for (const model::PortMethod& method : ported.methods) {
    const model::PortFn& function = method.function;
    std::vector<PlainParam> params = params_without_stdout(function.params);
    std::span<const model::Param> declared =
        manifest_method_params(manifest, ported.name, function.name);
    std::string receiver = method.mut_self ? "&mut self" : "&self";
    const std::string py = free_name("py", params);
    if (crosses_as_json(function.returns)) receiver += fmt::format(", {}: Python<'_>", py);
    std::string decls = pyo3_param_decls(params, declared, manifest.language);
    std::string args = method.mut_self ? "&mut self.inner" : "&self.inner";
    if (!params.empty()) args += ", " + wrapper_args(params, declared);
    out += fmt::format(
        "\n    #[pyo3(name = \"{}\", signature = ({}))]\n    fn {}({}) -> PyResult<{}> {{\n"
        "        {}({}){}\n    }}\n",
        function.name, pyo3_signature_text(params, declared), function.rust_name,
        decls.empty() ? receiver : receiver + ", " + decls, wrapper_return_type(function.returns),
        by_path_if_hidden(fmt::format("{}_{}_inner", ident, without_raw_prefix(function.rust_name)),
                          params),
        args, wrapper_suffix(function.returns, params, py));
  }
  out += "}\n";
  return out;
}

/// The module `py_str`: a reader per (word, parameter name) of the scan's string parameters.
std::string py_str_module(const model::PortScan& scan) {
  // Two functions that both take a string `text` need a single reader, since defining it twice
  // would not compile. The set removes the repeat and also fixes the order of the output.
  std::set<std::pair<std::string, std::string>> pairs;
  for (auto& pair : port_string_params(scan))
    pairs.insert(std::move(pair));
  if (pairs.empty()) return {};
  // The template leaves the module open: the readers are added inside it and the brace after the
  // loop closes it.
  std::string out(template_text(Template::kLanguagesPythonGluePyStrRs));
  for (const auto& [word, name] : pairs) {
    std::string_view type = word == "one"        ? "String"
                            : word == "optional" ? "Option<String>"
                                                 : "Vec<String>";
    // The reader for (`one`, `text`) is `one_text`, which calls `one(obj, "text")` and so gives
    // the shared function the parameter's name.
    out += fmt::format(
        "\n    pub fn {}_{}(obj: &Bound<'_, PyAny>) -> PyResult<{}> {{\n        {}(obj, {})\n    "
        "}}\n",
        word, name, type, word, debug_quote(name));
  }
  out += "}\n";
  return out;
}

std::string error_block(const model::Manifest& manifest) {
  std::string list = "[";
  for (const std::string& package : original_packages(manifest)) {
    // A list holding only its opening bracket has no entry yet, so the first package gets no
    // comma.
    if (list.size() > 1) list += ", ";
    list += debug_quote(package);
  }
  list += "]";
  return fill_template(Template::kLanguagesPythonGlueErrorBlockRs, {{"original_packages", list}});
}

/// (position, name) pairs of the changed parameters, as the package's `_effects` reads them.
std::string changed_param_pairs(std::span<const PlainParam> params) {
  // For `a` and a changed `items` this gives `(1, 'items'), `. The trailing comma matters: the
  // caller adds the outer parentheses, and without it a single pair would not be a tuple of pairs.
  // With no changed parameter the result is Python's empty tuple.
  std::string out;
  for (size_t position = 0; position < params.size(); ++position) {
    if (!params[position].by_mut) continue;
    out += fmt::format("({}, '{}'), ", position, without_raw_prefix(params[position].name));
  }
  return out;
}

/// The unit as it may stand inside a triple-quoted Python docstring.
std::string docstring_text(std::string_view text) {
  // Escaping every double quote means three in a row cannot end the docstring, and a doubled
  // backslash keeps a trailing one from escaping what follows.
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::vector<std::string> pyo3_lib_module_names() {
  return {"js", "port", "pyconv", "pynum", "utf16", "wire"};
}

// Splits the type into words and accepts it only if each is known. `HashMap<String,Vec<f64>>`
// passes, while `Vec<Point>` fails at `Point` and then travels as a `serde_json::Value`.
bool pyconv_handles_type(std::string_view type_text) {
  static const std::set<std::string, std::less<>> kKnownWords = {
      "Vec",   "std",   "f64",    "i64",    "Num",     "bool",    "path",       "Value",
      "crate", "pynum", "String", "Option", "HashMap", "PathBuf", "serde_json", "collections"};
  std::string compact = strip_whitespace(type_text);
  // `u8` is not a known word, so `Vec<u8>` as a whole is replaced by a known one before the split;
  // `Option<Vec<u8>>` passes this way. The search may resume at the same position because the
  // replacement contains no match.
  for (size_t at = compact.find("Vec<u8>"); at != std::string::npos;
       at = compact.find("Vec<u8>", at)) {
    compact.replace(at, 7, "String");
  }
  size_t word_start = std::string::npos;
  auto word_ends = [&](size_t end) {
    // No open word means two separators in a row, such as `>>`, and there is nothing to check.
    if (word_start == std::string::npos) return true;
    bool known =
        kKnownWords.contains(std::string_view(compact).substr(word_start, end - word_start));
    word_start = std::string::npos;
    return known;
  };
  for (Utf8Char c : Utf8Chars(compact)) {
    if (c.code_point == '_' || is_alphanumeric(c.code_point)) {
      if (word_start == std::string::npos) word_start = c.offset;
    } else if (!word_ends(c.offset)) {
      return false;
    }
  }
  // A word that reaches the end of the text has no separator after it, so it is checked here; for
  // a plain `f64` this is the only check.
  return word_ends(compact.size());
}

std::string pyo3_param_type(std::string_view type_text) {
  if (!crosses_as_json(type_text)) return std::string(type_text);
  // The `Option` stays outside the Python object, so None arrives as Rust's `None` and the
  // conversion can leave it alone.
  return is_option_text(type_text) ? "Option<Bound<'_, PyAny>>" : "Bound<'_, PyAny>";
}

std::string pyo3_arg_conversion(std::string_view name, std::string_view type_text, bool by_mut) {
  if (!crosses_as_json(type_text)) {
    // The value already has the port's type. It needs a new binding only when the port takes it by
    // `&mut`, because a parameter is not mutable by itself.
    return by_mut ? fmt::format("    let mut {} = {};\n", name, name) : std::string();
  }
  bool direct = pyconv_handles_type(type_text);
  std::string suffix;
  // The error is given the argument's name when the value goes through `pyconv::arg` or its type
  // mentions String; other direct conversions pass their error on as it is.
  if (!direct || type_text.find("String") != std::string_view::npos) {
    suffix = fmt::format(".map_err(|e| crate::pyconv::argument({}, e))",
                         debug_quote(without_raw_prefix(name)));
  }
  std::string_view mut_word = by_mut ? "mut " : "";
  if (is_option_text(type_text)) {
    // In a direct conversion the port's type is written on the binding, which tells FromPy what to
    // produce.
    if (direct) {
      return fmt::format(
          "    let {}{}: {} = match &{} {{\n        None => None,\n"
          "        Some(v) => Some(crate::pyconv::FromPy::from_py(v){}?),\n    }};\n",
          mut_word, name, type_text, name, suffix);
    }
    return fmt::format(
        "    let {}{} = match &{} {{\n        None => None,\n"
        "        Some(v) => Some(crate::pyconv::arg(v){}?),\n    }};\n",
        mut_word, name, name, suffix);
  }
  if (direct) {
    return fmt::format("    let {}{}: {} = crate::pyconv::FromPy::from_py(&{}){}?;\n", mut_word,
                       name, type_text, name, suffix);
  }
  return fmt::format("    let {}{} = crate::pyconv::arg(&{}){}?;\n", mut_word, name, name, suffix);
}

// Gives a Rust expression that yields a Result with a String error, so callers add the `?`. It
// names the token `py` literally and fits only where that name is the interpreter token.
std::string pyo3_return_conversion(std::string_view type_text, std::string_view value_expr) {
  if (!needs_json_value(type_text)) {
    return fmt::format("crate::pyconv::ToPy::into_py({}, py).map_err(|e| e.to_string())",
                       value_expr);
  }
  return fmt::format(
      "serde_json::to_value(&{}).map_err(|e| e.to_string()).and_then(|v| "
      "crate::pyconv::into_py(py, v).map_err(|e| e.to_string()))",
      value_expr);
}

// Builds the text inside `signature = (...)`. A required `a`, then a keyword-only `x: f64` with
// default `1`, give `a, *, x=1_f64`, provided the default's expression is also `1`.
std::string pyo3_signature_text(std::span<const PlainParam> params,
                                std::span<const model::Param> manifest_params) {
  std::vector<std::string> entries;
  bool star = false;
  for (const PlainParam& param : params) {
    const model::Param* declared = manifest_param(manifest_params, param.name);
    if (declared == nullptr) {
      entries.push_back(param.name);
      continue;
    }
    // The star goes in once, before the first keyword-only parameter; those after it are covered
    // by the same star.
    if (declared->keyword_only && !star) {
      entries.emplace_back("*");
      star = true;
    }
    if (!declared->optional) {
      entries.push_back(param.name);
      continue;
    }
    std::optional<std::string> expr;
    if (declared->default_value) expr = surface::pyo3_value_expr(*declared->default_value);
    // A Python object has no Rust literal: the port sees an argument left out as `None`.
    if (!expr || crosses_as_json(param.ty)) {
      entries.push_back(fmt::format("{}=None", param.name));
    } else if (std::optional<int64_t> integer = integer_default(*expr);
               integer && is_float_type(param.ty)) {
      entries.push_back(fmt::format("{}={}_f64", param.name, *integer));
    } else {
      entries.push_back(fmt::format("{}={}", param.name, *expr));
    }
  }
  return join(entries, ", ");
}

// Finds the top-level package or module name behind each exported file. The set drops repeats and
// returns the names sorted.
std::vector<std::string> original_packages(const model::Manifest& manifest) {
  std::set<std::string> names;
  auto add = [&](std::string_view file) {
    std::filesystem::path path = manifest.root / std::filesystem::path(file);
    std::string candidate = path.stem().string();
    std::filesystem::path folder = path.parent_path();
    std::error_code ec;
    // Climbs while the folder is a package. For `pkg/sub/mod.py` with an `__init__.py` in both
    // folders but not above them, the candidate goes from `mod` to `sub` to `pkg`. With the error
    // code passed in, a folder that cannot be examined ends the climb and does not throw.
    while (!folder.empty() && std::filesystem::exists(folder / "__init__.py", ec)) {
      candidate = folder.filename().string();
      std::filesystem::path parent = folder.parent_path();
      // The root of a file system is its own parent; without this stop the loop would not end
      // there.
      if (parent == folder) break;
      folder = std::move(parent);
    }
    // The stem `__init__` is left when the climb took no step, and it names no package.
    if (candidate != "__init__" && !candidate.empty()) names.insert(candidate);
  };
  for (const model::ExportedFn& exported : manifest.exports)
    add(exported.file);
  for (const model::ExportedClass& exported : manifest.classes)
    add(exported.file);
  return {names.begin(), names.end()};
}

// Puts the library together: header, modules, error block, string readers, functions, classes,
// batches and finally the function that registers them. What is registered at the end has to match
// what was written above it.
std::string pyo3_front_door_lib(const model::Manifest& manifest, const model::PortScan& scan,
                                model::CrateModules modules) {
  std::string out = fmt::format(
      "//! Python bindings for `{}`: generated from the signatures in `port.rs` by zelvane.\n"
      "//! Regenerate with `zelvane refresh` after changing them.\n\n"
      "#![allow(clippy::too_many_arguments)]\n"
      "// Without the module (a front door links the crate as a plain library) nothing calls "
      "these.\n"
      "#![cfg_attr(not(feature = \"python-module\"), allow(dead_code, unused_imports))]\n\n"
      "use pyo3::prelude::*;\n\n",
      one_line(manifest.unit));
  if (modules.js) out += "pub mod js;\n";
  out += "pub mod port;\n";
  // The conversion modules are declared only for a port that needs JSON.
  if (port_needs_json(scan)) {
    out += "pub mod pyconv;\npub mod pynum;\n\n#[allow(unused_imports)]\nuse pynum::Num;\n";
  }
  if (modules.utf16) out += "pub mod utf16;\n";
  out += error_block(manifest);
  out += py_str_module(scan);
  for (const model::PortFn& function : scan.functions) {
    out +=
        has_effects(function) ? effects_form(manifest, function) : plain_form(manifest, function);
  }
  for (const model::PortClass& ported : scan.classes)
    out += class_wrapper(manifest, ported);
  std::vector<std::string> batch_classes;
  if (!manifest.batches.empty()) {
    auto glue = pyo3_batch_glue(manifest, scan);
    if (auto* made = std::get_if<PyBatchGlue>(&glue)) {
      out += made->text;
      batch_classes = std::move(made->classes);
    } else {
      // A refused batch turns into a Rust compile error that carries the message, so the crate's
      // build reports it. No batch class is registered then.
      out += fmt::format("\ncompile_error!({});\n", debug_quote(std::get<std::string>(glue)));
    }
  }

  // These two lines are present for any port, so the module body is never empty: one stores the
  // module in `NATIVE`, the other registers `unpickled_error`.
  std::vector<std::string> lines = {
      "    let _ = crate::NATIVE.set(m.py(), m.clone().unbind());",
      "    m.add_function(wrap_pyfunction!(crate::unpickled_error, m)?)?;"};
  for (const model::PortFn& function : scan.functions) {
    lines.push_back(
        fmt::format("    m.add_function(wrap_pyfunction!(crate::{}, m)?)?;", function.rust_name));
  }
  for (const model::PortClass& ported : scan.classes) {
    lines.push_back(fmt::format("    m.add_class::<crate::{}>()?;", ported.rust_name));
  }
  for (const std::string& name : batch_classes)
    lines.push_back(fmt::format("    m.add_class::<crate::{}>()?;", name));
  // The module exists only under the `python-module` feature. Its name `_native` is the one the
  // package's init text imports.
  out += fmt::format(
      "\n#[cfg(feature = \"python-module\")]\n#[pymodule]\n#[pyo3(name = \"_native\")]\n"
      "fn native_module(m: &Bound<'_, PyModule>) -> PyResult<()> {{\n{}\n    Ok(())\n}}\n",
      join(lines, "\n"));
  return out;
}

std::string python_front_door_init(const model::Manifest& manifest, const model::PortScan& scan) {
  std::string out = fmt::format(
      "\"\"\"Rust port of `{}`, generated by zelvane. Import this package where the code\n"
      "imported the original module.\"\"\"\n\nfrom . import _native\n{}\n",
      docstring_text(manifest.unit), template_text(Template::kLanguagesPythonGlueInitHelpersPy));
  std::vector<std::string> names;
  for (const model::PortFn& function : scan.functions) {
    // The native function returns its tuple of effects here, so Python must not see it directly:
    // `_effects` wraps it along with the positions of the changed parameters. Positions are
    // counted without the stdout sink, which Python does not pass.
    if (has_effects(function)) {
      out += fmt::format("{} = _effects(_native.{}, ({}))\n", function.name, function.name,
                         changed_param_pairs(params_without_stdout(function.params)));
    } else {
      out += fmt::format("{} = _native.{}\n", function.name, function.name);
    }
    names.push_back(function.name);
  }
  for (const model::PortClass& ported : scan.classes) {
    out += fmt::format("{} = _native.{}\n", ported.name, ported.name);
    names.push_back(ported.name);
  }
  for (const model::Batch& batch : manifest.batches) {
    // The class name is formed here from the manifest and not taken from the batch glue, so both
    // must agree: `score` gives `ScoreBatch`.
    std::string name = pascal_case(batch.function) + "Batch";
    out += fmt::format("{} = _native.{}\n", name, name);
    names.push_back(std::move(name));
  }
  std::string listed;
  for (const std::string& name : names) {
    if (!listed.empty()) listed += ", ";
    listed += fmt::format("'{}'", name);
  }
  out += fmt::format("\n__all__ = [{}]\n", listed);
  return out;
}

}  // namespace zelvane::codegen
