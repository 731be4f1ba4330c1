#include "languages/java/glue/drop_in.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "codegen/common/port_scan.h"
#include "languages/java/glue/names.h"
#include "languages/java/glue/wire_calls.h"
#include "paths/guarded_read.h"
#include "syntax/grammar.h"
#include "syntax/syntax.h"

namespace zelvane::codegen {
namespace {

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

std::string type_token(std::string_view boxed) {
  return fmt::format("new zelvane.ZelvaneJson.TypeRef<{}>() {{}}.type()", boxed);
}

std::string method_body(const model::Manifest& manifest, const model::ExportedFn& function,
                        std::span<const model::PortFn> functions,
                        const std::set<std::string>& direct) {
  const std::string ret = java_return_type(function);
  std::string body;
  if (java_has_effects(function, functions)) {
    body = java_effects_body(manifest, function, functions, "        ");
    body = std::string(trim_start(body));
  } else if (trim(ret) == "void") {
    body = java_port_call(manifest, function, direct) + ";\n";
  } else {
    const std::string call = java_port_call(manifest, function, direct);
    body = direct.contains(function.name)
               ? fmt::format("return {};\n", call)
               : fmt::format("return ({}) {};\n", java_boxed_type(ret), call);
  }
  // A direct call refuses a lone surrogate itself (`call_<name>`); one through JSON does here.
  const model::PortFn* port = port_fn_named(functions, function.name);
  const std::string checks =
      port && !direct.contains(function.name) ? java_lone_surrogate_checks(function, *port) : "";
  if (!checks.empty()) body = std::string(trim_start(checks)) + "        " + body;
  return body;
}

std::string method_text(const model::Manifest& manifest, const model::ExportedFn& function,
                        std::span<const model::PortFn> functions,
                        const std::set<std::string>& direct) {
  return fmt::format(
      "    /** The Rust port of `{}` (`{}:{}`). */\n"
      "    @SuppressWarnings(\"unchecked\")\n"
      "    public static {} {}({}) {{\n        {}    }}\n",
      java_doc_name(function), function.file, function.line, java_return_type(function),
      java_qualified_name(function).method, java_param_decls(function),
      method_body(manifest, function, functions, direct));
}

// The Java text of a Kotlin default value that reads the same in Java: a number, a character, a
// string without templates, `true`, `false` or `null`; none for anything else.
std::optional<std::string> java_default_literal(std::string_view kotlin) {
  const std::string_view text = trim(kotlin);
  if (text.empty()) return std::nullopt;
  if (text == "true" || text == "false" || text == "null") return std::string(text);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    if (text.starts_with("\"\"\"") || text.find('$') != std::string_view::npos) return std::nullopt;
    return std::string(text);
  }
  if (text.size() >= 3 && text.front() == '\'' && text.back() == '\'') return std::string(text);
  std::string number;
  for (char c : text) {
    if (c == '_') continue;
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'x' || c == 'X' ||
                         (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'L' || c == 'e' ||
                         c == 'E' || c == '+';
    if (!allowed) return std::nullopt;
    number += c;
  }
  if (number.empty() || !(std::isdigit(static_cast<unsigned char>(number[0])) ||
                          (number[0] == '-' && number.size() > 1)))
    return std::nullopt;
  return number;
}

// The forms Kotlin callers compile against beside the full method: `<name>$default`, which a
// call leaving out defaulted arguments reaches (a bit of `mask` set for each one left out), and,
// under `@JvmOverloads`, one method per defaulted parameter left out from the end. Each fills in
// the defaults and calls the full method. None when a default does not read the same in Java.
std::vector<std::string> kotlin_default_forms(const model::ExportedFn& function) {
  std::vector<std::optional<std::string>> defaults;
  std::vector<std::size_t> defaulted;
  bool overloads = false;
  for (std::size_t i = 0; i < function.params.size(); ++i) {
    const model::Param& p = function.params[i];
    if (!p.default_value) {
      defaults.emplace_back();
      continue;
    }
    std::optional<std::string> literal = java_default_literal(*p.default_value);
    if (!literal) return {};
    defaults.push_back(std::move(literal));
    defaulted.push_back(i);
    overloads = overloads || p.optional;
  }
  // A mask int serves 32 parameters; a longer list is not offered these forms.
  if (defaulted.empty() || function.params.size() > 32) return {};
  const std::string ret = java_return_type(function);
  const std::string method = java_qualified_name(function).method;
  const std::string give = trim(ret) == "void" ? "" : "return ";
  const std::string call = fmt::format("{}{}({});\n", give, method, java_arg_names(function));
  std::vector<std::string> forms;

  std::string fill;
  for (std::size_t bit = 0; bit < defaulted.size(); ++bit) {
    const std::size_t i = defaulted[bit];
    fill += fmt::format("        if ((mask & {}) != 0) {} = {};\n", 1u << (i % 32),
                        function.params[i].name, *defaults[i]);
  }
  std::string decls = java_param_decls(function);
  forms.push_back(fmt::format(
      "    /** `{0}` with the defaults of the arguments a Kotlin caller leaves out. */\n"
      "    public static {1} {0}$default({2}{3}int mask, Object marker) {{\n{4}        {5}    }}\n",
      method, ret, decls, decls.empty() ? "" : ", ", fill, call));
  if (!overloads) return forms;

  for (std::size_t left_out = 1; left_out <= defaulted.size(); ++left_out) {
    const std::size_t first = defaulted.size() - left_out;
    std::vector<std::string> params;
    std::vector<std::string> args;
    for (std::size_t i = 0; i < function.params.size(); ++i) {
      const model::Param& p = function.params[i];
      const bool dropped = std::find(defaulted.begin() + static_cast<std::ptrdiff_t>(first),
                                     defaulted.end(), i) != defaulted.end();
      if (dropped) {
        args.push_back(*defaults[i]);
      } else {
        params.push_back(fmt::format("{} {}", p.native_type.value_or("Object"), p.name));
        args.push_back(p.name);
      }
    }
    forms.push_back(fmt::format(
        "    /** `{0}` as `@JvmOverloads` offers it, the last {1} defaulted argument{2} left "
        "out. */\n"
        "    public static {3} {0}({4}) {{\n        {5}{0}({6});\n    }}\n",
        method, left_out, left_out == 1 ? "" : "s", ret, join(params, ", "), give,
        join(args, ", ")));
  }
  return forms;
}

// What a Kotlin class of the drop-in stands for: a file class, an `object` (which callers reach
// through its `INSTANCE`) or a class whose companion object holds the methods (reached through
// the field and nested class of the companion's name).
struct KotlinContainer {
  enum class Kind { File, Object, Companion } kind = Kind::File;
  std::string companion;
};

// The name of a declaration of the Kotlin grammar: its `name` field, else its first
// `type_identifier` or `simple_identifier` child.
std::string_view kotlin_declaration_name(TSNode node, std::string_view text) {
  if (const std::optional<TSNode> name = syntax::child_by_field(node, "name"))
    return syntax::node_text(*name, text);
  for (TSNode child : syntax::node_children(node)) {
    const std::string_view kind = syntax::node_kind(child);
    if (kind == "type_identifier" || kind == "simple_identifier" || kind == "identifier")
      return syntax::node_text(child, text);
  }
  return {};
}

// The members of a Kotlin class or object body.
std::vector<TSNode> kotlin_body_members(TSNode declaration) {
  std::vector<TSNode> members;
  for (TSNode body : syntax::node_children(declaration))
    if (syntax::node_kind(body) == "class_body")
      for (TSNode member : syntax::node_children(body))
        members.push_back(member);
  return members;
}

// The kind of Kotlin container `group` stands for, read from the original file: a top-level
// `object`, an `object` nested in a class (`Outer$Inner`), or a class with a companion object.
KotlinContainer kotlin_container(const model::Manifest& manifest, const JavaClassGroup& group) {
  if (manifest.language != Language::Kotlin || group.functions.empty()) return {};
  const std::string& file = group.functions.front()->file;
  paths::RepoTextRead read = paths::read_repo_text_file(manifest.root, file);
  if (read.kind != paths::RepoTextRead::Kind::Text) return {};
  const syntax::SyntaxTree tree =
      syntax::parse_source(syntax::Grammar::Kotlin, std::move(read.text));
  const std::string_view text = tree.source();
  const std::size_t dollar = group.simple.find('$');
  const std::string_view outer = std::string_view(group.simple).substr(0, dollar);
  for (TSNode declaration : syntax::node_children(tree.root())) {
    const std::string_view kind = syntax::node_kind(declaration);
    if (kind != "class_declaration" && kind != "object_declaration") continue;
    if (kotlin_declaration_name(declaration, text) != outer) continue;
    if (dollar != std::string::npos) {
      const std::string_view inner = std::string_view(group.simple).substr(dollar + 1);
      for (TSNode member : kotlin_body_members(declaration))
        if (syntax::node_kind(member) == "object_declaration" &&
            kotlin_declaration_name(member, text) == inner)
          return {KotlinContainer::Kind::Object, {}};
      return {};
    }
    if (kind == "object_declaration") return {KotlinContainer::Kind::Object, {}};
    for (TSNode member : kotlin_body_members(declaration)) {
      if (syntax::node_kind(member) != "companion_object") continue;
      const std::string_view name = kotlin_declaration_name(member, text);
      return {KotlinContainer::Kind::Companion, name.empty() ? "Companion" : std::string(name)};
    }
  }
  return {};
}

// The companion object of a drop-in class as Kotlin callers reach it: the field of the
// companion's name and its class, whose instance methods (and the `$default` forms, which take
// the companion first) call the class's static methods.
std::string kotlin_companion_text(std::string_view simple, std::string_view companion,
                                  std::span<const model::ExportedFn* const> functions) {
  std::string members;
  for (const model::ExportedFn* function : functions) {
    const std::string ret = java_return_type(*function);
    const std::string method = java_qualified_name(*function).method;
    const std::string give = trim(ret) == "void" ? "" : "return ";
    members += fmt::format("\n        public {} {}({}) {{\n            {}{}.{}({});\n        }}\n",
                           ret, method, java_param_decls(*function), give, simple, method,
                           java_arg_names(*function));
    for (std::string form : kotlin_default_forms(*function)) {
      // The form as the companion holds it: `$default` static with the companion first, an
      // overload an instance method, each calling the outer class's method.
      const std::string head = "public static " + ret + " ";
      const std::size_t at = form.find(head);
      const std::size_t open = form.find('(', at == std::string::npos ? 0 : at);
      if (at == std::string::npos || open == std::string::npos) continue;
      const bool is_default = form.substr(at, open - at).ends_with("$default");
      form.insert(open + 1, is_default ? std::string(companion) + " self, " : "");
      if (!is_default) form.replace(at, head.size(), "public " + ret + " ");
      const std::string call = "        " + give + method + "(";
      const std::size_t call_at = form.rfind(call);
      if (call_at == std::string::npos) continue;
      form.insert(call_at + call.size() - method.size() - 1, std::string(simple) + ".");
      std::string indented;
      for (std::string_view line : split_on(trim_end(form), '\n'))
        indented += fmt::format("    {}\n", line);
      members += "\n" + indented;
    }
  }
  return fmt::format(
      "    /** The companion object, as Kotlin callers reach the methods. */\n"
      "    public static final {0} {0} = new {0}();\n\n"
      "    /** The companion object's class: its methods are the static methods above. */\n"
      "    public static final class {0} {{\n        private {0}() {{}}\n{1}    }}\n",
      companion, members);
}

// The leading white space of the line that holds `offset`.
std::string_view line_indent(std::string_view text, std::size_t offset) {
  const std::size_t start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
  std::size_t end = from;
  while (end < offset && (text[end] == ' ' || text[end] == '\t'))
    ++end;
  return text.substr(from, end - from);
}

// The original class of a Java unit with the body of each exported method replaced by the port
// call: every other method, field, constructor and nested type stays as written, so callers of
// the methods that stay in Java compile and run against it. None when the file cannot be read or
// its class, or one of the group's methods, is not found in it.
std::optional<std::string> java_drop_in_from_original(const model::Manifest& manifest,
                                                      const JavaClassGroup& group,
                                                      std::span<const model::PortFn> functions,
                                                      const std::set<std::string>& direct) {
  if (manifest.language != Language::Java || group.functions.empty()) return std::nullopt;
  const std::string& file = group.functions.front()->file;
  if (!file.ends_with(".java")) return std::nullopt;
  for (const model::ExportedFn* function : group.functions)
    if (function->file != file) return std::nullopt;
  paths::RepoTextRead read = paths::read_repo_text_file(manifest.root, file);
  if (read.kind != paths::RepoTextRead::Kind::Text) return std::nullopt;
  const syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Java, std::move(read.text));
  const std::string_view text = tree.source();

