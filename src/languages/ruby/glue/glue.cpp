/*
 * Writes the Rust source of a magnus extension as text, with one glue function per port function.
 * A function without a `&mut` parameter goes through simple_form and returns its value directly;
 * one with such a parameter goes through effect_form and returns an array of result, changed
 * arguments, printed text and failure. Both rename parameters through with_glue_names first, then
 * let param_decl choose how an argument is declared and converted. ruby_rust_glue joins the fixed
 * helper text, these functions and an init function that registers them under the module name from
 * ruby_names.
 */
#include "languages/ruby/glue/glue.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/embedded.h"
#include "base/names.h"
#include "base/text.h"
#include "codegen/common/naming.h"
#include "codegen/common/port_scan.h"

namespace zelvane::codegen {
namespace {

constexpr std::string_view kStdoutSink = "&mut String";

// Name and type must both match: a `&mut String` with another name is an ordinary changed argument
// that the Ruby caller passes.
bool is_sink(const model::PortParam& param) {
  return param.name == "stdout" && trim(param.ty) == kStdoutSink;
}

bool is_mutable(std::string_view ty) {
  return trim_start(ty).starts_with("&mut ");
}

// A substring test, so `Vec<serde_json::Value>` takes the rbconv path just as `serde_json::Value`
// does.
bool is_dynamic(std::string_view ty) {
  return ty.find("Value") != std::string_view::npos;
}

std::string glue_name(const model::PortFn& function) {
  std::string_view ident = function.rust_name;
  // `rb_r#type` would not be one Rust identifier, so the raw prefix goes first: `r#type` gives
  // `rb_type`.
  if (ident.starts_with("r#")) ident.remove_prefix(2);
  return "rb_" + std::string(ident);
}

/// The Ruby value of the Rust expression `expr` of type `ty`.
std::string to_ruby_value(std::string_view ty, std::string_view expr) {
  const std::string_view trimmed = trim(ty);
  if (trimmed == "()") return "ruby.qnil().as_value()";
  // The dynamic form only borrows `expr`, while the typed form below consumes it; effect_form
  // relies on this when it decides what to clone.
  if (is_dynamic(trimmed)) return fmt::format("rbconv::to_rb(ruby, &{})?", expr);
  return fmt::format("magnus::IntoValue::into_value_with({}, ruby)", expr);
}

// A `String` parameter, or an optional one: it takes UTF-8 text only, so a Ruby string in
// another encoding raises rather than cross transcoded.
std::optional<std::string_view> text_converter(std::string_view ty) {
  const std::string bare = strip_whitespace(ty);
  if (bare == "String") return "text_arg";
  if (bare == "Option<String>") return "optional_text_arg";
  return std::nullopt;
}

// A type that holds `String`s inside containers (`Vec<String>`, `HashMap<String, i64>`,
// `Option<Vec<String>>`): its strings take UTF-8 text only, as a `String` parameter's does.
bool holds_nested_text(std::string_view ty) {
  const std::string bare = strip_whitespace(ty);
  // Dynamic types go through rbconv::arg and direct text has its own converter, so neither counts
  // as nested, and nor does a type still written as a reference.
  if (is_dynamic(bare) || text_converter(bare) || bare.starts_with("&")) return false;
  const auto is_word = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  };
  // Looks for `String` as a whole word. In `HashMap<String,i64>` the neighbours `<` and `,` pass;
  // `Vec<MyString>` fails on the `y` before it and `Vec<StringSet>` on the `S` after it. A `:` in
  // front rejects a path-qualified name, and a rejected match moves the search on.
  for (std::size_t at = bare.find("String"); at != std::string::npos;
       at = bare.find("String", at + 1)) {
    const std::size_t end = at + std::string_view("String").size();
    if ((at == 0 || (!is_word(bare[at - 1]) && bare[at - 1] != ':')) &&
        (end == bare.size() || !is_word(bare[end])))
      return true;
  }
  return false;
}

// The converted value is bound under the parameter's own name, hiding the raw `magnus::Value`, so
// the port call can use one name whichever conversion ran.
std::string dynamic_arg_line(std::string_view name, std::string_view ty, bool mut) {
  return fmt::format("    let {}{}: {} = rbconv::arg({}).map_err(|m| error(ruby, m))?;\n",
                     mut ? "mut " : "", name, ty, name);
}

}  // namespace

bool ruby_takes_text_directly(std::string_view ty) {
  return text_converter(ty).has_value();
}

bool ruby_takes_text_only(std::string_view ty) {
  return text_converter(ty).has_value() || holds_nested_text(ty);
}

