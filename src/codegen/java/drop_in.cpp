/*
 * Generates Java classes that can take the place of the originals: the same package, class name
 * and static methods, with bodies that call the Rust port through the native class.
 * `java_wrapper_source` groups the exports by class and writes one file for each group. A body
 * takes one of three routes: a direct typed call, a generic `invoke` with a type token, or, when
 * the port has `&mut` parameters, an `effects` call whose changes are copied back into the
 * caller's arguments.
 */
#include "codegen/java/drop_in.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "codegen/common/port_scan.h"
#include "codegen/java/names.h"
#include "codegen/java/wire_calls.h"

namespace zelvane::codegen {
namespace {

// Gives the arguments with a leading comma, or nothing at all without parameters, so that the
// result can follow the fixed arguments of a call. A lone `String[] rows` gives `, (Object) rows`;
// with two or more parameters Java collects them one by one and needs no cast.
std::string comma_args(const model::ExportedFn& function) {
  // A lone array (or untyped) argument would fill the `Object...` of `effects` and `invoke`
  // itself, spreading its elements as the arguments; passed as one Object it stays one argument.
  if (function.params.size() == 1) {
    const std::string type = function.params[0].native_type.value_or("Object");
    if (type == "Object" || type.ends_with("[]")) return ", (Object) " + function.params[0].name;
  }
  const std::string names = java_arg_names(function);
  return names.empty() ? names : ", " + names;
}

// The empty braces make an anonymous subclass, which keeps its generic type argument at run time.
// For `List<String>`, a plain `List.class` would lose the `String`. A type argument cannot be a
// primitive, hence the boxed name.
std::string type_token(std::string_view boxed) {
  return fmt::format("new zelvane.ZelvaneJson.TypeRef<{}>() {{}}.type()", boxed);
}

std::string method_text(const model::Manifest& manifest, const model::ExportedFn& function,
                        std::span<const model::PortFn> functions,
                        const std::set<std::string>& direct) {
  const std::string ret = java_return_type(function);
  std::string body;
  // Effects are tested first, so a function with in-place parameters takes that route even if its
  // name is in `direct`.
  if (java_has_effects(function, functions)) {
    body = java_effects_body(manifest, function, functions, "        ");
    // The method template below already indents the start of the body, so the first line gives up
    // its own indent.
    body = std::string(trim_start(body));
  } else if (trim(ret) == "void") {
    body = java_port_call(manifest, function, direct) + ";\n";
  } else {
    const std::string call = java_port_call(manifest, function, direct);
    // The direct call is returned as it is. The generic one is cast to the boxed type, which Java
    // unboxes where the method returns a primitive.
    body = direct.contains(function.name)
               ? fmt::format("return {};\n", call)
               : fmt::format("return ({}) {};\n", java_boxed_type(ret), call);
  }
  return fmt::format(
      "    /** The Rust port of `{}` (`{}:{}`). */\n"
      "    @SuppressWarnings(\"unchecked\")\n"
      "    public static {} {}({}) {{\n        {}    }}\n",
      java_doc_name(function), function.file, function.line, ret,
      java_qualified_name(function).method, java_param_decls(function), body);
}

}  // namespace

// A function that the port lacks counts as having no effects and so goes to the ordinary call.
bool java_has_effects(const model::ExportedFn& function, std::span<const model::PortFn> functions) {
  const model::PortFn* port = port_fn_named(functions, function.name);
  return port != nullptr && has_mut_param(*port);
}

// Compares whole words of the declared types: `Map<String, List<Integer>>` yields `List` and
// `Map`, while `ListItem` yields nothing. The set drops repeats and sorts the names, so the
// imports do not depend on the order of the exports.
std::string java_util_imports(std::span<const model::ExportedFn> exports) {
  static constexpr std::string_view kNames[] = {"List",         "Map",     "Optional",
                                                "Collection",   "Set",     "SortedSet",
                                                "NavigableSet", "TreeSet", "LinkedHashSet"};
  std::set<std::string> found;
  const auto scan = [&](std::string_view text) {
    std::string word;
    // Goes one step past the end and reads a space there, so that a word ending the text is closed
    // and compared too.
    for (size_t i = 0; i <= text.size(); ++i) {
      const char c = i < text.size() ? text[i] : ' ';
      // Bytes from 0x80 up count as part of a word, so a UTF-8 name is not split into pieces that
      // could match a listed one.
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          static_cast<unsigned char>(c) >= 0x80) {
        word += c;
        continue;
      }
      for (const std::string_view name : kNames)
        if (word == name) found.insert(word);
      word.clear();
    }
  };
  for (const model::ExportedFn& function : exports) {
    for (const model::Param& param : function.params)
      if (param.native_type) scan(*param.native_type);
    if (function.native_return) scan(*function.native_return);
  }
  std::string out;
  for (const std::string& name : found)
    out += fmt::format("import java.util.{};\n", name);
  if (!out.empty()) out += "\n";
  return out;
}