  std::optional<TSNode> class_body;
  for (TSNode declaration : syntax::node_children(tree.root())) {
    if (syntax::node_kind(declaration) == "class_declaration" &&
        syntax::field_text(declaration, "name", text) == group.simple)
      class_body = syntax::child_by_field(declaration, "body");
  }
  if (!class_body) return std::nullopt;

  // Each exported method's body, matched by name and by the line the front end recorded.
  struct Replacement {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::string text;
  };
  std::vector<Replacement> replacements;
  for (const model::ExportedFn* function : group.functions) {
    const std::string method = java_qualified_name(*function).method;
    std::optional<TSNode> found;
    for (TSNode member : syntax::node_children(*class_body)) {
      if (syntax::node_kind(member) != "method_declaration" ||
          syntax::field_text(member, "name", text) != method)
        continue;
      const std::optional<TSNode> name = syntax::child_by_field(member, "name");
      if (syntax::node_line(member) == function->line ||
          (name && syntax::node_line(*name) == function->line))
        found = member;
    }
    if (!found) return std::nullopt;
    const std::optional<TSNode> body = syntax::child_by_field(*found, "body");
    if (!body) return std::nullopt;
    const std::string indent(line_indent(text, ts_node_start_byte(*found)));
    const std::string statements = method_body(manifest, *function, functions, direct);
    // The body's lines after the first are written for eight spaces of indentation.
    std::vector<std::string> lines;
    for (std::string_view line : split_on(trim_end(statements), '\n')) {
      if (line.starts_with("        ")) line.remove_prefix(8);
      lines.push_back(line.empty() ? std::string() : indent + "    " + std::string(line));
    }
    replacements.push_back(
        {ts_node_start_byte(*body), ts_node_end_byte(*body),
         fmt::format("{{\n{}    // The Rust port, generated by zelvane.\n{}\n{}}}", indent,
                     join(lines, "\n"), indent)});
    // Conversions of the port's answers are unchecked casts: say so once per method, unless the
    // method says it already.
    const std::optional<TSNode> modifiers = syntax::first_child_of_kind(*found, "modifiers");
    if (!modifiers ||
        syntax::node_text(*modifiers, text).find("SuppressWarnings") == std::string_view::npos) {
      const std::uint32_t at = ts_node_start_byte(*found);
      replacements.push_back({at, at, "@SuppressWarnings(\"unchecked\")\n" + indent});
    }
  }
  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.start > b.start; });
  std::string out(text);
  for (const Replacement& r : replacements)
    out.replace(r.start, r.end - r.start, r.text);
  return fmt::format(
      "// The Rust port of `{}`, generated by zelvane: the original class of\n"
      "// `{}`, whose exported static methods call the port; the rest stays as written.\n{}",
      group.simple, file, out);
}

}  // namespace