namespace {

// The glue's declaration of parameter `name` of type `ty`, and the line that converts it;
// `shown` is the parameter's name in the port, which an error names.
std::pair<std::string, std::string> param_decl(std::string_view name, std::string_view shown,
                                               std::string_view ty, bool mut) {
  // The dynamic test comes first, so `HashMap<String, serde_json::Value>` is converted by
  // rbconv::arg and not by the nested text helper.
  if (is_dynamic(ty))
    return {fmt::format("{}: magnus::Value", name), dynamic_arg_line(name, ty, mut)};
  if (std::optional<std::string_view> converter = text_converter(ty)) {
    return {fmt::format("{}: magnus::Value", name),
            fmt::format("    let {}{}: {} = rbconv::{}(ruby, {})?;\n", mut ? "mut " : "", name,
                        strip_whitespace(ty), *converter, name)};
  }
  if (holds_nested_text(ty)) {
    return {fmt::format("{}: magnus::Value", name),
            fmt::format("    let {}{}: {} = rbconv::nested_text_arg(ruby, {}, {})?;\n",
                        mut ? "mut " : "", name, trim(ty), name, debug_quote(shown))};
  }
  // Here magnus converts the argument from the declared type, so a line is needed only to make the
  // binding mutable for a later `&mut` borrow.
  return {fmt::format("{}: {}", name, ty),
          mut ? fmt::format("    let mut {0} = {0};\n", name) : ""};
}

// `function` with its parameters renamed where a name would hide a value or helper the glue
// function uses: magnus passes arguments by position, so no caller sees the Rust names. A stdout
// sink keeps its name, which is the glue's own buffer.
model::PortFn with_glue_names(const model::PortFn& function) {
  std::set<std::string> taken = {"ruby",    "guard", "caught", "error", "rbconv", "result",
                                 "failure", "ret",   "after",  "e",     "m"};
  model::PortFn out = function;
  for (model::PortParam& param : out.params) {
    if (is_sink(param)) continue;
    const std::string base = param.name;
    // Suffixes are tried on the original name: `ruby` becomes `ruby_2`, or `ruby_3` if an earlier
    // parameter already holds `ruby_2`.
    for (int k = 2; taken.contains(param.name); ++k)
      param.name = fmt::format("{}_{}", base, k);
    // Recording the final name keeps later parameters from colliding with it: after `ruby` has
    // become `ruby_2`, a parameter really named `ruby_2` becomes `ruby_2_2`.
    taken.insert(param.name);
  }
  return out;
}

// The form for functions that change no argument. The conversion lines run before `guard` is
// entered and leave through `?`, so a bad argument means the port is not called.
std::string simple_form(const model::PortFn& original) {
  const model::PortFn function = with_glue_names(original);
  std::vector<std::string> decls{"ruby: &Ruby"};
  std::vector<std::string> names;
  std::string body;
  // Renaming keeps the order and number of parameters, so index `i` finds the port's own name for
  // error messages.
  for (std::size_t i = 0; i < function.params.size(); ++i) {
    const model::PortParam& param = function.params[i];
    auto [decl, line] = param_decl(param.name, original.params[i].name, param.ty, false);
    decls.push_back(std::move(decl));
    names.push_back(param.name);
    body += line;
  }
  const std::string args = fmt::format("{}", fmt::join(names, ", "));
  std::string call;
  // `guard` is handed something callable that yields a Result: an infallible call is wrapped in
  // `Ok`, and a fallible function without parameters is passed by its path, as in `guard(ruby,
  // port::now)`.
  if (!function.fallible)
    call = fmt::format("guard(ruby, || Ok(port::{}({})))", function.rust_name, args);
  else if (names.empty())
    call = fmt::format("guard(ruby, port::{})", function.rust_name);
  else
    call = fmt::format("guard(ruby, || port::{}({}))", function.rust_name, args);
  // A typed result keeps the port's type and is left for magnus to convert; a dynamic one is
  // converted in `and_then`, which is skipped when the port failed.
  std::string result = function.returns;
  if (function.returns == "()") {
    result = "()";
  } else if (is_dynamic(function.returns)) {
    result = "magnus::Value";
    call += "\n        .and_then(|out| rbconv::to_rb(ruby, &out))";
  }
  return fmt::format("fn {}({}) -> Result<{}, Error> {{\n{}    {}\n}}\n", glue_name(function),
                     fmt::join(decls, ", "), result, body, call);
}

// A failure the port returns is not raised here but becomes the fourth array element, so changes
// and text produced before it still reach the caller. Conversion errors and errors from `caught`
// itself leave early through `?`.
std::string effect_form(const model::PortFn& original) {
  const model::PortFn function = with_glue_names(original);
  // Both lists drop the same sink, which with_glue_names leaves unrenamed, so equal indexes pair a
  // glue name with its port name.
  const std::vector<PlainParam> plain = params_without_stdout(function.params);
  const std::vector<PlainParam> shown = params_without_stdout(original.params);
  const bool has_sink = std::any_of(function.params.begin(), function.params.end(), is_sink);
  std::vector<std::string> decls{"ruby: &Ruby"};
  std::string body;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const PlainParam& param = plain[i];
    auto [decl, line] = param_decl(param.name, shown[i].name, param.ty, param.by_mut);
    decls.push_back(std::move(decl));
    body += line;
  }
  if (has_sink) body += "    let mut stdout = String::new();\n";
  // Built from the full parameter list, sink included, to keep the port's argument order: `&mut
  // counts, &mut tag, n`.
  std::vector<std::string> call_args;
  for (const model::PortParam& param : function.params)
    call_args.push_back(is_mutable(param.ty) ? "&mut " + param.name : param.name);
  std::string call = fmt::format("port::{}({})", function.rust_name, fmt::join(call_args, ", "));
  // Gives an infallible call the same Result shape, so the generated match can keep its `Err` arm
  // for both kinds.
  if (!function.fallible) call = fmt::format("Ok::<_, String>({})", call);
  const bool unit = trim(function.returns) == "()";
  fmt::format_to(std::back_inserter(body),
                 "    let result = caught(ruby, || {})?;\n"
                 "    let (ret, failure): (magnus::Value, Option<String>) = match result {{\n"
                 "        Ok({}) => ({}, None),\n"
                 "        Err(e) => (ruby.qnil().as_value(), Some(e)),\n"
                 "    }};\n"
                 "    let after = ruby.ary_new();\n",
                 call, unit ? "_" : "out", to_ruby_value(function.returns, "out"));
  for (const PlainParam& param : plain) {
    if (!param.by_mut) continue;
    // into_value_with takes ownership, so a typed argument is cloned; a dynamic one is only
    // borrowed and needs no copy.
    const std::string expr = is_dynamic(param.ty) ? param.name : param.name + ".clone()";
    body += fmt::format("    after.push({})?;\n", to_ruby_value(param.ty, expr));
  }
  // The local `error` hides the helper of that name from here on, so conversion lines that call
  // the helper must come earlier. Without a sink the text is an empty string, which keeps the
  // array at four elements.
  fmt::format_to(std::back_inserter(body),
                 "    let error = failure.map_or(ruby.qnil().as_value(), |e| "
                 "ruby.str_new(&e).as_value());\n"
                 "    Ok(ruby.ary_new_from_values(&[ret, after.as_value(), "
                 "ruby.str_new({}).as_value(), error]).as_value())\n",
                 has_sink ? "&stdout" : "\"\"");
  return fmt::format("fn {}({}) -> Result<magnus::Value, Error> {{\n{}}}\n", glue_name(function),
                     fmt::join(decls, ", "), body);
}

