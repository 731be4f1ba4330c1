/*
 * Generates one C# source file that declares a static method for each export whose signature names
 * a class. Each method packs its arguments into an object array and hands them, with the export's
 * name, to a native class placed in the Zelvane namespace of the same file, next to the codec.
 * Exports are split into namespace, class and method, grouped by class in manifest order, and then
 * printed group by group. The using directives of the original files are copied to the top,
 * because the signatures repeat type names as the manifest gives them.
 */
#include "languages/csharp/glue/wrapper.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>

#include "base/embedded.h"
#include "base/error.h"
#include "base/text.h"
#include "codegen/common/naming.h"
#include "codegen/common/port_scan.h"
#include "languages/csharp/front/front_end.h"
#include "paths/guarded_read.h"

namespace zelvane::codegen {
namespace {

std::string codec_class(const model::Manifest& manifest) {
  std::string native = csharp_native_class(manifest);
  // The name from csharp_native_class must end in "Native", as six characters are cut without a
  // test: AcmeNative gives AcmeCodec.
  native.resize(native.size() - std::string_view("Native").size());
  return native + "Codec";
}

std::string argument_array(const model::ExportedFn& function) {
  std::vector<std::string_view> names;
  for (const model::Param& param : function.params)
    names.push_back(param.name);
  // The element type is spelled out so that C# need not infer one from mixed or null arguments,
  // and an empty parameter list still gives a valid array.
  return fmt::format("new object?[] {{ {} }}", fmt::join(names, ", "));
}

std::string method_text(const model::ExportedFn& function, std::span<const model::PortFn> functions,
                        const std::string& native) {
  const CSharpMemberPath path = csharp_member_path(function);
  const std::string returns = function.native_return.value_or("void");
  const std::string head = fmt::format("public static {} {}({})", returns, path.method,
                                       fmt::join(csharp_param_decls(function.params), ", "));
  const std::string args = argument_array(function);
  const std::string n = "global::Zelvane." + native;
  // With no mutated parameters and no printing, one forwarding expression is enough. Otherwise the
  // method needs a body that replays the reported effects.
  if (function.mutates.empty() && !function.prints) {
    if (returns == "void")
      return fmt::format("{} =>\n    {}.CallVoid(\"{}\", {});", head, n, function.name, args);
    return fmt::format("{} =>\n    {}.Call<{}>(\"{}\", {});", head, n, returns, function.name,
                       args);
  }
  std::string out = fmt::format(
      "{}\n{{\n    var fx = {}.Effects(\"{}\", {});\n    var after = fx.GetProperty(\"after\");\n",
      head, n, function.name, args);
  // k is the position in the "after" array that belongs to this parameter. Write-backs and console
  // output come before the error test, so a failing call still leaves its changes and output
  // visible to the caller; the return value is converted only once no error is found.
  for (const auto& [k, param] : in_place_params(function, functions))
    fmt::format_to(std::back_inserter(out),
                   "    {0}.WriteBack({1}, {0}.Convert<{2}>(after[{3}]));\n", n, param.name,
                   param.native_type.value_or("object"), k);
  fmt::format_to(std::back_inserter(out),
                 "    global::System.Console.Out.Write(fx.GetProperty(\"stdout\").GetString());\n"
                 "    var error = fx.GetProperty(\"error\");\n"
                 "    if (error.ValueKind != global::System.Text.Json.JsonValueKind.Null)\n"
                 "    {{\n        throw {}.Failure(error.GetString() ?? \"\");\n    }}\n",
                 n);
  if (returns != "void")
    fmt::format_to(std::back_inserter(out), "    return {}.Convert<{}>(fx.GetProperty(\"ret\"));\n",
                   n, returns);
  out += "}";
  return out;
}

/// The using directives of the exports' files, sorted by path, without "global" ones and
/// repeats; an unreadable or unparsable file gives none.
std::vector<std::string> original_usings(const model::Manifest& manifest) {
  // The set visits each file once and in path order, which keeps the output stable between runs.
  std::set<std::string> files;
  for (const model::ExportedFn& fn : manifest.exports)
    files.insert(fn.file);
  std::vector<std::string> out;
  for (const std::string& file : files) {
    const std::optional<std::string> text =
        paths::read_regular_file(manifest.root / file, paths::FinalLink::Refuse);
    if (!text) continue;
    std::vector<std::string> directives;
    try {
      directives = front_end::csharp_using_directives(*text);
    } catch (const Error&) {
      continue;
    }
    for (std::string& directive : directives) {
      // A global using would apply to the whole project that compiles the wrapper. The test needs
      // the word at the very start, so "using global::System;" is kept.
      if (directive.starts_with("global ")) continue;
      if (std::find(out.begin(), out.end(), directive) == out.end()) out.push_back(directive);
    }
  }
  return out;
}

}  // namespace

CSharpMemberPath csharp_member_path(const model::ExportedFn& function) {
  std::string_view text = function.prototype ? *function.prototype : function.name;
  // Cutting at the parenthesis first keeps dots in parameter types out of the split.
  // "Acme.Text.Slug.Make(System.String s)" gives namespace Acme.Text, class Slug and method Make;
  // "Slug.Make" leaves the namespace empty, and "Make" leaves the class empty too, which makes
  // csharp_wrapper_source skip the export.
  text = trim(text.substr(0, text.find('(')));
  CSharpMemberPath path;
  const std::size_t last = text.rfind('.');
  if (last == std::string_view::npos) {
    path.method = std::string(text);
    return path;
  }
  path.method = std::string(text.substr(last + 1));
  const std::string_view rest = text.substr(0, last);
  const std::size_t before = rest.rfind('.');
  if (before == std::string_view::npos) {
    path.cls = std::string(rest);
  } else {
    path.cls = std::string(rest.substr(before + 1));
    path.ns = std::string(rest.substr(0, before));
  }
  return path;
}

std::vector<std::string> csharp_param_decls(std::span<const model::Param> params) {
  std::vector<std::string> out;
  for (const model::Param& param : params) {
    std::string decl = fmt::format("{} {}", param.native_type.value_or("object"), param.name);
    // The default is inserted as C# text, so a string default must already carry its quotes.
    if (param.default_value) decl += " = " + *param.default_value;
    out.push_back(std::move(decl));
  }
  return out;
}

std::string csharp_codec_text(std::string_view codec_class, std::string_view visibility) {
  return fill_template(Template::kLanguagesCsharpGlueCodecCs,
                       {{"codec", codec_class}, {"visibility", visibility}});
}

std::string csharp_wrapper_source(const model::Manifest& manifest,
                                  std::span<const model::PortFn> functions,
                                  std::vector<std::string>* skipped) {
  const std::string native = csharp_native_class(manifest);
  const std::string codec = codec_class(manifest);
  std::string out = fmt::format(
      "// The Rust port of `{}`, generated by zelvane: the same classes and methods under\n"
      "// `<namespace>.Rust`, each calling the Rust library through P/Invoke. Call them in place "
      "of\n"
      "// the originals (or alias them: `using Slug = Acme.Text.Rust.Slug;`).\n"
      "// Regenerate with `zelvane refresh`.\n\n#nullable enable\n\n",
      manifest.unit);
  // C# requires using directives before the first namespace declaration, so they are written ahead
  // of everything but the header and the nullable directive.
  for (const std::string& directive : original_usings(manifest))
    out += directive + "\n";
  const std::string native_text =
      fill_template(Template::kLanguagesCsharpGlueNativeClassCs,
                    {{"native", native}, {"library", crate_ident(manifest)}, {"codec", codec}});
  fmt::format_to(std::back_inserter(out), "\nnamespace Zelvane\n{{\n{}\n{}}}\n",
                 csharp_codec_text(codec, "internal"), native_text);

  struct Group {
    std::string ns, cls;
    std::vector<std::string> methods;
  };
  std::vector<Group> groups;
  for (const model::ExportedFn& function : manifest.exports) {
    const CSharpMemberPath path = csharp_member_path(function);
    if (path.cls.empty()) {
      if (skipped != nullptr)
        skipped->push_back(
            fmt::format("`{}` is left out of the C# wrapper: its signature names no class "
                        "(`<namespace>.<Class>.<Method>`)",
                        function.name));
      continue;
    }
    const std::string ns = path.ns.empty() ? "Rust" : path.ns + ".Rust";
    // Both namespace and class must match, so equal class names in different namespaces stay
    // apart. Overloads and other methods of one class share a group, because declaring the same
    // non-partial class twice would not compile. The linear search keeps the groups in the order
    // of their first export.
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const Group& g) { return g.ns == ns && g.cls == path.cls; });
    if (group == groups.end()) group = groups.insert(groups.end(), Group{ns, path.cls, {}});
    group->methods.push_back(method_text(function, functions, native));
  }
  for (const Group& group : groups) {
    fmt::format_to(std::back_inserter(out),
                   "\nnamespace {}\n{{\n    public static class {}\n    {{\n", group.ns, group.cls);
    for (std::size_t i = 0; i < group.methods.size(); ++i) {
      if (i > 0) out += "\n";
      // Indents each line by eight spaces to sit inside the class, and drops a trailing carriage
      // return so that lines end in a plain newline.
      for (std::string_view line : split_on(group.methods[i], '\n')) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        fmt::format_to(std::back_inserter(out), "        {}\n", line);
      }
    }
    out += "    }\n}\n";
  }
  return out;
}

}  // namespace zelvane::codegen