bool java_has_effects(const model::ExportedFn& function, std::span<const model::PortFn> functions) {
  const model::PortFn* port = port_fn_named(functions, function.name);
  return port != nullptr && has_mut_param(*port);
}

std::string java_util_imports(std::span<const model::ExportedFn> exports) {
  static constexpr std::string_view kNames[] = {"List",         "Map",     "Optional",
                                                "Collection",   "Set",     "SortedSet",
                                                "NavigableSet", "TreeSet", "LinkedHashSet"};
  std::set<std::string> found;
  const auto scan = [&](std::string_view text) {
    std::string word;
    for (size_t i = 0; i <= text.size(); ++i) {
      const char c = i < text.size() ? text[i] : ' ';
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
      group = groups.end() - 1;
    }
    group->functions.push_back(&function);
  }
  return groups;
}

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

std::string java_effects_body(const model::Manifest& manifest, const model::ExportedFn& function,
                              std::span<const model::PortFn> functions, std::string_view indent) {
  const std::string ret = java_return_type(function);
  std::string out = fmt::format(
      "{0}java.util.Map<String, Object> fx = zelvane.{1}.effects(\"{2}\"{3});\n"
      "{0}java.util.List<Object> after = (java.util.List<Object>) fx.get(\"after\");\n",
      indent, java_native_class(manifest), function.name, comma_args(function));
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
    if (std::optional<std::string> whole =
            java_drop_in_from_original(manifest, group, functions, direct)) {
      files.push_back({std::move(path), std::move(*whole)});
      continue;
    }
    text += imports;
    const KotlinContainer container = kotlin_container(manifest, group);
    std::vector<std::string> methods;
    if (container.kind == KotlinContainer::Kind::Object)
      methods.push_back(fmt::format(
          "    /** The object itself, as Kotlin compiles it: Java callers reach it here. */\n"
          "    public static final {0} INSTANCE = new {0}();\n",
          group.simple));
    for (const model::ExportedFn* function : group.functions) {
      methods.push_back(method_text(manifest, *function, functions, direct));
      // Only Kotlin parameters have defaults. A companion's `$default` forms are its own.
      for (std::string& form : kotlin_default_forms(*function))
        if (container.kind != KotlinContainer::Kind::Companion ||
            form.find("$default(") == std::string::npos)
          methods.push_back(std::move(form));
    }
    if (container.kind == KotlinContainer::Kind::Companion)
      methods.push_back(kotlin_companion_text(group.simple, container.companion, group.functions));
    text += fmt::format(
        "/** The Rust port of `{0}`, generated by zelvane: the same static methods. */\n"
        "public final class {0} {{\n    private {0}() {{}}\n\n{1}}}\n",
        group.simple, join(methods, "\n"));
    files.push_back({std::move(path), std::move(text)});
  }
  return files;
}

}  // namespace zelvane::codegen