// `function!` needs the number of arguments Ruby passes, which leaves out `ruby: &Ruby` and the
// sink: a function whose only parameter is the sink has arity 0.
std::size_t glue_arity(const model::PortFn& function) {
  return std::count_if(function.params.begin(), function.params.end(),
                       [&](const model::PortParam& param) {
                         return !is_ruby_effect_function(function) || !is_sink(param);
                       });
}

}  // namespace

RubyNames ruby_names(const model::Manifest& manifest) {
  RubyNames names;
  names.ident = manifest.crate_name;
  std::replace(names.ident.begin(), names.ident.end(), '-', '_');
  // The parts are views into `names.ident`, so the ident must not change again before the module
  // name is built.
  const std::vector<std::string_view> parts = split_on(names.ident, '_');
  names.module = "ZelvaneNative" + pascal_case_join(parts);
  return names;
}

bool is_ruby_effect_function(const model::PortFn& function) {
  return std::any_of(function.params.begin(), function.params.end(),
                     [](const model::PortParam& param) { return is_mutable(param.ty); });
}

std::string ruby_rust_glue(const model::Manifest& manifest,
                           std::span<const model::PortFn> functions) {
  const RubyNames names = ruby_names(manifest);
  std::string out = fmt::format(
      "//! Ruby extension for `{}`, generated by zelvane from `src/port.rs`. Regenerate with\n"
      "//! `zelvane refresh`. Values convert directly between Ruby and Rust: no JSON.\n\n",
      manifest.unit);
  out += template_text(Template::kLanguagesRubyGlueGlueHelpersRs);
  // The `caught` helper is called only by effect_form, so its text is added only when at least one
  // function takes that path.
  if (std::any_of(functions.begin(), functions.end(), is_ruby_effect_function))
    out += template_text(Template::kLanguagesRubyGlueCaughtRs);
  std::vector<std::string> registrations;
  for (const model::PortFn& function : functions) {
    fmt::format_to(std::back_inserter(out), "\n/// `{}`.\n", function.name);
    out += is_ruby_effect_function(function) ? effect_form(function) : simple_form(function);
    // Ruby sees `function.name`, while the Rust side is found by the name glue_name builds from
    // `rust_name`: method `type` maps to `rb_type`.
    registrations.push_back(
        fmt::format("    native.define_module_function(\"{}\", function!({}, {}))?;", function.name,
                    glue_name(function), glue_arity(function)));
  }
  // Ruby finds an extension's init symbol by the file name it loads, so the name given here has to
  // agree with the built library's name.
  fmt::format_to(std::back_inserter(out),
                 "\n#[magnus::init(name = \"{}_native\")]\n"
                 "fn init(ruby: &Ruby) -> Result<(), Error> {{\n"
                 "    let native = ruby.define_module(\"{}\")?;\n"
                 "{}\n"
                 "    Ok(())\n}}\n",
                 names.ident, names.module, fmt::join(registrations, "\n"));
  return out;
}

std::string_view ruby_rbconv_source() {
  return template_text(Template::kLanguagesRubyGlueRbconvRs);
}

}  // namespace zelvane::codegen