// Groups come in the order of their first export, and functions keep the manifest's order within a
// group. The groups hold pointers into `manifest.exports`, so the manifest must outlive them and
// its exports must stay unchanged meanwhile.
std::vector<JavaClassGroup> java_class_groups(const model::Manifest& manifest) {
  std::vector<JavaClassGroup> groups;
  for (const model::ExportedFn& function : manifest.exports) {
    const JavaQualifiedName name = java_qualified_name(function);
    if (name.simple.empty()) continue;  // no class to stand in for
    auto group = std::find_if(groups.begin(), groups.end(), [&](const JavaClassGroup& g) {
      return g.package == name.package && g.simple == name.simple;
    });
    if (group == groups.end()) {
      groups.push_back({name.package, name.simple, {}});
      // `push_back` may move the storage and invalidate the old iterator, so it is taken afresh.
      group = groups.end() - 1;
    }
    group->functions.push_back(&function);
  }
  return groups;
}

// Gives a bare expression, to which the caller adds `return`, a cast or the semicolon. The generic
// form passes the function's name as a string, and `void.class` when there is no result to decode.
std::string java_port_call(const model::Manifest& manifest, const model::ExportedFn& function,
                           const std::set<std::string>& direct) {
  const std::string cls = java_native_class(manifest);
  if (direct.contains(function.name))
    return fmt::format("zelvane.{}.call_{}({})", cls, function.name, java_arg_names(function));
  const std::string ret = java_return_type(function);
  const std::string token =
      trim(ret) == "void" ? std::string("void.class") : type_token(java_boxed_type(ret));
  return fmt::format("zelvane.{}.invoke(\"{}\", {}{})", cls, function.name, token,
                     comma_args(function));
}

// The order of the generated lines matters: changes are written back first, then the captured
// output is printed, and only then is an error thrown. A port that fails thus still leaves its
// changes and output visible, as a Java method that throws halfway would.
std::string java_effects_body(const model::Manifest& manifest, const model::ExportedFn& function,
                              std::span<const model::PortFn> functions, std::string_view indent) {
  const std::string ret = java_return_type(function);
  std::string out = fmt::format(
      "{0}java.util.Map<String, Object> fx = zelvane.{1}.effects(\"{2}\"{3});\n"
      "{0}java.util.List<Object> after = (java.util.List<Object>) fx.get(\"after\");\n",
      indent, java_native_class(manifest), function.name, comma_args(function));
  // Assigning to a Java parameter would not reach the caller, so the new value is copied into the
  // object that was passed. `k` selects that value in `after`.
  for (const auto& [k, param] : in_place_params(function, functions))
    out += fmt::format(
        "{}zelvane.ZelvaneJson.writeBack({}, zelvane.ZelvaneJson.convert(after.get({}), {}));\n",
        indent, param.name, k, type_token(java_boxed_type(param.native_type.value_or("Object"))));
  out += fmt::format(
      "{0}System.out.print((String) fx.get(\"stdout\"));\n"
      "{0}if (fx.get(\"error\") != null) {{\n"
      "{0}    throw zelvane.ZelvaneError.from(String.valueOf(fx.get(\"error\")));\n"
      "{0}}}\n",
      indent);
  if (trim(ret) != "void") {
    const std::string boxed = java_boxed_type(ret);
    out += fmt::format("\n{}return ({}) zelvane.ZelvaneJson.convert(fx.get(\"ret\"), {});\n",
                       indent, boxed, type_token(boxed));
  }
  return out;
}

// Package `com.acme`, root `java` and class `Text` give the path `java/com/acme/Text.java` and a
// `package com.acme;` line. Without a package the path is `java/Text.java` and the text is empty,
// since Java has no declaration for the default package.
std::pair<std::string, std::string> java_class_file_start(const JavaClassGroup& group,
                                                          std::string_view root,
                                                          std::string_view class_name) {
  std::string path(root);
  std::string text;
  if (!group.package.empty()) {
    std::string folder = group.package;
    std::replace(folder.begin(), folder.end(), '.', '/');
    path += "/" + folder;
    text = fmt::format("package {};\n\n", group.package);
  }
  return {fmt::format("{}/{}.java", path, class_name), std::move(text)};
}

paths::CrateFileList java_wrapper_source(const model::Manifest& manifest,
                                         std::span<const model::PortFn> functions) {
  const std::set<std::string> direct = java_direct_names(manifest, functions);
  const std::string imports = java_util_imports(manifest.exports);
  paths::CrateFileList files;
  for (const JavaClassGroup& group : java_class_groups(manifest)) {
    auto [path, text] = java_class_file_start(group, "java", group.simple);
    // Java wants imports after the package line and before the class. They are gathered over the
    // whole manifest, so a file may import a type that its own methods do not use, which Java
    // allows.
    text += imports;
    std::vector<std::string> methods;
    for (const model::ExportedFn* function : group.functions)
      methods.push_back(method_text(manifest, *function, functions, direct));
    text += fmt::format(
        "/** The Rust port of `{0}`, generated by zelvane: the same static methods. */\n"
        "public final class {0} {{\n    private {0}() {{}}\n\n{1}}}\n",
        group.simple, join(methods, "\n"));
    files.push_back({std::move(path), std::move(text)});
  }
  return files;
}

}  // namespace zelvane::codegen
